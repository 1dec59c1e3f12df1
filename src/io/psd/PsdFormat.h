#pragma once
// Layout constants of Photoshop documents (version 1). Every number is big-endian.

#include <cstddef>
#include <cstdint>

#include "core/Types.h"

namespace ink::psd {

inline constexpr char kSignature[] = "8BPS";
inline constexpr char kResourceSignature[] = "8BIM";
inline constexpr size_t kHeaderSize = 26;
inline constexpr uint16_t kVersion = 1;
inline constexpr int kMaxChannels = 24;
inline constexpr int kMaxDepth = 16;
inline constexpr size_t kPaletteSize = 768; // 256 red, 256 green, 256 blue

enum TPsdMode : uint16_t {
  modeBitmap = 0,
  modeGrey = 1,
  modeIndexed = 2,
  modeRGB = 3,
  modeCMYK = 4,
  modeMultichannel = 7,
  modeDuotone = 8,
  modeLab = 9,
};
inline constexpr uint16_t kModeLimit = 10;

enum TPsdCompression : uint16_t { compRaw = 0, compPackBits = 1, compZip = 2, compZipPredicted = 3 };

// Image resources this codec reads or writes.
inline constexpr uint16_t kResResolution = 1005;
inline constexpr uint16_t kResIptc = 1028;
inline constexpr uint16_t kResThumbnail = 1036;
inline constexpr uint16_t kResIcc = 1039;
inline constexpr uint16_t kResTransparentIndex = 1047;
inline constexpr uint16_t kResXmp = 1060;
inline constexpr size_t kResolutionSize = 16;
inline constexpr size_t kThumbnailHeaderSize = 28;

// Channel ids of a layer record besides the colour channels 0, 1, ...
inline constexpr int16_t kChannelAlpha = -1;
inline constexpr int16_t kChannelUserMask = -2;

// Bytes of one stored row of width samples of depth bits.
inline uint64_t RowBytes(uint64_t width, unsigned depth) { return (width * depth + 7) / 8; }

// The pixel format a merged image of this mode and depth decodes into; iknull when the pair
// is not decoded.
TIKPixelFormat DecodedFormat(int mode, int depth);

// Colour mode and depth the writer stores a pixel format as; false when it cannot be written.
bool ModeOfFormat(TIKPixelFormat f, int& mode, int& depth);

} // namespace ink::psd
