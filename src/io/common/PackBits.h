#pragma once
// PackBits run-length coding (TIFF compression 32773, also the row coding of Photoshop files):
// a count byte n of 0..127 copies the next n + 1 bytes, -1..-127 repeats the next byte 1 - n
// times, and -128 is a no-op.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ink::io {

struct TPackBitsResult {
  size_t Written = 0;  // bytes written to the output (at most its size)
  size_t Consumed = 0; // input bytes used
};

// Decodes until output is full or input ends; never writes past output. Written below the
// output's size means the data ended early.
TPackBitsResult UnpackBits(std::span<const uint8_t> input, std::span<uint8_t> output);

// Appends the code of n bytes: runs of 4 or more equal bytes (up to 128) as (1 - run, byte),
// the bytes between in literal stretches of at most 128.
void PackBits(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

} // namespace ink::io
