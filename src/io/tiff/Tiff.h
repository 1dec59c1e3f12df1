#pragma once
// The TIFF reader and writer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TTiffReadOptions {
  bool IgnoreAlpha = false; // leave an alpha sample out
  bool ParamsOnly = false;  // fill params without decoding pixels
};

// Reads page TIFF_ImageIndex of a TIFF file (either byte order) into bitmap and params.
// Bilevel images load as ik1g, everything else as ik24RGB; an alpha sample becomes the
// alpha channel. Decodes strips and tiles, chunky and planar, uncompressed, PackBits, LZW and
// Deflate (with the horizontal predictor), CCITT, JPEG (new and old style), 1- to 16-bit
// grey, palette, RGB(A), CMYK, YCbCr (subsampled too) and CIELab, and reads the page's EXIF,
// GPS, XMP, IPTC and ICC metadata. On failure sets the abort flag and returns why; rows the
// data does not reach stay black.
TCodecResult ReadTiff(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      const TTiffReadOptions& options);

// Writes a single-page little-endian file of an ik24RGB or ik1g bitmap in strips of about
// 512 KB, compressed as TIFF_Compression asks (none, PackBits, LZW, Deflate). alphaMask (an
// ik8g buffer of the bitmap's size, or null) adds a fourth sample when it is not fully opaque
// and the compression is none, PackBits or LZW. Returns the number of pages written (1).
TCodecResult WriteTiff(TStream& stream, const TIKBitmap& bitmap, TIOParams& params,
                       const TIKBitmap* alphaMask, TProgressRec& progress);

// The built-in LZW coders of the TIFF hooks: codes most significant bit first, the width
// growing one code early. The decoder writes at most expectedSize bytes and answers false on
// malformed codes; the encoder codes one whole strip, clear code first and end code last.
bool TiffLzwDecode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t expectedSize);
bool TiffLzwEncode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out);

} // namespace ink
