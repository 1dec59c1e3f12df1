#pragma once
// A run of colour pixels set to one colour, vectorised for the processor it runs on.

#include <cstddef>
#include <cstdint>

namespace ink {

// Writes blue, green, red to each of the count pixels at bgr.
void FillRow24(uint8_t* bgr, size_t count, uint8_t blue, uint8_t green, uint8_t red);

} // namespace ink
