// The Targa loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/common/PaletteHelpers.h"
#include "io/tga/Tga.h"

namespace ink {

TCodecResult LoadTgaStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return ReadTga(stream, bitmap, params, progress, TTgaReadOptions{});
}

// Pictures in other formats are written from an ik24RGB copy; the alpha channel, when there
// is one, makes a 32-bit file.
TCodecResult SaveTgaStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  const TIKBitmap* alpha = bitmap.AlphaChannelIfAny();
  if (bitmap.PixelFormat() == ik24RGB || bitmap.PixelFormat() == ik1g)
    return WriteTga(stream, bitmap, params, alpha, progress);
  const TIKBitmap rgb = io::CopyAs24(bitmap);
  if (rgb.IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  return WriteTga(stream, rgb, params, alpha, progress);
}

} // namespace ink
