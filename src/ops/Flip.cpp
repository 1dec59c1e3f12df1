// Flip: mirroring left to right or top to bottom, in place.

#include "ops/Flip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/Parallel.h"
#include "ops/ImageProc.h"

namespace ink {

namespace {

constexpr std::array<uint8_t, 256> MakeBitReverse() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) r |= 0x80 >> b;
    t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReverse = MakeBitReverse();

// Bit row of w pixels: the used bytes are taken in reverse order with their bits reversed,
// which puts pixel x at 8 n - 1 - x; a left shift by 8 n - w bits then puts it at w - 1 - x.
//
//   w = 11, n = 2:  a b c d e f g h | i j k . . . . .
//   reversed:       . . . . . k j i | h g f e d c b a
//   shifted by 5:   k j i h g f e d | c b a 0 0 0 0 0
void FlipBitsRow(uint8_t* row, int w) {
  const int n = (w + 7) / 8;
  const int shift = 8 * n - w;
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const uint8_t a = kBitReverse[row[i]];
    row[i] = kBitReverse[row[j]];
    row[j] = a;
  }
  if (n % 2 == 1) row[n / 2] = kBitReverse[row[n / 2]];
  if (shift == 0) return;
  for (int i = 0; i < n - 1; ++i)
    row[i] = static_cast<uint8_t>((row[i] << shift) | (row[i + 1] >> (8 - shift)));
  row[n - 1] = static_cast<uint8_t>(row[n - 1] << shift);
}

template <int Bpp>
void FlipPixelsFixed(uint8_t* row, int w) {
  uint8_t* a = row;
  uint8_t* b = row + static_cast<size_t>(w - 1) * Bpp;
  for (; a < b; a += Bpp, b -= Bpp) {
    uint8_t t[Bpp];
    std::memcpy(t, a, Bpp);
    std::memcpy(a, b, Bpp);
    std::memcpy(b, t, Bpp);
  }
}

void FlipPixels(uint8_t* row, int w, int bpp) {
  switch (bpp) {
  case 1: std::reverse(row, row + w); break;
  case 2: FlipPixelsFixed<2>(row, w); break;
  case 3: FlipPixelsFixed<3>(row, w); break;
  case 4: FlipPixelsFixed<4>(row, w); break;
  case 6: FlipPixelsFixed<6>(row, w); break;
  default: break;
  }
}

void FlipImageHorizontal(TIKBitmap& b) {
  const int w = b.Width(), h = b.Height();
  const TIKPixelFormat f = b.PixelFormat();
  if (!b.IsMemoryResident()) {
    for (int y = 0; y < h; ++y) FlipRowHorizontal(b.Scanline(y), w, f);
    return;
  }
  ParallelBands(h, 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) FlipRowHorizontal(b.Scanline(y), w, f);
  });
}

void FlipImageVertical(TIKBitmap& b) {
  const int h = b.Height();
  const size_t len = static_cast<size_t>(b.RowLen());
  if (!b.IsMemoryResident()) {
    // Two rows of a file-located buffer at once need the extra-row mapping.
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* top = b.GetRow(y);
      uint8_t* bottom = b.GetRow(h - 1 - y);
      std::swap_ranges(top, top + len, bottom);
      b.FreeRow(y);
      b.FreeRow(h - 1 - y);
    }
    return;
  }
  ParallelBands(h / 2, 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* top = b.Scanline(y);
      std::swap_ranges(top, top + len, b.Scanline(h - 1 - y));
    }
  });
}

} // namespace

void FlipRowHorizontal(uint8_t* row, int w, TIKPixelFormat format) {
  if (w <= 0) return;
  if (format == ik1g)
    FlipBitsRow(row, w);
  else
    FlipPixels(row, w, BitCountOf(format) / 8);
}

void FlipBitmap(TIKBitmap& b, TFlipDir dir) {
  if (b.IsEmpty()) return;
  if (dir == fdHorizontal)
    FlipImageHorizontal(b);
  else if (dir == fdVertical)
    FlipImageVertical(b);
  else
    return;
  if (TIKBitmap* alpha = b.AlphaChannelIfAny(); alpha && !alpha->IsEmpty()) FlipBitmap(*alpha, dir);
}

// ---------------------------------------------------------------------------------------
// Operation

void TImageProc::Flip(TFlipDir dir) {
  if (dir != fdHorizontal && dir != fdVertical) return; // nothing to do, nothing to report
  TProcessingScope op(*this, kAnyFormat, TFrameUse::WholeImage);
  if (!op) return;
  FlipBitmap(op.Bitmap(), dir);
  op.Done();
}

} // namespace ink
