#pragma once
// The blend operations of layer drawing: one row function per TIKRenderOperation, chosen
// once per drawing call, and the mixing step that weighs a blended row against the
// destination.
//
// Rows hold colour pixels as bytes blue, green, red (the ik24RGB layout). s is the layer's
// (source) colour, d the colour already in the destination; the result replaces d.
// All arithmetic is on integers unless an operation is defined in floating point; results
// are clamped to 0..255 and divisions by a channel value are guarded as each operation
// states.

#include <array>
#include <cstddef>
#include <cstdint>

#include "layers/RenderOperation.h"

// The row kernels are compiled twice where the compiler can choose between the versions
// when the program is loaded: for processors with AVX2 (32-byte vectors, and the byte
// shuffles that spread one alpha value over three channels) and for the x86-64 baseline.
// Both versions compute the same bytes. The attribute goes on definitions only: callers in
// other files call the one entry point that dispatches.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define INK_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define INK_ROW_KERNEL
#endif

// Tells GCC that the iterations of the loop that follows are independent (clang needs no
// hint to vectorise these loops, and its hint warns where sanitizers prevent it).
#if defined(__GNUC__) && !defined(__clang__)
#define INK_IVDEP _Pragma("GCC ivdep")
#else
#define INK_IVDEP
#endif

namespace ink {

// Blends n pixels: out[i] = B(s[i], d[i]). out may be d itself (blending in place); it
// must not overlap s otherwise. y is the destination row, which the line-interleaved
// stereo operations look at.
using TBlendRowFn = void (*)(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int y);

// Blends and mixes in one pass: d[i] becomes d + floor(a[i] (B(s, d) - d) / 256), with one
// weight per byte in a. Only the operations that work byte by byte have one.
using TBlendMixRowFn = void (*)(const uint8_t* s, uint8_t* d, const uint8_t* a, int n);

struct TBlendOpInfo {
  TIKRenderOperation Operation;
  const char* Name;
  TBlendRowFn Row;
  TBlendMixRowFn MixedRow; // null: blend into a scratch row, then MixRow
};

// The 43 operations in ordinal order.
extern const std::array<TBlendOpInfo, kRenderOperationCount> kBlendOps;

// The row function of an operation; null for an ordinal outside the table. Such an
// operation leaves the destination unchanged.
TBlendRowFn BlendRowFunction(TIKRenderOperation op);

// The one-pass blend and mix of an operation; null when it has none or for an ordinal
// outside the table.
TBlendMixRowFn BlendMixRowFunction(TIKRenderOperation op);

// The mixing rule: each byte d[i] becomes d + floor(a (r - d) / 256) with a = a[i] (0..255).
// Computed as ((256 - a) d + a r) >> 8, which is the same number and stays in 16 bits.
void MixRow(uint8_t* d, const uint8_t* r, const uint8_t* a, size_t bytes);

// The iklInterpolation curve K[i] = Round(64 - 64 cos(i pi / 255)), ties to even.
const std::array<uint8_t, 256>& InterpolationCurve();

// Round to nearest with ties to even, independent of the floating-point environment.
double RoundHalfEven(double v);

} // namespace ink
