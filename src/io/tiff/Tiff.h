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

struct TTiffWriteOptions {
  // Add the page to the TIFF file the stream holds (from its position at the call) instead
  // of starting a new file: the page goes after everything the file holds, in its byte
  // order, and the last directory of its chain is linked to it.
  bool Append = false;
};

// Writes one page of bitmap (any pixel format) as the parameters ask: RGB with 8 or 16 bits
// (with an unassociated alpha sample when alphaMask, an ik8g buffer of the bitmap's size, is
// not fully opaque and the compression is none, PackBits or LZW), palette or grey of 1 to 16
// bits through the colour quantizer, CMYK, CIE L*a*b*, or one bit; compressed with PackBits,
// LZW (with the horizontal predictor for 8-bit RGB), Deflate, CCITT (one-bit pages), or JPEG.
// Strips hold about 512 KB of the buffer's rows. The parameters are brought in line with
// what was written. pageCount receives the number of pages the file holds afterwards.
TCodecResult WriteTiff(TStream& stream, const TIKBitmap& bitmap, TIOParams& params,
                       const TIKBitmap* alphaMask, TProgressRec& progress,
                       const TTiffWriteOptions& options = {}, int* pageCount = nullptr);

// The built-in LZW coders of the TIFF hooks: codes most significant bit first, the width
// growing one code early. The decoder writes at most expectedSize bytes and answers false on
// malformed codes; the encoder codes one whole strip, clear code first and end code last.
bool TiffLzwDecode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t expectedSize);
bool TiffLzwEncode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out);

} // namespace ink
