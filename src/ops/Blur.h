#pragma once
// Pixel work of the Gaussian blur: a separable 16.16 fixed-point convolution, horizontal
// pass then vertical pass, with the image's edge pixels repeated outwards.

#include <array>
#include <cstdint>

#include "core/Bitmap.h"
#include "core/Progress.h"

namespace ink {

// The integer kernel of one blur radius. 201 weights for the offsets -100..100, scaled to a
// sum within 100 of 65536; only the taps with |k| <= HalfWidth are used.
struct TBlurKernel {
  static constexpr int kMaxHalfWidth = 100;
  int HalfWidth = 1; // R, 1..100: the outermost offset whose weight is not zero on both sides
  std::array<int32_t, 2 * kMaxHalfWidth + 1> Weights{};

  int32_t Weight(int k) const { return Weights[static_cast<size_t>(k + kMaxHalfWidth)]; }
};

// Builds the kernel of a Gaussian with standard deviation radius (pixels):
// g(k) = exp(-(k/radius)^2 / 2), w(k) = round-half-even(g(k) * 65536 / sum of g), then the
// half-width trimmed from 100 down to the last non-zero weight. A radius that is not
// positive (or NaN) gives the identity kernel (0, 65536, 0).
TBlurKernel MakeBlurKernel(double radius);

// Blurs the whole of b (ik8g or ik24RGB; other formats are left alone) with kernel:
// every row, then every column. Progress with factor = 100 / (width + height): after row r
// of the first pass Trunc(r * factor), after column c of the second Trunc((height + c) *
// factor). Rows are processed in bands on all worker threads when b is memory-resident;
// the result does not depend on the number of threads.
void GaussianBlur(TIKBitmap& b, const TBlurKernel& kernel, const TProgressRec& progress);

} // namespace ink
