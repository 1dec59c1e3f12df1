#pragma once
// CCITT decoding of bilevel strips (ITU-T T.4 and T.6 as TIFF uses them): modified Huffman
// (compression 2, every row starting at a byte), group 3 one- and two-dimensional (3, rows
// after optional end-of-line codes, T4Options bit 0 for two-dimensional coding) and group 4
// (4, every row coded against the one above).
//
// Decoded rows hold sample bits as uncompressed data would: white runs 0, black runs 1. No run
// is written past its row, and every code read consumes input, so the time is linear in the
// input plus the output.

#include <cstdint>
#include <span>

namespace ink::tiff {

enum class TFaxOutcome : uint8_t { Complete, Short, Corrupt };

struct TFaxOptions {
  uint32_t compression = 4; // 2, 3 or 4
  uint32_t width = 0;
  bool twoDimensional = false; // group 3: T4Options bit 0
};

// Decodes rows of (width + 7) / 8 bytes into out (whose size is a whole number of rows).
TFaxOutcome DecodeFax(std::span<const uint8_t> data, std::span<uint8_t> out, const TFaxOptions& options);

} // namespace ink::tiff
