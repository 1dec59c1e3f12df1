#pragma once
// The convolution loops of the Gaussian blur, vectorised for the processor they run on.
//
// Each loop is compiled for every instruction set Highway targets on this architecture; the
// best one the processor offers is picked at the first call. The arithmetic is integer sums
// carried out in single-precision floats: every weight and sample is a whole number and
// every partial sum stays below 2^24, where floats hold integers exactly, so any target and
// any order of the additions gives the same bytes as the integer formula.

#include <cstddef>
#include <cstdint>

namespace ink {

// Output rows ConvolveRowGroup computes together.
inline constexpr int kBlurRowGroup = 4;

// out[i] = (32768 + sum over k = -R..R of w[|k|] * centre[i + k * stride]) >> 16, i < len.
// The samples at centre +- R * stride must exist (the caller pads the line); nothing past
// centre[len - 1 + R * stride] is read.
void ConvolveLine(const float* centre, ptrdiff_t stride, const float* w, int R, int len, uint8_t* out);

// The vertical convolution of kBlurRowGroup consecutive output rows at once: top points at
// the first of the 2R + kBlurRowGroup source rows they need (stride floats apart), out[o]
// receives output row o. full holds the 2R + 1 weights w(-R) .. w(R) with kBlurRowGroup - 1
// zeros on either side. Reads len floats of each source row.
void ConvolveRowGroup(const float* top, ptrdiff_t stride, const float* full, int R, int len, uint8_t* const* out);

// d[i] = s[i] for i < n.
void BytesToFloats(const uint8_t* s, float* d, int n);

} // namespace ink
