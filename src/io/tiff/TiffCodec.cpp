// The TIFF loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/common/PaletteHelpers.h"
#include "io/tiff/Tiff.h"

namespace ink {

TCodecResult LoadTiffStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  return ReadTiff(stream, bitmap, params, progress, TTiffReadOptions{});
}

// A one-bit buffer stays one bit only when the parameters ask for 1 x 1 bits; every other
// picture is written from an ik24RGB copy.
TCodecResult SaveTiffStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  const TIKBitmap* alpha = bitmap.AlphaChannelIfAny();
  const bool bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  if (bitmap.PixelFormat() == ik24RGB || (bitmap.PixelFormat() == ik1g && bilevel))
    return WriteTiff(stream, bitmap, params, alpha, progress);
  const TIKBitmap rgb = io::CopyAs24(bitmap);
  if (rgb.IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  return WriteTiff(stream, rgb, params, alpha, progress);
}

} // namespace ink
