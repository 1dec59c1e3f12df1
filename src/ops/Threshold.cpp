// Global black-and-white threshold (ConvertToBWThreshold) with its automatic levels, and
// the way back to 24 bits (ConvertTo24Bit).

#include "ops/Threshold.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/Parallel.h"
#include "ops/ImageProc.h"
#include "ops/ResultBuffer.h"
#include "ops/ThresholdBits.h"

namespace ink {

namespace {

// 128-bit arithmetic for exact products of 64-bit counts (a compiler extension).
__extension__ typedef unsigned __int128 U128;

// Rows are split over worker threads only when both bitmaps are memory resident; otherwise every
// row runs in turn on the calling thread.
bool BothResident(const TIKBitmap& a, const TIKBitmap& b) {
  return a.IsMemoryResident() && b.IsMemoryResident();
}

// Weighted channel sum of a pixel: the grey level is this div 100.
inline int GreySum(const uint8_t* bgr) {
  // Pixels are stored blue, green, red, so bgr[2] takes the red weight and bgr[0] the blue.
  return kGreyWeightR * bgr[2] + kGreyWeightG * bgr[1] + kGreyWeightB * bgr[0];
}

// One row of the global threshold. grey < t  <=>  sum < 100 t, so no division is needed.
void ThresholdRow(const uint8_t* p, uint8_t* d, int width, int rowLen, int threshold) {
  // Thresholds outside 1..255 need no per-pixel test: for example, 0 makes every bit set (all
  // white, since a set bit means grey >= t), and 300 makes every bit clear.
  if (threshold <= 0 || threshold > 255) {
    // Every grey level (0..255) is at least a threshold <= 0 and below one > 255.
    std::memset(d, threshold <= 0 ? 0xFF : 0x00, static_cast<size_t>(rowLen));
    ClearPaddingBits(d, width, rowLen);
    return;
  }
  // Compares the weighted sum with 100 t instead of dividing. For t = 128 the limit is 12800, so a
  // sum of 12799 (grey 127) gives a clear bit.
  const int limit = 100 * threshold;
  // Each whole output byte packs eight pixels, which means 24 source bytes; the pointer then skips
  // past all of them.
  const int whole = width / 8;
  ThresholdBytes(p, static_cast<size_t>(whole), limit, d);
  p += 24 * static_cast<ptrdiff_t>(whole);
  // Leftover pixels are packed most significant bit first. For width 13: whole = 1, rest = 5, and
  // the five bits are shifted left by 3, so the first pixel lands in bit 7.
  if (const int rest = width % 8) {
    unsigned v = 0;
    for (int k = 0; k < rest; ++k) v = (v << 1) | static_cast<unsigned>(GreySum(p + 3 * k) >= limit);
    d[whole] = static_cast<uint8_t>(v << (8 - rest));
  }
  ClearPaddingBits(d, width, rowLen);
}

// Maps one packed byte to eight BGR pixels, bit 7 first: a set bit becomes 255, 255, 255 and a
// clear bit becomes 0, 0, 0. The table is built at compile time.
constexpr std::array<std::array<uint8_t, 24>, 256> MakeBitExpansionTable() {
  std::array<std::array<uint8_t, 24>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k) {
      const uint8_t c = ((v >> (7 - k)) & 1) ? 255 : 0;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * k)] = c;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * k + 1)] = c;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * k + 2)] = c;
    }
  return t;
}
constexpr std::array<std::array<uint8_t, 24>, 256> kBitExpansion = MakeBitExpansionTable();

} // namespace

// ---------------------------------------------------------------------------------------
// Global threshold

TGreyHistogram GreyHistogram(const TIKBitmap& src24) {
  TGreyHistogram total{};
  const int w = src24.Width();
  // The const_cast is needed because the access guard and Scanline take a non-const bitmap; only
  // reads follow.
  auto& src = const_cast<TIKBitmap&>(src24);
  TAccessGuard readOnly(src, ikdRead);
  std::mutex merge;
  // Each band counts into its own histogram and merges it under the mutex once, so threads share
  // no counters while scanning. Sums do not depend on merge order.
  auto band = [&](int y0, int y1) {
    TGreyHistogram part{};
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = src.Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) ++part[GreyLevel(p[2], p[1], p[0])];
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (size_t i = 0; i < 256; ++i) total[i] += part[i];
  };
  if (src.IsMemoryResident())
    ParallelBands(src.Height(), 64, band);
  else
    band(0, src.Height());
  return total;
}

// The class "below t" holds levels 0..t-1. An empty histogram, or one with a single level present,
// returns that level (0 when empty) without searching.
int OtsuThreshold(const TGreyHistogram& histogram) {
  uint64_t n = 0;
  U128 sum = 0;
  int levels = 0, only = 0;
  for (int v = 0; v < 256; ++v) {
    const uint64_t c = histogram[static_cast<size_t>(v)];
    if (!c) continue;
    n += c;
    sum += static_cast<U128>(c) * static_cast<unsigned>(v);
    ++levels;
    only = v;
  }
  if (levels <= 1) return only;
  // Between-class variance of the split "below t" / "t and above", up to the constant
  // factor 1/n^2: (n S0 - n0 S)^2 / (n0 n1). The difference is exact in 128 bits.
  uint64_t n0 = 0;
  U128 s0 = 0;
  long double best = -1;
  int bestT = 1;
  // Values of t that leave either class empty are skipped. Ties keep the lowest t because of the
  // strict comparison. For example, with half the pixels at 0 and half at 255, every t from 1 to
  // 255 scores the same, and 1 is returned.
  for (int t = 1; t < 256; ++t) {
    n0 += histogram[static_cast<size_t>(t - 1)];
    s0 += static_cast<U128>(histogram[static_cast<size_t>(t - 1)]) * static_cast<unsigned>(t - 1);
    const uint64_t n1 = n - n0;
    if (n0 == 0 || n1 == 0) continue;
    const U128 a = static_cast<U128>(n) * s0, b = static_cast<U128>(n0) * sum;
    // The absolute difference is taken in unsigned 128 bits before conversion. Its square can
    // exceed 128 bits, hence the long double.
    const long double diff = a >= b ? static_cast<long double>(a - b) : static_cast<long double>(b - a);
    const long double variance = diff * diff / (static_cast<long double>(n0) * static_cast<long double>(n1));
    if (variance > best) {
      best = variance;
      bestT = t;
    }
  }
  return bestT;
}

// An empty bitmap gives 0. Each row mean is truncated before summing: a width-3 row of 1, 1, 2
// counts as 1, not 4/3.
int MeanColourThreshold(const TIKBitmap& src24) {
  const int w = src24.Width(), h = src24.Height();
  if (src24.IsEmpty() || w <= 0 || h <= 0) return 0;
  auto& src = const_cast<TIKBitmap&>(src24);
  TAccessGuard readOnly(src, ikdRead);
  // Per channel: each row's sum div width; those summed over the rows, div height.
  int64_t total[3] = {0, 0, 0};
  std::mutex merge;
  auto band = [&](int y0, int y1) {
    int64_t part[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = src.Scanline(y);
      int64_t row[3] = {0, 0, 0};
      for (int x = 0; x < w; ++x, p += 3) {
        row[0] += p[0];
        row[1] += p[1];
        row[2] += p[2];
      }
      for (int c = 0; c < 3; ++c) part[c] += row[c] / w;
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (int c = 0; c < 3; ++c) total[c] += part[c];
  };
  if (src.IsMemoryResident())
    ParallelBands(h, 64, band);
  else
    band(0, h);
  return GreyLevel(static_cast<int>(total[2] / h), static_cast<int>(total[1] / h), static_cast<int>(total[0] / h));
}

// Any value other than the two automatic markers is returned unchanged, even one out of range,
// which ThresholdRow then turns into all white or all black.
int ResolveThreshold(const TIKBitmap& src24, int threshold) {
  if (threshold == kAutoThresholdMeanColour) return MeanColourThreshold(src24);
  if (threshold == kAutoThresholdOtsu) return OtsuThreshold(GreyHistogram(src24));
  return threshold;
}

void ThresholdToBits(const TIKBitmap& src24, TIKBitmap& dst1, int threshold, const TProgressRec& progress) {
  const int w = src24.Width(), h = src24.Height();
  // The automatic level is found over the whole source before any row is written.
  const int t = ResolveThreshold(src24, threshold);
  auto& src = const_cast<TIKBitmap&>(src24);
  TAccessGuard readOnly(src, ikdRead);
  TAccessGuard writeOnly(dst1, ikdWrite);
  ParallelRows(0, h, BothResident(src, dst1),
               [&](int y) { ThresholdRow(src.Scanline(y), dst1.Scanline(y), w, dst1.RowLen(), t); },
               [&](int row) { progress.Report(RowPercent(row, 0, h)); });
}

// ---------------------------------------------------------------------------------------
// Back to 24 bits

const std::array<std::array<uint8_t, 24>, 256>& BitExpansionTable() { return kBitExpansion; }

void ExpandBitsTo24(const TIKBitmap& src1, TIKBitmap& dst24, const TProgressRec& progress) {
  const int w = src1.Width(), h = src1.Height();
  auto& src = const_cast<TIKBitmap&>(src1);
  TAccessGuard readOnly(src, ikdRead);
  TAccessGuard writeOnly(dst24, ikdWrite);
  ParallelRows(0, h, BothResident(src, dst24),
               [&](int y) {
                 const uint8_t* s = src.Scanline(y);
                 uint8_t* const row = dst24.Scanline(y);
                 uint8_t* d = row;
                 const int whole = w / 8;
                 for (int i = 0; i < whole; ++i, d += 24) std::memcpy(d, kBitExpansion[s[i]].data(), 24);
                 // For width 13, s[0] fills 24 bytes and then s[1] supplies only 15 bytes (five
                 // pixels).
                 if (const int rest = w % 8) std::memcpy(d, kBitExpansion[s[whole]].data(), static_cast<size_t>(rest) * 3);
                 const size_t used = static_cast<size_t>(w) * 3;
                 // Bytes after the last pixel up to RowLen are zeroed.
                 std::memset(row + used, 0, static_cast<size_t>(dst24.RowLen()) - used);
               },
               [&](int row) { progress.Report(RowPercent(row, 0, h)); });
}

// ---------------------------------------------------------------------------------------
// Operations

void TImageProc::ConvertToBWThreshold(int threshold) {
  TProcessingScope op(*this, FormatSet({ik24RGB}), TFrameUse::WholeImage);
  if (!op) return;
  TIKBitmap& target = op.Bitmap();
  TIKBitmap result = MakeResultBuffer(target);
  // If the buffer cannot be allocated, returns before Done, leaving the image as it was.
  if (!AllocateResult(result, target, ik1g)) return;
  if (!target.IsEmpty()) ThresholdToBits(target, result, threshold, MakeProgressRec());
  ReplacePixelsKeepingAlpha(target, result);
  op.Done();
}

void TImageProc::ConvertTo24Bit() {
  // Acts only on ik1g: any other format is left alone without events.
  if (!Target() || Target()->PixelFormat() != ik1g) return;
  TProcessingScope op(*this, FormatSet({ik1g}), TFrameUse::WholeImage);
  if (!op) return;
  TIKBitmap& target = op.Bitmap();
  TIKBitmap result = MakeResultBuffer(target);
  // When HoldBits succeeds, nothing is expanded here, but progress is still reported once per row.
  if (result.HoldBits(target, ik24RGB)) {
    // Black and white stays one bit a pixel; its colour rows are made where they are read.
    const TProgressRec progress = MakeProgressRec();
    for (int y = 0; y < target.Height(); ++y) progress.Report(RowPercent(y, 0, target.Height()));
  } else {
    if (!AllocateResult(result, target, ik24RGB)) return;
    if (!target.IsEmpty()) ExpandBitsTo24(target, result, MakeProgressRec());
  }
  ReplacePixelsKeepingAlpha(target, result);
  op.Done();
}

} // namespace ink
