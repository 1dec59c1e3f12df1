#pragma once
// On-disk structures and constants of Windows and OS/2 device-independent bitmaps.

#include <cstdint>

namespace ink::bmp {

inline constexpr uint16_t kSignatureBM = 0x4D42; // "BM"
inline constexpr int kFileHeaderSize = 14;

// Info header sizes.
inline constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 version 1
inline constexpr uint32_t kInfoHeaderSize = 40;  // Windows 3
inline constexpr uint32_t kV2HeaderSize = 52;    // adds the red, green and blue masks
inline constexpr uint32_t kV3HeaderSize = 56;    // adds the alpha mask
inline constexpr uint32_t kOs2V2HeaderSize = 64; // OS/2 version 2
inline constexpr uint32_t kV4HeaderSize = 108;
inline constexpr uint32_t kV5HeaderSize = 124;
// The part of a longer header that carries fields this codec reads.
inline constexpr uint32_t kHeaderRecordSize = 64;
// Headers larger than this are not bitmaps but damage.
inline constexpr uint32_t kMaxHeaderSize = 4096;

// biCompression values.
inline constexpr uint32_t kBI_RGB = 0;
inline constexpr uint32_t kBI_RLE8 = 1;
inline constexpr uint32_t kBI_RLE4 = 2;
inline constexpr uint32_t kBI_BITFIELDS = 3;
inline constexpr uint32_t kBI_JPEG = 4;
inline constexpr uint32_t kBI_PNG = 5;
inline constexpr uint32_t kBI_ALPHABITFIELDS = 6;

// Offsets inside the info header record (from the start of the info header).
inline constexpr int kOffWidth = 4;
inline constexpr int kOffHeight = 8;
inline constexpr int kOffPlanes = 12;
inline constexpr int kOffBitCount = 14;
inline constexpr int kOffCompression = 16;
inline constexpr int kOffSizeImage = 20;
inline constexpr int kOffXPelsPerMeter = 24;
inline constexpr int kOffYPelsPerMeter = 28;
inline constexpr int kOffClrUsed = 32;
inline constexpr int kOffClrImportant = 36;
inline constexpr int kOffRedMask = 40;   // headers of 52 bytes or more, except OS/2's 64
inline constexpr int kOffAlphaMask = 52; // headers of 56 bytes or more, except OS/2's 64

// Masks of 16-bit pixels without bit fields: 5-5-5.
inline constexpr uint32_t kMask555R = 0x7C00, kMask555G = 0x03E0, kMask555B = 0x001F;

// Bytes per stored row: width x bits rounded up to whole 32-bit words.
constexpr uint64_t RowSize(uint64_t width, uint32_t bits) { return ((width * bits + 31) / 32) * 4; }

} // namespace ink::bmp
