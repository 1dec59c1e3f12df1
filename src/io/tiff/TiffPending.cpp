// The Tiff codec is not part of this build yet: loading and saving refuse cleanly. The codec's
// own files replace this one.

#include "io/Codecs.h"

namespace ink {

TCodecResult LoadTiffStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Tiff reader in this build");
}

TCodecResult SaveTiffStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec& progress, TCodecContext&) {
  return CodecFail(progress, TCodecStatus::NotAvailable, "no Tiff writer in this build");
}

} // namespace ink
