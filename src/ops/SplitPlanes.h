#pragma once
// A row of interleaved 8-bit channels split into 16-bit planes, vectorised for the processor
// it runs on.

#include <cstddef>
#include <cstdint>

namespace ink {

// For a row of width pixels of channels bytes each (1 or 3; other counts go byte by byte):
// planes[c * planeLen + x] = row[x * channels + c], and planes[c * planeLen + x] = 0 for
// width <= x < planeLen.
void SplitPlanes(const uint8_t* row, int width, int channels, int16_t* planes, size_t planeLen);

} // namespace ink
