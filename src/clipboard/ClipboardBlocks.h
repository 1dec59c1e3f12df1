#pragma once
// The two blocks a copied picture travels in:
//
//   device-independent bitmap   the standard form every program pastes
//     [40-byte info header][palette: 0, 2 or 256 entries B,G,R,0][rows, bottom row first,
//      each padded to 4 bytes][4 unused zero bytes]
//   raw block                   the buffer's own serial form ("TIKBITMAPRAW"), which gives
//                               back the very same buffer
//
// Both are plain byte vectors; handing them to a clipboard is the caller's business.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Bitmap.h"

namespace ink {

// Pixels per metre for one inch: the resolution fields hold dpi times this, truncated.
inline constexpr double kInchesPerMetre = 39.3700787;
// Size of the info header that opens the bitmap block, and of the file header a .bmp file
// puts before it.
inline constexpr int kDIBHeaderSize = 40;
inline constexpr int kBMPFileHeaderSize = 14;
// The bitmap block ends in four bytes that carry no data (the block is sized as if the
// header were 44 bytes long); they are written as zeros.
inline constexpr int kDIBTrailerSize = 4;

// Pixels per metre stated for a resolution in dots per inch (truncated).
int32_t PixelsPerMetre(int dpi);

// The device-independent bitmap of image: 24 bits for ik24RGB, 8 bits with a grey ramp for
// ik8g, 8 bits with the image's palette for ik8p, 1 bit black and white for ik1g; any other
// format is converted to 24-bit colour first. Nothing when the image is empty or too large
// for a block.
std::optional<std::vector<uint8_t>> BuildDIBBlock(const TIKBitmap& image, int dpiX, int dpiY);

// The raw block: CalcRAWSize bytes, exactly as SaveRAWToBufferOrStream writes them. Nothing
// when the image is too large for a block or cannot be written.
std::optional<std::vector<uint8_t>> BuildRAWBlock(const TIKBitmap& image);

// A .bmp file holding a bitmap block: the 14-byte file header, then the block without its
// unused tail. Nothing when the block is shorter than its header says.
std::optional<std::vector<uint8_t>> BMPFileFromDIB(const std::vector<uint8_t>& dib);

struct TResolution {
  int DpiX = 0, DpiY = 0;
};
// The resolution a .bmp file states, in whole dots per inch (rounded, so 2834 pixels per
// metre reads back as 72). Nothing when the bytes are not a bitmap file's headers.
std::optional<TResolution> BMPFileResolution(std::span<const uint8_t> file);

} // namespace ink
