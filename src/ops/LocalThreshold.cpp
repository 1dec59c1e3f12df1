// Local black-and-white threshold (ConvertToBWLocalThreshold): each pixel against the
// mean, the median or the min-max mid-point of a window around it.

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "core/GreyRow.h"
#include "core/Parallel.h"
#include "ops/ByteVectors.h"
#include "ops/ExactDivider.h"
#include "ops/ImageProc.h"
#include "ops/ResultBuffer.h"
#include "ops/RowBands.h"
#include "ops/Threshold.h"
#include "ops/WindowMeans.h"

namespace ink {

namespace {

// Bit order reversal of a byte: a mask with pixel i in bit i becomes a row byte with pixel 0
// in the most significant bit.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1) << (7 - k);
    t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// Packs one row of the local threshold: black where grey + offset < statistic, i.e. where
// grey < statistic - offset. offset is within -256..256.
void PackLocalRow(const uint8_t* g, const uint8_t* stat, int width, int offset, uint8_t* d, int rowLen) {
  int x = 0;
#ifdef __SSE2__
  // white <=> stat - g <= offset (offset >= 0), or g - stat >= -offset (offset < 0); both
  // differences saturate at 0, which decides the other side correctly.
  if (offset > -256) {
    const bool positive = offset >= 0;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(positive ? std::min(offset, 255) : -offset));
    for (; x + 16 <= width; x += 16) {
      const __m128i vg = vec::Load(g + x), vs = vec::Load(stat + x);
      __m128i white;
      if (positive) {
        const __m128i diff = _mm_subs_epu8(vs, vg);
        white = _mm_cmpeq_epi8(_mm_min_epu8(diff, limit), diff);
      } else {
        const __m128i diff = _mm_subs_epu8(vg, vs);
        white = _mm_cmpeq_epi8(_mm_max_epu8(diff, limit), diff);
      }
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(white));
      d[x / 8] = kBitReversal[mask & 0xFF];
      d[x / 8 + 1] = kBitReversal[mask >> 8];
    }
  }
#endif
  for (; x + 8 <= width; x += 8) {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 1) | static_cast<unsigned>(g[x + k] + offset >= stat[x + k]);
    d[x / 8] = static_cast<uint8_t>(v);
  }
  if (const int rest = width - x) {
    unsigned v = 0;
    for (int k = 0; k < rest; ++k) v = (v << 1) | static_cast<unsigned>(g[x + k] + offset >= stat[x + k]);
    d[x / 8] = static_cast<uint8_t>(v << (8 - rest));
  }
  ClearPaddingBits(d, width, rowLen);
}

// ---------------------------------------------------------------------------------------
// The local threshold's window. For a pixel at p (row or column) in a line of n, the window
// covers p-h+1 .. p+h clipped to 0 .. n-1.

struct Span {
  int first, last;
  int Count() const { return last - first + 1; }
};
inline Span WindowSpan(int p, int h, int n) { return {std::max(0, p - h + 1), std::min(n - 1, p + h)}; }

// Everything a band needs; the output goes row by row to dst.
struct LocalJob {
  const uint8_t* grey;
  ptrdiff_t stride;
  int width, height, h, offset;
  TIKBitmap* dst;

  const uint8_t* Row(int y) const { return grey + stride * y; }
  void Emit(int y, const uint8_t* stat) const {
    PackLocalRow(Row(y), stat, width, offset, dst->Scanline(y), dst->RowLen());
  }
};

// iktMean: running column sums over the window's rows, then a prefix sum along the row.
// Sum is uint32_t when every window sum fits; the running sums may then wrap, but a
// difference of two of them is exact as long as the true value fits.
template <typename Sum>
void MeanBand(const LocalJob& j, int b0, int b1, auto&& rowDone) {
  const int w = j.width, h = j.h;
  std::vector<Sum> col(static_cast<size_t>(w), 0), pre(static_cast<size_t>(w) + 1, 0);
  std::vector<uint8_t> stat(static_cast<size_t>(w));
  auto addRow = [&](int r, bool add) {
    const uint8_t* g = j.Row(r);
    if (add)
      for (int x = 0; x < w; ++x) col[static_cast<size_t>(x)] += g[x];
    else
      for (int x = 0; x < w; ++x) col[static_cast<size_t>(x)] -= g[x];
  };
  const Span first = WindowSpan(b0, h, j.height);
  for (int r = first.first; r <= first.last; ++r) addRow(r, true);
  // Interior columns all have 2h columns in their window; only the ends are clipped.
  const int interiorBegin = std::min(w, h - 1), interiorEnd = std::max(interiorBegin, w - h);
  for (int y = b0; y < b1; ++y) {
    if (y > b0) {
      if (y + h < j.height) addRow(y + h, true);
      if (y - h >= 0) addRow(y - h, false);
    }
    const uint64_t rows = static_cast<uint64_t>(WindowSpan(y, h, j.height).Count());
    for (int x = 0; x < w; ++x) pre[static_cast<size_t>(x) + 1] = pre[static_cast<size_t>(x)] + col[static_cast<size_t>(x)];
    auto clipped = [&](int x) {
      const Span s = WindowSpan(x, h, w);
      const Sum sum = pre[static_cast<size_t>(s.last) + 1] - pre[static_cast<size_t>(s.first)];
      stat[static_cast<size_t>(x)] = static_cast<uint8_t>(static_cast<uint64_t>(sum) / (rows * static_cast<uint64_t>(s.Count())));
    };
    for (int x = 0; x < interiorBegin; ++x) clipped(x);
    if constexpr (sizeof(Sum) == 4) {
      const uint64_t positions = rows * static_cast<uint64_t>(2 * h);
      if (positions * 255 < kWindowMeansSumLimit) {
        // pre[x + h + 1] - pre[x - h + 1]: the 2h columns of the window of column x.
        if (interiorEnd > interiorBegin)
          WindowMeans(pre.data() + (interiorBegin - h + 1), static_cast<size_t>(2 * h),
                      static_cast<size_t>(interiorEnd - interiorBegin), static_cast<uint32_t>(positions),
                      stat.data() + interiorBegin);
      } else {
        const TExactDivider div(positions);
        for (int x = interiorBegin; x < interiorEnd; ++x) {
          const uint32_t sum = pre[static_cast<size_t>(x + h) + 1] - pre[static_cast<size_t>(x - h + 1)];
          stat[static_cast<size_t>(x)] = static_cast<uint8_t>(div.Divide(sum));
        }
      }
    } else {
      for (int x = interiorBegin; x < interiorEnd; ++x) clipped(x);
    }
    for (int x = interiorEnd; x < w; ++x) clipped(x);
    j.Emit(y, stat.data());
    rowDone(y);
  }
}

// iktMedian: a two-level histogram per column (256 fine bins, 16 coarse bins) kept for the
// window's rows, and a window histogram slid along the row. The coarse window histogram is
// updated at every column; a fine bucket only when the search lands in it, from the columns
// that entered and left since it was last brought up to date (or afresh when that is more).
// Count must hold the largest window count.
template <typename Count>
void MedianBand(const LocalJob& j, int b0, int b1, auto&& rowDone) {
  const int w = j.width, h = j.h;
  const size_t uw = static_cast<size_t>(w);
  std::vector<Count> colFine(uw * 256, 0), colCoarse(uw * 16, 0);
  std::vector<uint8_t> stat(uw);
  auto addRow = [&](int r, bool add) {
    const uint8_t* g = j.Row(r);
    const Count delta = add ? Count{1} : static_cast<Count>(~Count{0}); // +1 or -1, wrapping
    for (size_t x = 0; x < uw; ++x) {
      colFine[x * 256 + g[x]] += delta;
      colCoarse[x * 16 + (g[x] >> 4)] += delta;
    }
  };
  const Span first = WindowSpan(b0, h, j.height);
  for (int r = first.first; r <= first.last; ++r) addRow(r, true);

  Count coarse[16];
  Count fine[256];
  int synced[16]; // column at which each fine bucket of the window histogram was last right
  auto addColumn16 = [](Count* acc, const Count* c) {
    if constexpr (sizeof(Count) == 2)
      vec::Add16(acc, c, 16);
    else
      for (int i = 0; i < 16; ++i) acc[i] += c[i];
  };
  auto subColumn16 = [](Count* acc, const Count* c) {
    if constexpr (sizeof(Count) == 2)
      vec::Sub16(acc, c, 16);
    else
      for (int i = 0; i < 16; ++i) acc[i] -= c[i];
  };
  for (int y = b0; y < b1; ++y) {
    if (y > b0) {
      if (y + h < j.height) addRow(y + h, true);
      if (y - h >= 0) addRow(y - h, false);
    }
    const uint64_t rows = static_cast<uint64_t>(WindowSpan(y, h, j.height).Count());
    std::fill(std::begin(coarse), std::end(coarse), Count{0});
    for (int c = 0, e = std::min(w - 1, h); c <= e; ++c) addColumn16(coarse, &colCoarse[static_cast<size_t>(c) * 16]);
    std::fill(std::begin(synced), std::end(synced), INT_MIN);
    for (int x = 0; x < w; ++x) {
      if (x > 0) {
        if (x + h < w) addColumn16(coarse, &colCoarse[static_cast<size_t>(x + h) * 16]);
        if (x - h >= 0) subColumn16(coarse, &colCoarse[static_cast<size_t>(x - h) * 16]);
      }
      const Span cols = WindowSpan(x, h, w);
      const uint64_t k = rows * static_cast<uint64_t>(cols.Count()) / 2; // rank of the median
      uint64_t below = 0;
      int b;
      if constexpr (sizeof(Count) == 2) {
        b = vec::FindRank16(coarse, static_cast<uint32_t>(k), below);
      } else {
        b = 0;
        while (below + coarse[b] <= k) below += coarse[b++];
      }
      Count* bucket = fine + 16 * b;
      const int fineOffset = 16 * b;
      if (synced[b] == INT_MIN || 2 * static_cast<int64_t>(x - synced[b]) > cols.Count()) {
        std::fill(bucket, bucket + 16, Count{0});
        for (int c = cols.first; c <= cols.last; ++c)
          addColumn16(bucket, &colFine[static_cast<size_t>(c) * 256 + static_cast<size_t>(fineOffset)]);
      } else {
        for (int xi = synced[b] + 1; xi <= x; ++xi) {
          if (xi + h < w) addColumn16(bucket, &colFine[static_cast<size_t>(xi + h) * 256 + static_cast<size_t>(fineOffset)]);
          if (xi - h >= 0) subColumn16(bucket, &colFine[static_cast<size_t>(xi - h) * 256 + static_cast<size_t>(fineOffset)]);
        }
      }
      synced[b] = x;
      int v;
      if constexpr (sizeof(Count) == 2) {
        v = vec::FindRank16(bucket, static_cast<uint32_t>(k - below), below);
      } else {
        v = 0;
        while (below + bucket[v] <= k) below += bucket[v++];
      }
      stat[static_cast<size_t>(x)] = static_cast<uint8_t>(fineOffset + v);
    }
    j.Emit(y, stat.data());
    rowDone(y);
  }
}

// Which of a block decomposition's running extremes give the extreme of a window. With
// blocks of length L = 2h starting at 0 (the last one cut at the end of the line), a window
// of at most L positions either lies in one block, starting at its first position (use the
// prefix at its last position) or ending at its last (use the suffix at its first), or
// spans two neighbouring blocks (combine the suffix at its first and the prefix at its last).
enum class WindowCase : uint8_t { Prefix, Suffix, Both };
inline WindowCase CaseOf(Span s, int L) {
  if (s.first / L != s.last / L) return WindowCase::Both;
  return s.first % L == 0 ? WindowCase::Prefix : WindowCase::Suffix;
}

inline int FloorLog2(unsigned v) { return 31 - __builtin_clz(v); }

// iktMeanMinMax: window minimum and maximum, separably. Down the image, block-wise running
// prefix and suffix extremes: the prefixes run with the window's last row; the suffixes of
// the rows the window's first row will take are made a chunk at a time, from the end of
// their block up. Along the row, extremes of runs of 1, 2, 4, ... columns; two runs of the
// largest length that fits cover any window.
void MinMaxBand(const LocalJob& j, int b0, int b1, auto&& rowDone) {
  const int w = j.width, h = j.h, L = 2 * h;
  const size_t uw = static_cast<size_t>(w);
  // Vertical prefix extremes at row pLast (from the start of its block).
  std::vector<uint8_t> pMin(uw), pMax(uw);
  int pLast = -1;
  auto prefixTo = [&](int e) {
    if (pLast >= 0 && e == pLast) return;
    int r = (pLast >= 0 && pLast / L == e / L) ? pLast + 1 : (e / L) * L;
    if (r == (e / L) * L) {
      std::memcpy(pMin.data(), j.Row(r), uw);
      std::memcpy(pMax.data(), j.Row(r), uw);
      ++r;
    }
    for (; r <= e; ++r) vec::AccumulateMinMax(pMin.data(), pMax.data(), j.Row(r), uw);
    pLast = e;
  };
  // Vertical suffix extremes for rows sLo..sHi (to the end of their block).
  const int chunk = std::min(L, 128);
  std::vector<uint8_t> sMin(uw * static_cast<size_t>(chunk)), sMax(uw * static_cast<size_t>(chunk));
  std::vector<uint8_t> runMin(uw), runMax(uw);
  int sLo = 0, sHi = -1;
  auto suffixAt = [&](int s) {
    if (s < sLo || s > sHi) {
      const int blockEnd = std::min(j.height - 1, (s / L) * L + L - 1);
      sLo = s;
      sHi = std::min(blockEnd, s + chunk - 1);
      for (int r = blockEnd; r >= sLo; --r) {
        const uint8_t* g = j.Row(r);
        if (r == blockEnd) {
          std::memcpy(runMin.data(), g, uw);
          std::memcpy(runMax.data(), g, uw);
        } else {
          vec::AccumulateMinMax(runMin.data(), runMax.data(), g, uw);
        }
        if (r <= sHi) {
          std::memcpy(&sMin[static_cast<size_t>(r - sLo) * uw], runMin.data(), uw);
          std::memcpy(&sMax[static_cast<size_t>(r - sLo) * uw], runMax.data(), uw);
        }
      }
    }
    return static_cast<size_t>(s - sLo) * uw;
  };
  // Row extremes of runs of 2^k columns starting at each column: level k is valid for
  // columns 0 .. w - 2^k. No window is longer than min(L, w).
  const int levels = FloorLog2(static_cast<unsigned>(std::min(L, w))) + 1;
  std::vector<uint8_t> runsMin(uw * static_cast<size_t>(levels)), runsMax(uw * static_cast<size_t>(levels));
  auto levelMin = [&](int k) { return runsMin.data() + uw * static_cast<size_t>(k); };
  auto levelMax = [&](int k) { return runsMax.data() + uw * static_cast<size_t>(k); };
  std::vector<uint8_t> mn(uw), mx(uw), stat(uw);
  const int top = levels - 1;
  const int innerBegin = std::min(w, h - 1), innerEnd = std::max(innerBegin, w - h); // full 2h columns
  for (int y = b0; y < b1; ++y) {
    const Span rows = WindowSpan(y, h, j.height);
    prefixTo(rows.last);
    const uint8_t *aMin = pMin.data(), *aMax = pMax.data(), *bMin = aMin, *bMax = aMax;
    const WindowCase vc = CaseOf(rows, L);
    if (vc != WindowCase::Prefix) {
      const size_t at = suffixAt(rows.first);
      aMin = &sMin[at];
      aMax = &sMax[at];
      if (vc == WindowCase::Suffix) {
        bMin = aMin;
        bMax = aMax;
      }
    }
    vec::MinMaxOf(levelMin(0), levelMax(0), aMin, bMin, aMax, bMax, uw);
    for (int k = 1; k < levels; ++k) {
      const size_t half = size_t{1} << (k - 1), n = uw - (size_t{1} << k) + 1;
      vec::MinMaxOf(levelMin(k), levelMax(k), levelMin(k - 1), levelMin(k - 1) + half, levelMax(k - 1),
                    levelMax(k - 1) + half, n);
    }
    auto clipped = [&](int x) {
      const Span s = WindowSpan(x, h, w);
      const int k = FloorLog2(static_cast<unsigned>(s.Count()));
      const size_t a = static_cast<size_t>(s.first), b = static_cast<size_t>(s.last - (1 << k) + 1);
      mn[static_cast<size_t>(x)] = std::min(levelMin(k)[a], levelMin(k)[b]);
      mx[static_cast<size_t>(x)] = std::max(levelMax(k)[a], levelMax(k)[b]);
    };
    for (int x = 0; x < innerBegin; ++x) clipped(x);
    if (innerBegin < innerEnd) {
      // Columns x - h + 1 .. x + h: runs of 2^top from x - h + 1 and from x + h - 2^top + 1.
      const size_t n = static_cast<size_t>(innerEnd - innerBegin);
      const size_t a = static_cast<size_t>(innerBegin - h + 1), b = static_cast<size_t>(innerBegin + h - (1 << top) + 1);
      vec::MinMaxOf(mn.data() + innerBegin, mx.data() + innerBegin, levelMin(top) + a, levelMin(top) + b,
                    levelMax(top) + a, levelMax(top) + b, n);
    }
    for (int x = innerEnd; x < w; ++x) clipped(x);
    vec::FloorAverage(stat.data(), mn.data(), mx.data(), uw);
    j.Emit(y, stat.data());
    rowDone(y);
  }
}

// Largest number of positions any window of the image can hold.
uint64_t LargestWindow(int width, int height, int h) {
  return static_cast<uint64_t>(std::min(2 * static_cast<int64_t>(h), static_cast<int64_t>(height))) *
         static_cast<uint64_t>(std::min(2 * static_cast<int64_t>(h), static_cast<int64_t>(width)));
}

} // namespace

std::vector<uint8_t> GreyPlane(const TIKBitmap& src24) {
  const size_t w = static_cast<size_t>(std::max(0, src24.Width()));
  const int h = std::max(0, src24.Height());
  std::vector<uint8_t> plane(w * static_cast<size_t>(h));
  auto& src = const_cast<TIKBitmap&>(src24);
  TAccessGuard readOnly(src, ikdRead);
  ParallelRows(0, h, src.IsMemoryResident(),
               [&](int y) {
                 GreyRow24(src.Scanline(y), plane.data() + w * static_cast<size_t>(y), w);
               },
               [](int) {});
  return plane;
}

int LocalWindowHalf(int winSize, int width, int height) {
  int h = winSize / 2;
  if (h < 1) h = 1;
  // A window reaching every row and column of the image covers the whole image for every
  // pixel; a larger one changes nothing.
  return std::min(h, std::max({width, height, 1}));
}

void LocalThresholdToBits(const uint8_t* grey, ptrdiff_t stride, int width, int height, int winSize,
                          TIKThreshMode mode, int offset, TIKBitmap& dst1, const TProgressRec& progress) {
  if (width <= 0 || height <= 0) return;
  const int h = LocalWindowHalf(winSize, width, height);
  // T = statistic - offset with a statistic of 0..255: beyond +-256 every pixel compares
  // the same way, so the offset is narrowed to keep the arithmetic small.
  const int off = std::clamp(offset, -256, 256);
  const LocalJob job{grey, stride, width, height, h, off, &dst1};
  TAccessGuard writeOnly(dst1, ikdWrite);
  TChangeReporter reporter(progress);
  auto report = [&](int row) {
    reporter.Report(static_cast<int>(static_cast<double>(row) / height * 100));
  };
  const bool parallel = dst1.IsMemoryResident();
  // A band first fills its window over 2h rows; keep bands long enough to repay that.
  const int minRows = static_cast<int>(std::clamp<int64_t>(4 * static_cast<int64_t>(h), 32, 1 << 20));
  const uint64_t largest = LargestWindow(width, height, h);
  switch (mode) {
  case iktMedian:
    if (largest <= UINT16_MAX)
      RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MedianBand<uint16_t>(job, b0, b1, done); }, report);
    else if (largest <= UINT32_MAX)
      RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MedianBand<uint32_t>(job, b0, b1, done); }, report);
    else
      RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MedianBand<uint64_t>(job, b0, b1, done); }, report);
    break;
  case iktMeanMinMax:
    RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MinMaxBand(job, b0, b1, done); }, report);
    break;
  case iktMean:
  default:
    if (largest * 255 <= UINT32_MAX)
      RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MeanBand<uint32_t>(job, b0, b1, done); }, report);
    else
      RunRowBands(height, parallel, minRows, [&](int b0, int b1, auto&& done) { MeanBand<uint64_t>(job, b0, b1, done); }, report);
    break;
  }
}

void TImageProc::ConvertToBWLocalThreshold(int winSize, TIKThreshMode mode, int offset) {
  TProcessingScope op(*this, FormatSet({ik24RGB}), TFrameUse::WholeImage);
  if (!op) return;
  TIKBitmap& target = op.Bitmap();
  std::vector<uint8_t> grey;
  try {
    if (!target.IsEmpty()) grey = GreyPlane(target);
  } catch (const std::bad_alloc&) {
    return;
  }
  TIKBitmap result = MakeResultBuffer(target);
  if (!AllocateResult(result, target, ik1g)) return;
  if (!target.IsEmpty())
    LocalThresholdToBits(grey.data(), target.Width(), target.Width(), target.Height(), winSize, mode, offset,
                         result, MakeProgressRec());
  ReplacePixelsKeepingAlpha(target, result);
  op.Done();
}

} // namespace ink
