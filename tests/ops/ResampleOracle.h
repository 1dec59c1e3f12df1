/*
 * A slow reference version of the scaling filters, used to check the product resampler pixel for
 * pixel. ReadChannels unpacks a bitmap into a flat int grid (TChannels). OracleTwoPass builds
 * weighted tap lists with OracleContributors, which uses OracleKernel and OracleSupport, then
 * filters rows first and columns second. OracleFastLinear is a separate column-then-row pass: it
 * interpolates in 1/131072 steps when enlarging and averages spans of source pixels otherwise.
 * Both passes write to an intermediate grid that is w2 wide and s.h tall, so each output row is
 * built from rows that were already resized horizontally.
 */
#pragma once
// A slow, literal implementation of the scaling formulas, written apart from the product
// code, to check it pixel by pixel: channel values as int, contributor lists as the
// formulas state them, every sum in 64 bits, C++ division (truncating toward zero).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"
#include "ops/OpsTypes.h"

namespace ink::test {

// Channel values of an image: one channel for ik1g (0 or 255) and ik8g, three (b, g, r)
// for ik24RGB.
struct TChannels {
  int w = 0, h = 0, c = 0;
  std::vector<int> v;
  // Samples are interleaved per pixel and pixels row-major, so the index is (y*w + x)*c + ch; x, y
  // and ch are not range-checked.
  int& At(int x, int y, int ch) { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
  int At(int x, int y, int ch) const { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
};

inline TChannels ReadChannels(const TIKBitmap& b) {
  TChannels s;
  s.w = b.Width();
  s.h = b.Height();
  // Every format other than ik24RGB is read as one byte per pixel, or one bit for ik1g.
  s.c = b.PixelFormat() == ik24RGB ? 3 : 1;
  s.v.resize(static_cast<size_t>(s.w) * s.h * s.c);
  for (int y = 0; y < s.h; ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int x = 0; x < s.w; ++x)
      for (int ch = 0; ch < s.c; ++ch) {
        // An ik1g pixel becomes 0 or 255, so the grey and mono paths share the same 0..255 range.
        if (b.PixelFormat() == ik1g)
          s.At(x, y, ch) = GetBit(row, x) ? 255 : 0;
        else
          s.At(x, y, ch) = row[x * s.c + ch];
      }
  }
  return s;
}

// Kernel value at offset x from the centre. Each kernel is symmetric; a holds |x| and x*x equals
// a*a. Lanczos3 and Mitchell have negative lobes, so a weighted sum can fall outside 0..255.
inline double OracleKernel(TResampleFilter f, double x) {
  const double a = std::fabs(x);
  const double pi = 3.14159265358979323846;
  auto sinc = [&](double t) { return t == 0 ? 1.0 : std::sin(pi * t) / (pi * t); };
  switch (f) {
  case rfTriangle: return a < 1 ? 1 - a : 0;
  // This expands to 2a³ - 3a² + 1, which is 1 at the centre and 0 at |x| = 1.
  case rfHermite: return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
  case rfBell: return a < 0.5 ? 0.75 - x * x : (a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0);
  case rfBSpline: return a < 1 ? 0.5 * a * a * a - x * x + 2.0 / 3.0 : (a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0);
  case rfLanczos3: return a < 3 ? sinc(x) * sinc(x / 3) : 0;
  case rfMitchell:
    return a < 1 ? (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6
                 : (a < 2 ? (-(7.0 / 3.0) * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6 : 0);
  // The intervals are half-open, so a point exactly halfway between two samples counts for one tap
  // only.
  case rfNearest: return (-0.5 < x && x <= 0.5) ? 1 : 0;
  case rfLinear: return (-1 <= x && x < 1) ? 1 - a : 0;
  default: return 0;
  }
}

// Half-width in source pixels at scale 1; it must match where OracleKernel becomes zero.
inline double OracleSupport(TResampleFilter f) {
  switch (f) {
  case rfBell: return 1.5;
  case rfBSpline: case rfMitchell: return 2;
  case rfLanczos3: return 3;
  default: return 1;
  }
}

struct TOracleTap {
  int index;
  int weight;
};

// For each of the n2 output positions, returns the source taps and their weights in 1/256 units,
// rounded, with zero weights left out. Example: n = 3, n2 = 5 gives s = 2, and i = 1 has centre c
// = 0.5; rfTriangle then gives taps {0, 128} and {1, 128}.
inline std::vector<std::vector<TOracleTap>> OracleContributors(int n, int n2, TResampleFilter f) {
  std::vector<std::vector<TOracleTap>> out(static_cast<size_t>(n2));
  const double support = OracleSupport(f);
  // Corners are mapped onto corners, (n2-1)/(n-1), unless either side is a single pixel; the plain
  // ratio then avoids a division by zero.
  const double s = (n == 1 || n2 == 1) ? double(n2) / n : double(n2 - 1) / (n - 1);
  for (int i = 0; i < n2; ++i) {
    const double c = i / s;
    // When shrinking, the kernel is stretched by 1/s, so more source pixels contribute and each
    // weight is scaled down by s.
    const double width = s >= 1 ? support : support / s;
    for (long j = static_cast<long>(std::floor(c - width)); j <= static_cast<long>(std::ceil(c + width)); ++j) {
      const double v = s >= 1 ? OracleKernel(f, c - j) * 256 : OracleKernel(f, (c - j) / (1 / s)) * 256 / (1 / s);
      const int w = static_cast<int>(std::nearbyint(v));
      if (w == 0) continue;
      // Out-of-range taps are mirrored at the edges. With n = 4, j = -1 maps to 1 and j = 4 or j =
      // 5 maps to 3 or 2. The clamp catches taps that remain outside after one reflection, such as
      // j = 9, which maps to -2 and then to 0.
      long k = j < 0 ? -j : j;
      if (k >= n) k = 2L * n - k - 1;
      k = std::clamp(k, 0L, static_cast<long>(n - 1));
      out[static_cast<size_t>(i)].push_back({static_cast<int>(k), w});
    }
  }
  return out;
}

inline int Clamp255(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 255)); }

// The two-pass resampler of the kernel filters.
inline TChannels OracleTwoPass(const TChannels& s, int w2, int h2, TResampleFilter f) {
  const auto cols = OracleContributors(s.w, w2, f);
  const auto rows = OracleContributors(s.h, h2, f);
  // Intermediate grid: the new width but the old height, filled by the horizontal pass.
  TChannels work{w2, s.h, s.c, std::vector<int>(static_cast<size_t>(w2) * s.h * s.c)};
  for (int y = 0; y < s.h; ++y)
    for (int i = 0; i < w2; ++i)
      for (int ch = 0; ch < s.c; ++ch) {
        int64_t sum = 0, weights = 0;
        for (const TOracleTap& t : cols[i]) {
          sum += int64_t(t.weight) * s.At(t.index, y, ch);
          weights += t.weight;
        }
        // The division truncates toward zero. If the weights cancel to 0, 256 is used instead.
        // Results are clamped to 0..255 before the vertical pass, so overshoot is lost between the
        // passes.
        work.At(i, y, ch) = Clamp255(sum / (weights != 0 ? weights : 256));
      }
  TChannels out{w2, h2, s.c, std::vector<int>(static_cast<size_t>(w2) * h2 * s.c)};
  for (int j = 0; j < h2; ++j)
    for (int x = 0; x < w2; ++x)
      for (int ch = 0; ch < s.c; ++ch) {
        int64_t sum = 0, weights = 0;
        for (const TOracleTap& t : rows[j]) {
          sum += int64_t(t.weight) * work.At(x, std::clamp(t.index, 0, s.h - 1), ch);
          weights += t.weight;
        }
        // When the weights cancel to 0, the vertical pass shifts by 8, whereas the horizontal pass
        // divides by 256.
        out.At(x, j, ch) = Clamp255(weights != 0 ? sum / weights : sum >> 8);
      }
  return out;
}

// The fast linear path.
inline TChannels OracleFastLinear(const TChannels& s, int w2, int h2) {
  // Plain size ratios, with no corner alignment; a value above 1 means enlarging.
  const double bx = double(w2) / s.w, by = double(h2) / s.h;
  // Floors rather than truncating: floorDiv(-1, 131072) is -1, not 0, so a falling edge rounds
  // downward.
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  TChannels work{w2, s.h, s.c, std::vector<int>(static_cast<size_t>(w2) * s.h * s.c)};
  for (int i = 0; i < w2; ++i) {
    const double x = i / bx;
    const int x0 = static_cast<int>(std::trunc(x));
    // Fractional source position in units of 1/131072 (2^17), truncated.
    const int fx = static_cast<int>(std::trunc((x - x0) * 131072));
    // Source column under the next output column, capped at the last output. The tiny epsilon
    // keeps exact ratios such as 2.0 from truncating to 1.
    const int x1 = static_cast<int>(std::trunc(std::min(i + 1, w2 - 1) / bx + 0.0000000001));
    for (int y = 0; y < s.h; ++y)
      for (int ch = 0; ch < s.c; ++ch) {
        // Example with w = 2, w2 = 4: i = 1 gives x = 0.5, fx = 65536, and source values 10 and 20
        // give 15. When shrinking from w = 4 to w2 = 2, i = 0 averages columns 0..2 and i = 1
        // averages column 2 alone.
        if (bx > 1) {
          const int p0 = s.At(x0, y, ch), p1 = s.At(std::min(x0 + 1, s.w - 1), y, ch);
          work.At(i, y, ch) = static_cast<int>(p0 + floorDiv(int64_t(p1 - p0) * fx, 131072));
        } else {
          int64_t sum = 0;
          for (int k = x0; k <= x1; ++k) sum += s.At(k, y, ch);
          work.At(i, y, ch) = static_cast<int>(sum / (x1 - x0 + 1));
        }
      }
  }
  TChannels out{w2, h2, s.c, std::vector<int>(static_cast<size_t>(w2) * h2 * s.c)};
  for (int j = 0; j < h2; ++j) {
    const double y = j / by;
    const int y0 = static_cast<int>(std::trunc(y));
    const int fy = static_cast<int>(std::trunc((y - y0) * 131072));
    // The vertical bound has no epsilon, unlike x1.
    const int y1 = static_cast<int>(std::trunc(std::min(j + 1, h2 - 1) / by));
    for (int x = 0; x < w2; ++x)
      for (int ch = 0; ch < s.c; ++ch) {
        if (by > 1) {
          // The second row is the last row again at the bottom edge, as with the column clamp
          // above.
          const int a = work.At(x, y0, ch), b = work.At(x, y0 + 1 < s.h ? y0 + 1 : y0, ch);
          out.At(x, j, ch) = static_cast<int>(a + floorDiv(int64_t(b - a) * fy, 131072));
        } else {
          int64_t sum = 0;
          for (int k = y0; k <= y1; ++k) sum += work.At(x, k, ch);
          out.At(x, j, ch) = static_cast<int>(sum / (y1 - y0 + 1));
        }
      }
  }
  return out;
}

} // namespace ink::test
