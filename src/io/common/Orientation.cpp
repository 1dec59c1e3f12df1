/*
 * Rotates or mirrors a bitmap into a new buffer by computing, for each output pixel, which source
 * pixel belongs there, then replaces the input with it.
 */
#include "io/common/Orientation.h"

#include <cstring>

namespace ink::io {

bool ApplyExifOrientation(TIKBitmap& b, int o) {
  if (o < 2 || o > 8 || b.IsEmpty()) return false;
  const TIKPixelFormat f = b.PixelFormat();
  if (f != ik8g && f != ik8p && f != ik24RGB && f != ikCMYK && f != ik32RGB) return false;
  const int bpp = b.BitCount() / 8;
  const int w = b.Width(), h = b.Height();
  // Values 5 to 8 exchange the axes, so the output is h wide and w high.
  const bool swap = o >= 5;
  TIKBitmap out(swap ? h : w, swap ? w : h, f);
  if (out.IsEmpty()) return false;
  b.CopyPaletteTo(out);
  const int ow = out.Width(), oh = out.Height();
  for (int y = 0; y < oh; ++y) {
    uint8_t* d = out.Scanline(y);
    for (int x = 0; x < ow; ++x) {
      // Source pixel shown at (x, y) of the upright picture.
      int sx = x, sy = y;
      switch (o) {
      case 2:
        sx = w - 1 - x;
        break;
      case 3:
        sx = w - 1 - x, sy = h - 1 - y;
        break;
      case 4:
        sy = h - 1 - y;
        break;
      case 5:
        sx = y, sy = x;
        break;
      case 6:
        // For 6, output (x, y) takes source (y, h - 1 - x); with w = 4, h = 3, output (0, 0) comes
        // from source (0, 2).
        sx = y, sy = h - 1 - x;
        break;
      case 7:
        sx = w - 1 - y, sy = h - 1 - x;
        break;
      case 8:
        sx = w - 1 - y, sy = x;
        break;
      default:
        break;
      }
      // One whole pixel of bpp bytes is copied, so palette indexes, grey and colour formats are
      // treated alike.
      std::memcpy(d + x * bpp, b.Scanline(sy) + sx * bpp, static_cast<size_t>(bpp));
    }
  }
  b = std::move(out);
  return true;
}

} // namespace ink::io
