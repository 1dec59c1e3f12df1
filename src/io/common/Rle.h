#pragma once
// Run-length coding of palette indices in the BMP style (RLE8 and RLE4): pairs of
// (count, value) for runs, (0, 0) end of line, (0, 1) end of bitmap, (0, 2, dx, dy) delta,
// (0, n, ...) an absolute stretch padded to an even number of bytes.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ink::io {

enum class TRleKind : uint8_t { Rle8, Rle4 };

// Receives one decoded row of width indices, rows in file order (0 first). Returns false to
// stop decoding.
using TRleRowSink = std::function<bool(int fileRow, const uint8_t* indices)>;

struct TRleDecodeResult {
  int RowsEmitted = 0;
  bool Stopped = false;   // the sink asked to stop
  bool DataEnded = false; // the data ran out before an end-of-bitmap pair
  int RowReached = 0;     // the row decoding was in when it stopped
  // Every pixel position was passed: the data ended (if it did) after the last pixel, only
  // without its closing end-of-line or end-of-bitmap pair.
  bool LastPixelReached = false;
};

// Decodes data into width x height indices. Every row is emitted exactly once, in order;
// pixels the data does not reach (skipped by deltas, short rows, missing rows) are 0.
// Pixels beyond the end of a row are dropped; nothing is written outside the row buffer.
TRleDecodeResult DecodeRle(TRleKind kind, std::span<const uint8_t> data, int width, int height,
                           const TRleRowSink& sink);

// Appends the run-length code of one row of indices (one index per pixel, values 0..15 for
// RLE4), ending with the end-of-line pair.
void EncodeRleRow(TRleKind kind, const uint8_t* indices, int width, std::vector<uint8_t>& out);

} // namespace ink::io
