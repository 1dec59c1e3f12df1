// The PCX loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/pcx/Pcx.h"

namespace ink {

TCodecResult LoadPcxStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return ReadPcx(stream, bitmap, params, progress, TPcxReadOptions{});
}

TCodecResult SavePcxStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return WritePcx(stream, bitmap, params, progress);
}

} // namespace ink
