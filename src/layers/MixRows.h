#pragma once
// The mixing rule of layer drawing, alone and folded into the minimum and maximum blends,
// vectorised for the processor it runs on. The rule is exact 16-bit integer arithmetic, so
// every target gives the same bytes as the plain loop.

#include <cstddef>
#include <cstdint>

namespace ink {

// d[i] = ((256 - a[i]) d[i] + a[i] r[i]) >> 8, which equals d + floor(a (r - d) / 256), for
// i < bytes. r may be d itself.
void MixBytes(uint8_t* d, const uint8_t* r, const uint8_t* a, size_t bytes);

// The same with r = min(s, d), respectively max(s, d), taken byte by byte.
void MinMixBytes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes);
void MaxMixBytes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes);

} // namespace ink
