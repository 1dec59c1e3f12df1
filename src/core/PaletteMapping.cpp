#include "core/PaletteMapping.h"

#include <algorithm>

namespace ink {

// Placeholder until the colour quantizer exists: a uniform 6 x 7 x 6 colour cube.
bool MapToPalette(const TIKBitmap& src, TIKBitmap& dest) {
  if (src.PixelFormat() != ik24RGB || dest.PixelFormat() != ik8p || src.Width() != dest.Width() ||
      src.Height() != dest.Height())
    return false;
  dest.SetPaletteLength(256);
  for (int i = 0; i < 252; ++i)
    dest.SetPaletteEntry(i, TRGB{static_cast<uint8_t>((i % 6) * 51), static_cast<uint8_t>(((i / 6) % 7) * 255 / 6),
                                 static_cast<uint8_t>((i / 42) * 51)});
  for (int y = 0; y < src.Height(); ++y) {
    const uint8_t* s = src.Scanline(y);
    uint8_t* d = dest.Scanline(y);
    for (int x = 0; x < src.Width(); ++x) {
      const int b = (s[3 * x] + 25) / 51, g = (s[3 * x + 1] * 6 + 127) / 255, r = (s[3 * x + 2] + 25) / 51;
      d[x] = static_cast<uint8_t>(b + 6 * g + 42 * r);
    }
  }
  dest.SetPaletteUsed(std::min(dest.PaletteUsed(), 252));
  return true;
}

} // namespace ink
