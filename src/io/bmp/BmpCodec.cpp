// The BMP loader and saver as the dispatch runs them. The fourth byte of 32-bit pixels is read
// and written as alpha only with BMP_HandleTransparency; what loads and what is refused is the
// reader's and the writer's (BmpReader.cpp, BmpWriter.cpp).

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
