#pragma once
// What every reader fuzz target does: the last input byte chooses options, the rest is the
// file. The codec's loader runs over memory with a low pixel cap; a decoded picture
// that is small enough is written back out in the same format to exercise the writer.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "io/IOParams.h"

namespace ink::fuzz {

// Pixel cap of the fuzz targets (4 megapixels), so no input can ask for much memory.
inline constexpr int64_t kFuzzMaxPixels = 4 << 20;

// options: the parameter record before the load, and the option byte.
int RunReader(const uint8_t* data, size_t size, int fileType,
              const std::function<void(TIOParams&, uint8_t option)>& options);

} // namespace ink::fuzz
