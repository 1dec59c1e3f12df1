#pragma once
// The image data of a PNG file compressed on several threads at once.
//
// The filtered rows are cut into blocks of about 256 KB. Every block is compressed on its
// own, with the last 32 KB of the data before it as the preset dictionary, and ends with a
// sync flush, so it stops on a byte boundary and the next block's bits simply follow; only
// the last block is final. Put one after the other behind the two-byte zlib header and
// followed by the Adler-32 checksum of all the data, the blocks form one ordinary zlib
// stream:
//
//   78 xx | block 0 ... 00 00 FF FF | block 1 ... 00 00 FF FF | ... | last block | adler
//
// A back reference never reaches further than 32 KB, so priming each block with the data
// before it loses little; the price is the few bytes of every flush. Block boundaries depend
// only on the row size, never on the number of threads, so the file is the same whatever
// the machine.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <png.h>

#include "io/png/PngHooks.h"

namespace ink::pngio {

// PNG filter types (the byte in front of each filtered row).
enum class TRowFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

struct TRowDeflate {
  size_t rowBytes = 0;   // bytes of one row, without its filter byte
  int height = 0;
  int pixelBytes = 1;    // left distance of the filters: bytes of a whole pixel, at least 1
  TRowFilter filter = TRowFilter::None;
  int level = 6;         // zlib compression level 0..9
  // Writes row y, as the file holds it before filtering, to out (rowBytes). Called from
  // several threads at once.
  std::function<void(int y, uint8_t* out)> row;
  // Takes the compressed stream in order, one piece at a time; false stops the work.
  std::function<bool(const uint8_t* data, size_t size)> sink;
  // Told the number of rows compressed so far; false stops the work. May be empty.
  std::function<bool(int rowsDone)> progress;
};

enum class TDeflateStatus : uint8_t { Ok, OutOfMemory, Stopped, WriteFailed };

// Rows per block for rows of rowBytes (filter byte not counted).
int RowsPerBlock(size_t rowBytes);

// Compresses every row of the job into one zlib stream handed to job.sink (Stopped when
// the sink or the progress said stop).
TDeflateStatus DeflateRows(const TRowDeflate& job);

// The libpng filter flag as one filter type; none when the flags allow a choice per row.
bool SingleRowFilter(int pngFilterFlags, TRowFilter& filter);

// Writes the image data of job as IDAT chunks and then the end chunk, after the header
// chunks have been written through png. The message of a failure is in ctx.
TDeflateStatus WriteImageDataAndEnd(png_structp png, png_infop info, TPngContext& ctx, TRowDeflate job);

} // namespace ink::pngio
