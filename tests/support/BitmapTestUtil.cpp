/*
 * Test helpers that fill image buffers from a per-pixel function or from seeded noise, read and
 * write single pixels, and compare two buffers. They also provide guards that set a process-wide
 * setting in the constructor and set it again in the destructor. Every builder zeroes each row
 * before writing its pixels. As a result, row padding is always zero, and byte-level comparisons
 * of whole rows stay repeatable.
 */
#include "support/BitmapTestUtil.h"

#include <cstring>
#include <sstream>

#include "core/BitmapSettings.h"
#include "core/Parallel.h"

namespace ink::test {

TIKBitmap MakeRGB(int w, int h, const std::function<TRGB(int, int)>& f) {
  TIKBitmap b(w, h, ik24RGB);
  for (int y = 0; y < h; ++y) {
    // The row's padding bytes beyond 3*w are zeroed, and SetPixel24 never writes them.
    std::memset(b.Scanline(y), 0, static_cast<size_t>(b.RowLen()));
    for (int x = 0; x < w; ++x) SetPixel24(b, x, y, f(x, y));
  }
  return b;
}

TIKBitmap MakeGrey(int w, int h, const std::function<uint8_t(int, int)>& f) {
  TIKBitmap b(w, h, ik8g);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Scanline(y);
    std::memset(row, 0, static_cast<size_t>(b.RowLen()));
    for (int x = 0; x < w; ++x) row[x] = f(x, y);
  }
  return b;
}

TIKBitmap MakeBits(int w, int h, const std::function<bool(int, int)>& f) {
  TIKBitmap b(w, h, ik1g);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Scanline(y);
    std::memset(row, 0, static_cast<size_t>(b.RowLen()));
    for (int x = 0; x < w; ++x) SetBit(row, x, f(x, y));
  }
  return b;
}

TIKBitmap MakeNoise(int w, int h, TIKPixelFormat f, uint32_t seed) {
  TIKBitmap b(w, h, f);
  // The same seed always yields the same bytes, so a failing test can be rerun exactly.
  uint32_t s = seed * 2654435761u + 1;
  // Only the bytes holding pixels get noise, and padding stays zero. For example, w=10 at 1 bit
  // per pixel gives (10+7)/8 = 2 bytes.
  const size_t bytes = static_cast<size_t>((static_cast<int64_t>(w) * b.BitCount() + 7) / 8);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Scanline(y);
    std::memset(row, 0, static_cast<size_t>(b.RowLen()));
    for (size_t i = 0; i < bytes; ++i) {
      // A xorshift step. Each byte takes the top 8 bits of the new state.
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      row[i] = static_cast<uint8_t>(s >> 24);
    }
    // Random bits are not valid floats in general. Each 4-byte pixel is therefore replaced by its
    // first byte scaled into 0..1, so 255 becomes 1.0f.
    if (f == ik32f)
      for (int x = 0; x < w; ++x) {
        const float v = row[4 * x] / 255.0f;
        std::memcpy(row + 4 * x, &v, 4);
      }
  }
  // The palette is a fixed ramp, so every index of the noise maps to a known colour.
  if (f == ik8p)
    for (int i = 0; i < 256; ++i)
      b.SetPaletteEntry(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  return b;
}

TRGB Pixel24(const TIKBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}

// The three bytes are stored in blue, green, red order.
void SetPixel24(TIKBitmap& b, int x, int y, TRGB c) {
  uint8_t* p = b.Scanline(y) + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

uint8_t Pixel8(const TIKBitmap& b, int x, int y) { return b.Scanline(y)[x]; }

bool PixelBit(const TIKBitmap& b, int x, int y) { return GetBit(b.Scanline(y), x); }

std::string DiffPixels(const TIKBitmap& a, const TIKBitmap& b) {
  std::ostringstream out;
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) {
    out << "shape " << a.Width() << "x" << a.Height() << " " << PixelFormatName(a.PixelFormat()) << " vs "
        << b.Width() << "x" << b.Height() << " " << PixelFormatName(b.PixelFormat());
    return out.str();
  }
  const bool bits = a.PixelFormat() == ik1g;
  // This is zero for ik1g, but that format takes the bit-by-bit branch instead.
  const int bpp = a.BitCount() / 8;
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* pa = a.Scanline(y);
    std::vector<uint8_t> rowA(pa, pa + a.RowLen());
    const uint8_t* pb = b.Scanline(y);
    for (int x = 0; x < a.Width(); ++x) {
      if (bits) {
        if (GetBit(rowA.data(), x) != GetBit(pb, x)) {
          out << "bit differs at (" << x << ", " << y << ")";
          return out.str();
        }
      } else if (std::memcmp(rowA.data() + x * bpp, pb + x * bpp, static_cast<size_t>(bpp)) != 0) {
        out << "pixel differs at (" << x << ", " << y << "):";
        // Each byte of the pixel is printed as a/b, for example " 10/12 0/0 255/254" for a 24-bit
        // pixel.
        for (int i = 0; i < bpp; ++i) out << " " << int(rowA[static_cast<size_t>(x * bpp + i)]) << "/" << int(pb[x * bpp + i]);
        return out.str();
      }
    }
  }
  // The empty string means the buffers have the same shape and pixels, so tests can compare the
  // result against "".
  return "";
}

ScopedMinFileSize::ScopedMinFileSize(int64_t bytes) : m_old(-1) { SetDefaultMinFileSize(bytes); }
ScopedMinFileSize::~ScopedMinFileSize() { SetDefaultMinFileSize(m_old); }

ScopedThreads::ScopedThreads(int n) : m_old(0) { SetWorkerThreadCount(n); }
ScopedThreads::~ScopedThreads() { SetWorkerThreadCount(m_old); }

} // namespace ink::test
