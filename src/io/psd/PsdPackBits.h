#pragma once
// PackBits, the run-length code of Photoshop channel rows: a header byte n taken as signed;
// 0..127 copies the next n + 1 bytes, -1..-128 repeats the next byte 1 - n times.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ink::psd {

// Expands one coded row into row (its size is the row length). Output past the row's end is
// dropped and bytes the code does not reach stay 0. Returns false when the code ends in the
// middle of a header's data.
bool UnpackBitsRow(std::span<const uint8_t> coded, std::span<uint8_t> row);

// Appends the code of one row. Runs of two or three equal bytes stay inside literals,
// literals hold at most 128 bytes, runs at most 128 (header -127), so the header -128 is never written.
void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>& out);

} // namespace ink::psd
