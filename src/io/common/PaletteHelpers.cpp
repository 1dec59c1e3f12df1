/*
 * Helpers that turn an ik24RGB bitmap into what palette and one-bit writers store: a two-colour
 * test and its bit image, a grey test, a nearest-entry search and quantization to ik8p. Each reads
 * pixels row by row through Scanline, three bytes each, and keeps no state between calls.
 * TwoColourBits takes the pair FindTwoColours returns, so the lighter colour becomes bit 1.
 */
#include "io/common/PaletteHelpers.h"

#include <algorithm>

#include "core/Quantizer.h"

namespace ink::io {

TIKBitmap CopyAs24(const TIKBitmap& b) {
  if (b.PixelFormat() == ik24RGB) return TIKBitmap();
  TIKBitmap c(b);
  c.SetPixelFormat(ik24RGB);
  return c;
}

std::optional<std::pair<TRGB, TRGB>> FindTwoColours(const TIKBitmap& b) {
  if (b.PixelFormat() != ik24RGB || b.IsEmpty()) return std::nullopt;
  TRGB c[2];
  int n = 0;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      // A pixel equal to a colour already seen is skipped, and a third distinct colour ends the
      // scan at once.
      if (n > 0 && p == c[0]) continue;
      if (n > 1 && p == c[1]) continue;
      if (n == 2) return std::nullopt;
      c[n++] = p;
    }
  }
  if (n != 2) return std::nullopt;
  // Only a strictly lower grey level swaps, so equal grey levels keep first-met order.
  if (GreyLevel(c[1]) < GreyLevel(c[0])) std::swap(c[0], c[1]);
  return std::make_pair(c[0], c[1]);
}

TIKBitmap TwoColourBits(const TIKBitmap& b, const std::pair<TRGB, TRGB>& colours) {
  TIKBitmap out(b.Width(), b.Height(), ik1g);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* s = b.Scanline(y);
    uint8_t* d = out.Scanline(y);
    // Rows start cleared because only the lighter colour's bits are set.
    std::fill(d, d + out.RowLen(), uint8_t{0});
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
      if (p == colours.second) SetBit(d, x, true);
    }
  }
  return out;
}

bool IsGreyImage(const TIKBitmap& b) {
  if (b.PixelFormat() != ik24RGB) return false;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int x = 0; x < b.Width(); ++x)
      if (row[3 * x] != row[3 * x + 1] || row[3 * x + 1] != row[3 * x + 2]) return false;
  }
  return true;
}

int NearestPaletteIndex(const TRGB* pal, int n, TRGB c) {
  // The starting distance 2^30 exceeds any squared distance (at most 3 * 255^2 = 195075), so the
  // first entry is always taken when n >= 1; with n <= 0 the result is 0.
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < n; ++i) {
    const int db = pal[i].b - c.b, dg = pal[i].g - c.g, dr = pal[i].r - c.r;
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

bool QuantizeToPalette(const TIKBitmap& b, int colours, TIKBitmap& dest, const TRGB* background,
                       int* backgroundIndex) {
  // Out-of-range counts are pulled into 1..256: 300 becomes 256 and 0 becomes 1.
  colours = std::clamp(colours, 1, 256);
  if (b.PixelFormat() != ik24RGB || b.IsEmpty() || !dest.Allocate(b.Width(), b.Height(), ik8p)) return false;
  const TIKQuantizer q(b, colours);
  dest.SetPaletteLength(256);
  const auto& pal = q.Palette();
  for (int i = 0; i < 256; ++i)
    dest.SetPaletteEntry(i, i < q.ColorCount() ? pal[static_cast<size_t>(i)] : TRGB{});
  dest.SetPaletteUsed(colours);
  for (int y = 0; y < b.Height(); ++y) q.MapRowToIndices(b.Scanline(y), dest.Scanline(y), b.Width());
  // The clamp keeps the background index inside the used entries even when the quantizer's index
  // is not.
  if (background && backgroundIndex) *backgroundIndex = std::clamp(q.ColorIndex(*background), 0, colours - 1);
  return true;
}

} // namespace ink::io
