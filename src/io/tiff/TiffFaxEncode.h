#pragma once
// CCITT encoding of bilevel strips (ITU-T T.4 and T.6 as TIFF uses them): modified Huffman
// (compression 2: one-dimensional rows, each starting at a byte), group 3 (3: every row after
// an end-of-line code; two-dimensional when asked, with every fourth row and the first row of
// the strip coded on its own) and group 4 (4: every row coded against the one above, the
// first against a white row, and the strip closed by an end-of-facsimile-block).
//
// Rows hold sample bits as the decoder delivers them: 0 white, 1 black, most significant bit
// first, (width + 7) / 8 bytes each.

#include <cstdint>
#include <span>
#include <vector>

#include "io/tiff/TiffFax.h"

namespace ink::tiff {

// Encodes whole rows (rows.size() is a multiple of the row size) as one strip.
std::vector<uint8_t> EncodeFax(std::span<const uint8_t> rows, const TFaxOptions& options);

} // namespace ink::tiff
