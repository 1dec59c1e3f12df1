// The TIFF loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/tiff/Tiff.h"

namespace ink {

TCodecResult LoadTiffStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  return ReadTiff(stream, bitmap, params, progress, TTiffReadOptions{});
}

// The buffer goes to the writer as it is; the parameters decide the layout.
TCodecResult SaveTiffStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  return WriteTiff(stream, bitmap, params, bitmap.AlphaChannelIfAny(), progress);
}

TCodecResult AppendTiffStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                              TCodecContext&) {
  TTiffWriteOptions options;
  options.Append = true;
  int pages = 0;
  TCodecResult r = WriteTiff(stream, bitmap, params, bitmap.AlphaChannelIfAny(), progress, options, &pages);
  if (r.ok()) params.TIFF_ImageCount = pages;
  return r;
}

} // namespace ink
