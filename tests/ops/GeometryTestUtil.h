#pragma once
// Helpers for the rotation, flip and resampling tests: pixel reading in any format,
// image builders; the events come from the shared operation harness.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"
#include "support/OperationHarness.h"

namespace ink::test {

// Bytes per pixel of a format, 0 for ik1g.
inline int PixelBytes(TIKPixelFormat f) { return f == ik1g ? 0 : BitCountOf(f) / 8; }

// The raw value of pixel (x, y): the bit for ik1g, the pixel's bytes otherwise.
inline std::vector<uint8_t> RawPixel(const TIKBitmap& b, int x, int y) {
  const uint8_t* row = b.Scanline(y);
  const int bpp = PixelBytes(b.PixelFormat());
  if (bpp == 0) return {static_cast<uint8_t>(GetBit(row, x))};
  return std::vector<uint8_t>(row + x * bpp, row + (x + 1) * bpp);
}

// Every pixel of b as raw values, row by row (so file-located buffers are read once).
inline std::vector<std::vector<std::vector<uint8_t>>> AllPixels(const TIKBitmap& b) {
  std::vector<std::vector<std::vector<uint8_t>>> px(static_cast<size_t>(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) px[static_cast<size_t>(y)].push_back(RawPixel(b, x, y));
  return px;
}

// Noise of any format with a noise alpha channel.
inline TIKBitmap NoiseWithAlpha(int w, int h, TIKPixelFormat f, uint32_t seed) {
  TIKBitmap b = MakeNoise(w, h, f, seed);
  TIKBitmap a = MakeNoise(w, h, ik8g, seed + 1000);
  b.SetAlphaChannelFrom(&a);
  return b;
}

inline const TIKPixelFormat kAllFormats[] = {ik1g,    ik8p,     ik8g,   ik16g,    ik24RGB,
                                             ik32f,   ikCMYK,   ik48RGB, ikCIELab, ik32RGB};

} // namespace ink::test
