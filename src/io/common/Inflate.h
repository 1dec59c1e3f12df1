#pragma once
// Inflating a whole zlib stream into a buffer of known size.

#include <cstdint>
#include <span>

namespace ink::io {

// Inflates the zlib stream in into out. True when the stream is sound and fills out exactly;
// output beyond out's size is never written.
bool InflateExactly(std::span<const uint8_t> in, std::span<uint8_t> out);

} // namespace ink::io
