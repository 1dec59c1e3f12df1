// The Gif codec is not part of this build yet: loading and saving refuse cleanly. The codec's
// own files replace this one.

#include "io/Codecs.h"

namespace ink {

TCodecResult LoadGifStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Gif reader in this build");
}

TCodecResult SaveGifStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Gif writer in this build");
}

} // namespace ink
