#pragma once
// On-disk structures and constants of ZSoft PCX (PaintBrush) files.

#include <cstddef>
#include <cstdint>

namespace ink::pcx {

inline constexpr size_t kHeaderSize = 128;
inline constexpr uint8_t kManufacturer = 10; // ZSoft
inline constexpr uint8_t kEncodingNone = 0;
inline constexpr uint8_t kEncodingRle = 1;
inline constexpr int kMaxBitsPerPixel = 8;

// The header palette: 16 entries of red, green, blue.
inline constexpr int kHeaderPaletteEntries = 16;
// The trailing palette of 8-bit single-plane files: a marker byte, then 256 entries of red,
// green, blue at the very end of the file.
inline constexpr uint8_t kTrailingPaletteMarker = 12;
inline constexpr size_t kTrailingPaletteSize = 768;

// Palette type field: 1 colour or black and white, 2 grey (read as 1); 24-bit files write 0.
inline constexpr uint16_t kPaletteTypeColour = 1;
inline constexpr uint16_t kPaletteTypeNone = 0;

// Run-length coding: a byte with both top bits set is a count (its low 6 bits) for the byte
// that follows; any other byte stands for itself.
inline constexpr uint8_t kRunFlag = 0xC0;
inline constexpr int kMaxRun = 63;

// Coordinates and line lengths are 16-bit fields.
inline constexpr int kMaxSide = 65535;

struct TPcxHeader {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPixel = 0; // per plane
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t hDpi = 0, vDpi = 0;
  uint8_t palette[3 * kHeaderPaletteEntries] = {};
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0; // per plane
  uint16_t paletteType = 0;

  // Xmax and Ymax are inclusive; a maximum below the minimum gives a side of 0 or less.
  int64_t Width() const { return int64_t{xMax} - xMin + 1; }
  int64_t Height() const { return int64_t{yMax} - yMin + 1; }
};

// Field offsets in the 128-byte header.
inline constexpr int kOffManufacturer = 0;
inline constexpr int kOffVersion = 1;
inline constexpr int kOffEncoding = 2;
inline constexpr int kOffBitsPerPixel = 3;
inline constexpr int kOffXMin = 4;
inline constexpr int kOffYMin = 6;
inline constexpr int kOffXMax = 8;
inline constexpr int kOffYMax = 10;
inline constexpr int kOffHDpi = 12;
inline constexpr int kOffVDpi = 14;
inline constexpr int kOffPalette = 16;
inline constexpr int kOffPlanes = 65;
inline constexpr int kOffBytesPerLine = 66;
inline constexpr int kOffPaletteType = 68;

TPcxHeader ParseHeader(const uint8_t (&bytes)[kHeaderSize]);
void StoreHeader(const TPcxHeader& header, uint8_t (&bytes)[kHeaderSize]);

} // namespace ink::pcx
