// The Psd codec is not part of this build yet: loading and saving refuse cleanly. The codec's
// own files replace this one.

#include "io/Codecs.h"

namespace ink {

TCodecResult LoadPsdStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Psd reader in this build");
}

TCodecResult SavePsdStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Psd writer in this build");
}

} // namespace ink
