#pragma once
// Helpers for tests that build, inspect and compare image buffers.

#include <cstdint>
#include <functional>
#include <string>

#include "core/Bitmap.h"

namespace ink::test {

// A w x h ik24RGB buffer whose pixel (x, y) is f(x, y).
TIKBitmap MakeRGB(int w, int h, const std::function<TRGB(int x, int y)>& f);
// A w x h ik8g buffer whose pixel (x, y) is f(x, y).
TIKBitmap MakeGrey(int w, int h, const std::function<uint8_t(int x, int y)>& f);
// A w x h ik1g buffer whose pixel (x, y) is white when f(x, y).
TIKBitmap MakeBits(int w, int h, const std::function<bool(int x, int y)>& f);
// Deterministic pseudo-random content of any format (pixel bytes only, padding zero).
TIKBitmap MakeNoise(int w, int h, TIKPixelFormat f, uint32_t seed);

TRGB Pixel24(const TIKBitmap& b, int x, int y);
void SetPixel24(TIKBitmap& b, int x, int y, TRGB c);
uint8_t Pixel8(const TIKBitmap& b, int x, int y);
bool PixelBit(const TIKBitmap& b, int x, int y);

// Empty string when a and b have the same size, format and pixel bytes (padding ignored);
// otherwise a description of the first difference.
std::string DiffPixels(const TIKBitmap& a, const TIKBitmap& b);

// Sets a process-wide setting for the lifetime of the guard.
class ScopedMinFileSize {
public:
  explicit ScopedMinFileSize(int64_t bytes);
  ~ScopedMinFileSize();

private:
  int64_t m_old;
};

class ScopedThreads {
public:
  explicit ScopedThreads(int n);
  ~ScopedThreads();

private:
  int m_old;
};

} // namespace ink::test
