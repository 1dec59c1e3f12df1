// The Tga codec is not part of this build yet: loading and saving refuse cleanly. The codec's
// own files replace this one.

#include "io/Codecs.h"

namespace ink {

TCodecResult LoadTgaStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Tga reader in this build");
}

TCodecResult SaveTgaStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Tga writer in this build");
}

} // namespace ink
