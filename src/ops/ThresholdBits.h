#pragma once
// The global threshold of colour rows to one-bit pixels, vectorised for the processor it
// runs on. Every target sets exactly the bits of the plain comparison.

#include <cstddef>
#include <cstdint>

namespace ink {

// For i < bytes: bit 7 - k of d[i] is set when the weighted sum 21 red + 71 green + 8 blue of
// pixel 8 i + k (at bgr + 3 (8 i + k): blue, green, red) is at least limit (1 .. 25 500).
void ThresholdBytes(const uint8_t* bgr, size_t bytes, int limit, uint8_t* d);

} // namespace ink
