#pragma once
// Grey levels of a row of colour pixels, vectorised for the processor it runs on.
//
// The kernel is compiled for every instruction set Highway targets on this architecture and
// the best one the processor offers is picked at the first call. Every target gives exactly
// GreyLevel() of each pixel: the weighted sum fits 16 bits, and the division by 100 is a
// multiplication that is exact for every sum it can meet.

#include <cstddef>
#include <cstdint>

namespace ink {

// grey[x] = GreyLevel of the pixel at bgr + 3 * x (blue, green, red), for x < count.
void GreyRow24(const uint8_t* bgr, uint8_t* grey, size_t count);

} // namespace ink
