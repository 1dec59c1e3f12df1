#include "core/PaletteMapping.h"

#include <algorithm>

#include "core/Parallel.h"
#include "core/Quantizer.h"

namespace ink {

// The quantizer is built over the whole picture for dest.PaletteUsed() colours (at least 1,
// at most the 256 an ik8p palette holds). dest's palette gets the quantizer's colours and
// black in the remaining entries. PaletteUsed is left as it is: it is the request that the
// next reduction of this buffer honours too, not a count of what one picture needed.
bool MapToPalette(const TIKBitmap& src, TIKBitmap& dest) {
  if (src.PixelFormat() != ik24RGB || dest.PixelFormat() != ik8p || src.Width() != dest.Width() ||
      src.Height() != dest.Height() || src.IsEmpty())
    return false;
  const int wanted = std::clamp(dest.PaletteUsed(), 1, 256);
  const TIKQuantizer q(src, wanted);
  dest.SetPaletteLength(256);
  for (int i = 0; i < 256; ++i) dest.SetPaletteEntry(i, i < q.ColorCount() ? q.Palette()[static_cast<size_t>(i)] : TRGB{});
  const int w = src.Width();
  auto rows = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) q.MapRowToIndices(src.Scanline(y), dest.Scanline(y), w);
  };
  if (src.IsMemoryResident() && dest.IsMemoryResident())
    ParallelBands(src.Height(), 16, rows);
  else
    rows(0, src.Height());
  return true;
}

} // namespace ink
