// The fast linear path: 17-bit fixed-point linear interpolation when enlarging along an
// axis, the plain mean of the covered pixels when reducing.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ops/ResamplePaths.h"

namespace ink {

namespace {

constexpr int kFractionBits = 17; // fractions in 1/131072
constexpr int kMeanPiece = 1 << 24; // 255 * 2^24 < 2^32

// Where output position i reads along one axis, with ratio b = output / source length.
struct TLinearTap {
  int first;    // trunc(i / b)
  int fraction; // trunc((i / b - first) * 131072), used when enlarging
  int last;     // last source position of the mean, used when reducing
};

// last: columns add a small constant before truncating, rows do not.
std::vector<TLinearTap> LinearTaps(int srcLen, int dstLen, double ratio, double columnConstant) {
  std::vector<TLinearTap> taps(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i) {
    const double x = i / ratio;
    TLinearTap& t = taps[static_cast<size_t>(i)];
    t.first = std::min(static_cast<int>(x), srcLen - 1);
    t.fraction = static_cast<int>((x - t.first) * (1 << kFractionBits));
    const double end = std::min(i + 1, dstLen - 1) / ratio + columnConstant;
    t.last = std::clamp(static_cast<int>(end), t.first, srcLen - 1);
  }
  return taps;
}

// a + floor((b - a) f / 131072): the arithmetic shift rounds negative differences down.
inline uint8_t Interpolate(int a, int b, int f) { return static_cast<uint8_t>(a + (((b - a) * f) >> kFractionBits)); }

template <int C>
void HorizontalRow(const uint8_t* src, int srcLen, const std::vector<TLinearTap>& taps, bool enlarge, uint8_t* out) {
  const size_t n = taps.size();
  if (enlarge) {
    for (size_t i = 0; i < n; ++i) {
      const TLinearTap& t = taps[i];
      const uint8_t* a = src + static_cast<size_t>(t.first) * C;
      const uint8_t* b = src + static_cast<size_t>(std::min(t.first + 1, srcLen - 1)) * C;
      for (int c = 0; c < C; ++c) out[i * C + c] = Interpolate(a[c], b[c], t.fraction);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const TLinearTap& t = taps[i];
    const uint8_t* p = src + static_cast<size_t>(t.first) * C;
    const int count = t.last - t.first + 1;
    uint64_t sum[C] = {};
    // 32-bit sums in pieces short enough not to overflow, kept in registers.
    for (int k0 = 0; k0 < count; k0 += kMeanPiece) {
      const int k1 = std::min(count, k0 + kMeanPiece);
      if constexpr (C == 3) {
        uint32_t b = 0, g = 0, r = 0;
        for (int k = k0; k < k1; ++k) {
          b += p[3 * k];
          g += p[3 * k + 1];
          r += p[3 * k + 2];
        }
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
      } else {
        uint32_t v = 0;
        for (int k = k0; k < k1; ++k) v += p[k];
        sum[0] += v;
      }
    }
    for (int c = 0; c < C; ++c) out[i * C + c] = static_cast<uint8_t>(sum[c] / static_cast<uint64_t>(count));
  }
}

} // namespace

bool ResampleFastLinear(const TChannelSource& src, TIKBitmap& dst, const TProgressRec& progress) {
  const int w = src.Width(), h = src.Height(), w2 = dst.Width(), h2 = dst.Height();
  const int channels = src.Channels();
  const size_t stride = static_cast<size_t>(w2) * static_cast<size_t>(channels);
  const double bx = static_cast<double>(w2) / w, by = static_cast<double>(h2) / h;
  try {
    const std::vector<TLinearTap> columns = LinearTaps(w, w2, bx, 0.0000000001);
    const std::vector<TLinearTap> rows = LinearTaps(h, h2, by, 0);
    const bool enlargeX = bx > 1, enlargeY = by > 1;
    std::vector<uint8_t> work(stride * static_cast<size_t>(h));

    TPassProgress horizontalProgress(progress, 0, 50, false);
    RunRowBands(h, src.Parallel(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> scratch(static_cast<size_t>(w));
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.Row(y, scratch.data());
        uint8_t* out = work.data() + static_cast<size_t>(y) * stride;
        if (channels == 3)
          HorizontalRow<3>(row, w, columns, enlargeX, out);
        else
          HorizontalRow<1>(row, w, columns, enlargeX, out);
        if (first) horizontalProgress.Row(y - y0, y1 - y0);
      }
    });

    TPassProgress verticalProgress(progress, 50, 50, false);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> values(stride);
      std::vector<uint64_t> sums(stride);
      for (int y = y0; y < y1; ++y) {
        const TLinearTap& t = rows[static_cast<size_t>(y)];
        const uint8_t* a = work.data() + static_cast<size_t>(t.first) * stride;
        if (enlargeY) {
          // Row first + 1 past the last row: row first itself.
          const uint8_t* b = t.first + 1 < h ? a + stride : a;
          for (size_t x = 0; x < stride; ++x) values[x] = Interpolate(a[x], b[x], t.fraction);
        } else {
          const int count = t.last - t.first + 1;
          std::fill(sums.begin(), sums.end(), 0);
          uint64_t* __restrict s = sums.data();
          for (int k = 0; k < count; ++k) {
            const uint8_t* __restrict r = a + static_cast<size_t>(k) * stride;
            for (size_t x = 0; x < stride; ++x) s[x] += r[x];
          }
          for (size_t x = 0; x < stride; ++x) values[x] = static_cast<uint8_t>(s[x] / static_cast<uint64_t>(count));
        }
        StoreChannelRow(values.data(), channels, dst, dst.Scanline(y));
        if (first) verticalProgress.Row(y - y0, y1 - y0);
      }
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

} // namespace ink
