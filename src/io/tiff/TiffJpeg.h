#pragma once
// JPEG inside TIFF. Compression 7 stores every strip or tile as a JPEG stream of its own,
// usually abbreviated: the quantisation and Huffman tables they share lie once in the
// JPEGTables tag (a stream of tables only, SOI ... EOI), and each block's stream starts with
// SOI and carries only the frame, the scan and EOI. The TIFF photometric interpretation says
// what the components are, since such streams carry no JFIF or Adobe marker: YCbCr is
// converted to RGB by the JPEG decoder (which also undoes any chroma subsampling), RGB, grey
// and CMYK are taken as they are stored.
//
// Old-style JPEG (compression 6) files of the interchange-format kind point with
// JPEGInterchangeFormat at one complete JPEG stream that holds the whole picture.

#include <cstdint>
#include <span>

#include "io/tiff/TiffDecompress.h"

namespace ink::tiff {

struct TJpegBlock {
  std::span<const uint8_t> tables; // the JPEGTables stream, empty when there is none
  uint32_t width = 0, rows = 0;    // size of the block in pixels
  uint32_t maxRows = 0;            // rows a stream may claim (a last strip may be padded)
  uint32_t samples = 3;            // samples per pixel in out (the stream's components)
  bool yCbCr = false;              // the components are Y, Cb, Cr: deliver R, G, B
};

// Decodes one block's JPEG stream into out: rows of width x samples bytes. A stream smaller
// than the block, or cut short, leaves the rest 0 and answers Short; a stream wider than the
// block or taller than maxRows, or of other components, is refused before the library
// allocates for it; a library error answers Corrupt (the rows decoded before it stay). Library
// errors are caught by the JPEG codec's hooks.
TDecodeOutcome DecodeJpegBlock(std::span<const uint8_t> data, std::span<uint8_t> out,
                               const TJpegBlock& block);

// True when a JPEG decoder's warning code says the stream ended before the picture did.
bool IsPrematureEndWarning(int code);

} // namespace ink::tiff
