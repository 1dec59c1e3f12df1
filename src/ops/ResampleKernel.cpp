// The two-pass resampler of the kernel filters: integer weights from the filter function,
// reflected edges, and each output divided by the sum of its weights.
//
// The sums are exact integers, so the loops are free to add them in any order: the SSE2
// loops below (used on x86-64) and the plain loops give the same bytes.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ops/ResampleFilters.h"
#include "ops/ResamplePaths.h"
#include "ops/SplitPlanes.h"

namespace ink {

namespace {

// Weight windows padded with zero weights to a multiple of 8, so the horizontal pass can
// take eight source pixels of a channel at a time.
struct TPaddedWindows {
  std::vector<TWeightWindow> windows; // count rounded up to a multiple of 8
  std::vector<int16_t> weights;
};

TPaddedWindows PadWindows(const TWeightTable& t) {
  TPaddedWindows p;
  p.windows = t.windows;
  int64_t total = 0;
  for (TWeightWindow& w : p.windows) {
    w.offset = total;
    w.count = (w.count + 7) & ~7;
    total += w.count;
  }
  p.weights.assign(static_cast<size_t>(total), 0);
  for (size_t i = 0; i < t.windows.size(); ++i)
    std::copy_n(t.weights.begin() + t.windows[i].offset, t.windows[i].count,
                p.weights.begin() + p.windows[i].offset);
  return p;
}

#if defined(__SSE2__)

// (n / d) truncated and clamped to 0..255 for four lanes, d in 1..65536 and |n| < 2^24:
// both convert to float exactly, and the correctly rounded quotient stays within 2^-17 of
// n / d while a non-whole n / d below 256 is at least 1 / d >= 2^-16 from the next whole
// number; so truncating the float quotient is exact. The weight magnitudes of one window
// add up to at most 4608 (see MakeWeightTable), so |n| <= 4608 * 255 < 2^24.
inline __m128i DivideClamp4(__m128i n, __m128 d) {
  __m128 q = _mm_div_ps(_mm_cvtepi32_ps(n), d);
  q = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(q);
}

inline bool FloatDivisible(int d) { return d >= 1 && d <= 65536; }

inline int HorizontalSum(__m128i a) {
  a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
  a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(a);
}

void HorizontalRow3(const int16_t* planes, size_t planeLen, const TPaddedWindows& t,
                    const std::vector<TClampedDivider>& divide, uint8_t* out) {
  const int16_t* pb = planes;
  const int16_t* pg = planes + planeLen;
  const int16_t* pr = planes + 2 * planeLen;
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < t.windows.size(); ++i) {
    const TWeightWindow& win = t.windows[i];
    const int16_t* w = t.weights.data() + win.offset;
    __m128i ab = zero, ag = zero, ar = zero;
    for (int k = 0; k < win.count; k += 8) {
      const __m128i wk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
      const size_t at = static_cast<size_t>(win.first + k);
      ab = _mm_add_epi32(ab, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + at)), wk));
      ag = _mm_add_epi32(ag, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pg + at)), wk));
      ar = _mm_add_epi32(ar, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + at)), wk));
    }
    // Transpose-and-add: lanes become (sum b, sum g, sum r, 0).
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(ab, ag), _mm_unpackhi_epi32(ab, ag));
    const __m128i s2 = _mm_add_epi32(_mm_unpacklo_epi32(ar, zero), _mm_unpackhi_epi32(ar, zero));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s2), _mm_unpackhi_epi64(s01, s2));
    uint8_t* o = out + 3 * i;
    if (FloatDivisible(win.sum)) {
      const __m128i q = DivideClamp4(sums, _mm_set1_ps(static_cast<float>(win.sum)));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
      const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      o[0] = static_cast<uint8_t>(v);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[2] = static_cast<uint8_t>(v >> 16);
    } else {
      alignas(16) int s[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
      for (int c = 0; c < 3; ++c) o[c] = divide[i](s[c]);
    }
  }
}

void HorizontalRow1(const int16_t* plane, const TPaddedWindows& t, const std::vector<TClampedDivider>& divide,
                    uint8_t* out) {
  for (size_t i = 0; i < t.windows.size(); ++i) {
    const TWeightWindow& win = t.windows[i];
    const int16_t* w = t.weights.data() + win.offset;
    __m128i a = _mm_setzero_si128();
    for (int k = 0; k < win.count; k += 8)
      a = _mm_add_epi32(a, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + win.first + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
    out[i] = divide[i](HorizontalSum(a));
  }
}

// Sixteen output values at x from the work rows of a window, two rows per multiply-add.
inline void VerticalBlock16(const uint8_t* const* rows, const int32_t* pairWeights, int pairs, size_t x,
                            __m128i acc[4]) {
  const __m128i zero = _mm_setzero_si128();
  acc[0] = acc[1] = acc[2] = acc[3] = zero;
  for (int p = 0; p < pairs; ++p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + x));
    const __m128i w = _mm_set1_epi32(pairWeights[p]);
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
    acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
    acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
  }
}

#endif

// One source row into one work row: for each output column the weighted sum of its window
// divided by the weight sum (truncating toward zero), clamped to 0..255.
template <int C>
void HorizontalRowPlain(const uint8_t* src, const TWeightTable& t, const std::vector<TClampedDivider>& divide,
                        uint8_t* out) {
  const size_t n = t.windows.size();
  for (size_t i = 0; i < n; ++i) {
    const TWeightWindow& win = t.windows[i];
    const int16_t* w = t.weights.data() + win.offset;
    const uint8_t* p = src + static_cast<size_t>(win.first) * C;
    int sum[C] = {};
    for (int k = 0; k < win.count; ++k)
      for (int c = 0; c < C; ++c) sum[c] += w[k] * p[k * C + c];
    for (int c = 0; c < C; ++c) out[i * C + c] = divide[i](sum[c]);
  }
}

// One output row from the work rows of its window. rows holds the window's rows, padded to
// an even count with a row of weight 0; pairWeights the weights two by two (low half the
// first row's).
void VerticalRow(const uint8_t* const* rows, const int16_t* w, const int32_t* pairWeights, int count,
                 size_t stride, const TClampedDivider& divide, int divisor, uint8_t* out) {
  size_t x = 0;
#if defined(__SSE2__)
  if (FloatDivisible(divisor)) {
    const int pairs = (count + 1) / 2;
    const __m128 d = _mm_set1_ps(static_cast<float>(divisor));
    for (; x + 16 <= stride; x += 16) {
      __m128i acc[4];
      VerticalBlock16(rows, pairWeights, pairs, x, acc);
      const __m128i lo = _mm_packs_epi32(DivideClamp4(acc[0], d), DivideClamp4(acc[1], d));
      const __m128i hi = _mm_packs_epi32(DivideClamp4(acc[2], d), DivideClamp4(acc[3], d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
  }
#else
  (void)pairWeights;
  (void)divisor;
#endif
  for (; x < stride; ++x) {
    int sum = 0;
    for (int k = 0; k < count; ++k) sum += w[k] * rows[k][x];
    out[x] = divide(sum);
  }
}

} // namespace

bool ResampleKernel(const TChannelSource& src, TIKBitmap& dst, TResampleFilter filter,
                    const TProgressRec& progress) {
  const int w = src.Width(), h = src.Height(), w2 = dst.Width(), h2 = dst.Height();
  const int channels = src.Channels();
  const size_t stride = static_cast<size_t>(w2) * static_cast<size_t>(channels);
  try {
    // Contributor lists are built once per call, for every column and every row.
    const TWeightTable columns = MakeWeightTable(BuildContributors(w, w2, filter));
    const TWeightTable rows = MakeWeightTable(BuildContributors(h, h2, filter));
    // A weight sum of 0 divides by 256. (The vertical pass shifts such sums right by 8
    // bits instead; after clamping to 0..255 both give the same byte.)
    std::vector<TClampedDivider> columnDivide;
    columnDivide.reserve(columns.windows.size());
    for (const TWeightWindow& win : columns.windows) columnDivide.emplace_back(win.sum);
#if defined(__SSE2__)
    const TPaddedWindows padded = PadWindows(columns);
#endif

    std::vector<uint8_t> work(stride * static_cast<size_t>(h));

    TPassProgress horizontalProgress(progress, 0, 50, true);
    RunRowBands(h, src.Parallel(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> scratch(static_cast<size_t>(w));
      const size_t planeLen = static_cast<size_t>(w) + 8;
      std::vector<int16_t> planes(planeLen * static_cast<size_t>(channels));
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.Row(y, scratch.data());
        uint8_t* out = work.data() + static_cast<size_t>(y) * stride;
#if defined(__SSE2__)
        SplitPlanes(row, w, channels, planes.data(), planeLen); // zeros past the width, weighted 0
        if (channels == 3)
          HorizontalRow3(planes.data(), planeLen, padded, columnDivide, out);
        else
          HorizontalRow1(planes.data(), padded, columnDivide, out);
#else
        if (channels == 3)
          HorizontalRowPlain<3>(row, columns, columnDivide, out);
        else
          HorizontalRowPlain<1>(row, columns, columnDivide, out);
#endif
        if (first) horizontalProgress.Row(y - y0, y1 - y0);
      }
    });

    TPassProgress verticalProgress(progress, 50, 50, true);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> values(stride);
      std::vector<const uint8_t*> windowRows;
      std::vector<int32_t> pairWeights;
      for (int y = y0; y < y1; ++y) {
        const TWeightWindow& win = rows.windows[static_cast<size_t>(y)];
        const int16_t* wt = rows.weights.data() + win.offset;
        windowRows.clear();
        pairWeights.clear();
        for (int k = 0; k < win.count; ++k)
          windowRows.push_back(work.data() + static_cast<size_t>(win.first + k) * stride);
        for (int k = 0; k < win.count; k += 2) {
          const int second = k + 1 < win.count ? wt[k + 1] : 0;
          pairWeights.push_back(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16) |
                                                     static_cast<uint16_t>(wt[k])));
        }
        if (win.count % 2 == 1) windowRows.push_back(windowRows.back());
        VerticalRow(windowRows.data(), wt, pairWeights.data(), win.count, stride, TClampedDivider(win.sum),
                    win.sum == 0 ? 256 : win.sum, values.data());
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
