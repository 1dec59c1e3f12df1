#pragma once
// Constants of JPEG files and of the metadata this codec reads from their markers.

#include <cstddef>
#include <cstdint>

namespace ink::jpeg {

// The start of an image is looked for at this many offsets, so up to 149 bytes of junk in
// front of it are skipped.
inline constexpr int kStartSearchOffsets = 150;
// Stream hooks move data in blocks of this size.
inline constexpr size_t kHookBufferSize = 65536;

inline constexpr uint8_t kMarkerAPP1 = 0xE1;
inline constexpr uint8_t kMarkerAPP2 = 0xE2;
inline constexpr uint8_t kMarkerAPP13 = 0xED;
inline constexpr uint8_t kMarkerAPP14 = 0xEE;

// APP2 "ICC_PROFILE\0", sequence number, count, then a piece of the profile.
inline constexpr char kIccSignature[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
inline constexpr size_t kIccHeaderSize = 14;
// APP1 holding XMP.
inline constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // and a zero byte
// APP13 holds Photoshop image resources (io/common/ImageResources.h).

} // namespace ink::jpeg
