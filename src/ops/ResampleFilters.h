#pragma once
// The filter kernels of the two-pass resampler and the integer contributor lists built
// from them.

#include <cstdint>
#include <vector>

#include "ops/OpsTypes.h"

namespace ink {

// True for the filters of the kernel table: rfTriangle, rfHermite, rfBell, rfBSpline,
// rfLanczos3, rfMitchell, rfNearest and rfLinear.
bool IsKernelFilter(TResampleFilter filter);
// Half-width of a kernel filter in source pixels (0 for other filters).
double FilterSupport(TResampleFilter filter);
// The kernel at distance x (0 outside its range, and for other filters).
double FilterValue(TResampleFilter filter, double x);

// Cubic convolution kernel with a = -1/2 (support 2), used by the interpolating paths of
// scaling (rfBicubic) and turning (ikrBicubic).
double CubicConvolution(double x);

// One source pixel feeding an output pixel, with its integer weight (in 1/256).
struct TContributor {
  int index;
  int weight;
};
using TContributorList = std::vector<TContributor>;

// The contributor list of every output position along one axis, scaling srcLen pixels to
// dstLen with a kernel filter (both lengths at least 1):
//   scale s = (dstLen - 1) / (srcLen - 1), or dstLen / srcLen when either length is 1;
//   output i is centred at c = i / s;
//   s >= 1: weight(j) = Round(f(c - j) * 256) for j from floor(c - support) to
//           ceil(c + support);
//   s < 1:  with r = 1 / s, weight(j) = Round(f((c - j) / r) * 256 / r) for j from
//           floor(c - support / s) to ceil(c + support / s);
// Round is to nearest with ties to even; zero weights are dropped; j is reflected at the
// edges (-j below 0, 2 srcLen - j - 1 past the end) and clamped to the image.
//
// A list whose weights all round to 0 (scaling down by several hundred times) would make
// its output black; it holds instead the source pixel nearest the centre with weight 1.
std::vector<TContributorList> BuildContributors(int srcLen, int dstLen, TResampleFilter filter);

// Contributor lists rearranged for fast loops: for each output position a window of
// consecutive source pixels [first, first + count) with one weight per pixel (weights of
// a source pixel listed more than once after reflection are added up, zeros fill the
// gaps), and the sum of the weights. Integer sums over a window equal those over the list.
struct TWeightWindow {
  int first = 0;
  int count = 0;
  int64_t offset = 0; // into TWeightTable::weights
  int sum = 0;
};
struct TWeightTable {
  std::vector<TWeightWindow> windows;
  std::vector<int16_t> weights;
};
// Throws std::bad_alloc when the tables do not fit in memory.
TWeightTable MakeWeightTable(const std::vector<TContributorList>& lists);

} // namespace ink
