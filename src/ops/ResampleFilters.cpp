/*
 * Turns the resampling kernels into integer weights for the two-pass resampler. FilterSupport and
 * FilterValue give each kernel's half-width and value; BuildContributors samples the kernel around
 * the source centre of each output position, scales by 256 and reflects out-of-range source
 * indices. MakeWeightTable then lays each list out as a dense window of int16 weights in one
 * shared array, found through the window's offset. So BuildContributors output feeds
 * MakeWeightTable, and the table is what the pass loops read.
 */
#include "ops/ResampleFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ink {

namespace {
double Sinc(double t) {
  // At t = 0, sin(pt) / pt would be 0 / 0; the limit there is 1.
  if (t == 0) return 1;
  const double pt = std::numbers::pi * t;
  return std::sin(pt) / pt;
}

// Reflects j at the edges of [0, len) and clamps what still falls outside.
int ReflectIndex(int64_t j, int len) {
  if (j < 0) j = -j;
  // With len 5, j = -2 reflects to 2 and j = 6 to 3; with len 1, j = 2 becomes -1 and the clamp
  // brings it to 0.
  if (j >= len) j = 2 * static_cast<int64_t>(len) - j - 1;
  return static_cast<int>(std::clamp<int64_t>(j, 0, len - 1));
}
} // namespace

bool IsKernelFilter(TResampleFilter filter) {
  switch (filter) {
  case rfTriangle:
  case rfHermite:
  case rfBell:
  case rfBSpline:
  case rfLanczos3:
  case rfMitchell:
  case rfNearest:
  case rfLinear: return true;
  default: return false;
  }
}

double FilterSupport(TResampleFilter filter) {
  switch (filter) {
  case rfTriangle:
  case rfHermite:
  case rfNearest:
  case rfLinear: return 1;
  case rfBell: return 1.5;
  case rfBSpline:
  case rfMitchell: return 2;
  case rfLanczos3: return 3;
  default: return 0;
  }
}

double FilterValue(TResampleFilter filter, double x) {
  const double ax = std::fabs(x);
  switch (filter) {
  case rfTriangle: return ax < 1 ? 1 - ax : 0;
  case rfHermite: return ax < 1 ? (2 * ax - 3) * x * x + 1 : 0;
  case rfBell:
    if (ax < 0.5) return 0.75 - x * x;
    if (ax < 1.5) return 0.5 * (ax - 1.5) * (ax - 1.5);
    return 0;
  case rfBSpline:
    if (ax < 1) return 0.5 * ax * ax * ax - x * x + 2.0 / 3.0;
    if (ax < 2) return (2 - ax) * (2 - ax) * (2 - ax) / 6;
    return 0;
  case rfLanczos3: return ax < 3 ? Sinc(x) * Sinc(x / 3) : 0;
  case rfMitchell:
    if (ax < 1) return (7 * ax * ax * ax - 12 * x * x + 16.0 / 3.0) / 6;
    if (ax < 2) return (-(7.0 / 3.0) * ax * ax * ax + 12 * x * x - 20 * ax + 32.0 / 3.0) / 6;
    return 0;
  // The half-open interval gives a distance of exactly 0.5 to one side only, so two neighbours
  // cannot both get weight 1.
  case rfNearest: return x > -0.5 && x <= 0.5 ? 1 : 0;
  case rfLinear: return x >= -1 && x < 1 ? 1 - ax : 0;
  default: return 0;
  }
}

double CubicConvolution(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  // At x = 1 this gives (1.5 - 2.5) + 1 = 0 and at x = 0 it gives 1, so the kernel passes through
  // the samples.
  if (x <= 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

std::vector<TContributorList> BuildContributors(int srcLen, int dstLen, TResampleFilter filter) {
  std::vector<TContributorList> lists(static_cast<size_t>(std::max(0, dstLen)));
  if (srcLen < 1 || dstLen < 1) return lists;
  const double support = FilterSupport(filter);
  // Example: srcLen 5, dstLen 9 gives scale 2, so output 8 is centred at c = 4, the last source
  // pixel. The other form avoids dividing by srcLen - 1 or dstLen - 1 when that is 0.
  const double scale = (srcLen == 1 || dstLen == 1) ? static_cast<double>(dstLen) / srcLen
                                                    : static_cast<double>(dstLen - 1) / (srcLen - 1);
  for (int i = 0; i < dstLen; ++i) {
    TContributorList& list = lists[static_cast<size_t>(i)];
    const double c = i / scale;
    if (scale >= 1) {
      const auto lo = static_cast<int64_t>(std::floor(c - support));
      const auto hi = static_cast<int64_t>(std::ceil(c + support));
      for (int64_t j = lo; j <= hi; ++j) {
        const int w = static_cast<int>(std::nearbyint(FilterValue(filter, c - static_cast<double>(j)) * 256));
        if (w != 0) list.push_back({ReflectIndex(j, srcLen), w});
      }
    } else {
      // Scaling down stretches the kernel by r and divides its height by r, so the weights still
      // add up to about 256. With a triangle and scale 0.5 the window spans c ± 2 with peak weight
      // 128.
      const double width = support / scale;
      const double r = 1 / scale;
      const auto lo = static_cast<int64_t>(std::floor(c - width));
      const auto hi = static_cast<int64_t>(std::ceil(c + width));
      for (int64_t j = lo; j <= hi; ++j) {
        const double v = FilterValue(filter, (c - static_cast<double>(j)) / r) * 256 / r;
        const int w = static_cast<int>(std::nearbyint(v));
        if (w != 0) list.push_back({ReflectIndex(j, srcLen), w});
      }
    }
    if (list.empty()) list.push_back({ReflectIndex(static_cast<int64_t>(std::nearbyint(c)), srcLen), 1});
  }
  return lists;
}

// The weights of one list are small: with s >= 1 at most 8 of them, each within 256; with
// s < 1 a weight rounds away from 0 only from |v| >= 0.5, so |weight| <= 2 |v|, and the
// |v| of at most 2 support r + 3 positions add up to at most 256 (2 support + 3 / r). The
// magnitudes of a list thus add up to at most 4608, and merged weights fit 16 bits.
TWeightTable MakeWeightTable(const std::vector<TContributorList>& lists) {
  TWeightTable t;
  t.windows.resize(lists.size());
  int64_t total = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    const TContributorList& list = lists[i];
    TWeightWindow& win = t.windows[i];
    // A list left empty keeps a window of count 0, offset 0 and sum 0.
    if (list.empty()) continue;
    int lo = list[0].index, hi = list[0].index;
    for (const TContributor& c : list) {
      lo = std::min(lo, c.index);
      hi = std::max(hi, c.index);
    }
    win.first = lo;
    win.count = hi - lo + 1;
    win.offset = total;
    total += win.count;
  }
  t.weights.assign(static_cast<size_t>(total), 0);
  for (size_t i = 0; i < lists.size(); ++i) {
    TWeightWindow& win = t.windows[i];
    int sum = 0;
    for (const TContributor& c : lists[i]) {
      int16_t& w = t.weights[static_cast<size_t>(win.offset + (c.index - win.first))];
      // Reflection can map two positions to one pixel (j = -1 and j = 1 both give 1); their
      // weights are added here.
      w = static_cast<int16_t>(w + c.weight);
      sum += c.weight;
    }
    win.sum = sum;
  }
  return t;
}

} // namespace ink
