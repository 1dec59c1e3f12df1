// The Pcx codec is not part of this build yet: loading and saving refuse cleanly. The codec's
// own files replace this one.

#include "io/Codecs.h"

namespace ink {

TCodecResult LoadPcxStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Pcx reader in this build");
}

TCodecResult SavePcxStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Pcx writer in this build");
}

} // namespace ink
