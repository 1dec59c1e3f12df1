#pragma once
// Decompression of one strip or tile into its samples, and the steps around it: the bit
// order of FillOrder 2 and the horizontal predictor.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/IOParams.h"
#include "io/tiff/TiffFax.h"

namespace ink::tiff {

enum class TDecodeOutcome : uint8_t {
  Complete, // the output is full
  Short,    // the data ended before the output was full (the rest is 0)
  Corrupt,  // malformed data (the rest is 0)
  Unsupported,
};

// Decodes data (compression code) into out, whose size is the number of bytes expected; never
// writes past it. lzw is the decoder hook (null: the built-in one); fax describes the rows of
// CCITT-coded data.
TDecodeOutcome DecompressStrip(uint32_t compression, std::span<const uint8_t> data, std::span<uint8_t> out,
                               TTiffLzwDecompFunc lzw, const TFaxOptions& fax);

// Reverses the bit order of every byte (FillOrder 2).
void ReverseBits(std::span<uint8_t> data);

// Undoes the horizontal predictor on rows of rowBytes bytes: each sample becomes the sum of
// itself and the same sample of the pixel to its left. 8- and 16-bit samples (16-bit in the
// file's byte order); other depths are left alone.
void UndoPredictor(std::span<uint8_t> data, size_t rowBytes, uint32_t samples, uint32_t bits, bool bigEndian);

} // namespace ink::tiff
