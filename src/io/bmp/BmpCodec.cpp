// The BMP loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/bmp/Bmp.h"

namespace ink {

TCodecResult LoadBmpStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  TBmpReadOptions options;
  options.IgnoreAlpha = !params.BMP_HandleTransparency;
  return ReadBmp(stream, bitmap, params, progress, options);
}

TCodecResult SaveBmpStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return WriteBmp(stream, bitmap, params, params.BMP_HandleTransparency, progress);
}

} // namespace ink
