#pragma once
// On-disk structures and constants of GIF files (87a and 89a), all numbers little-endian.

#include <cstdint>

namespace ink::gif {

inline constexpr char kSignature[3] = {'G', 'I', 'F'};
inline constexpr int kHeaderSize = 6;         // "GIF" and a three-character version
inline constexpr int kScreenDescriptorSize = 7;
inline constexpr int kImageDescriptorSize = 9; // after the 0x2C introducer

// Block introducers.
inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailer = 0x3B;

// Extension labels.
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr int kGraphicControlSize = 4; // packed byte, delay (16 bits), transparent index

// Packed byte of the logical screen descriptor and of the image descriptor.
inline constexpr uint8_t kColorTableFlag = 0x80; // a (global or local) colour table follows
inline constexpr uint8_t kInterlaceFlag = 0x40;  // image descriptor only
inline constexpr uint8_t kTableSizeMask = 0x07;  // table of 2^(code + 1) entries
// Packed byte of the graphic control extension.
inline constexpr uint8_t kTransparentFlag = 0x01;
inline constexpr int kDisposalShift = 2;
inline constexpr uint8_t kDisposalMask = 0x07;

// LZW minimum code sizes the reader accepts; the writer uses max(bits per pixel, 2).
inline constexpr int kMinCodeSizeLow = 2;
inline constexpr int kMinCodeSizeHigh = 9;
// Data bytes per sub-block the writer puts out (the format allows 255).
inline constexpr int kWriteSubBlockSize = 254;

// Entries of a colour table with size code s.
constexpr int TableEntries(int sizeCode) { return 2 << (sizeCode & kTableSizeMask); }

} // namespace ink::gif
