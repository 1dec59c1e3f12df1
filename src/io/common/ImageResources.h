#pragma once
// Constants of Photoshop image resource blocks ("8BIM", id, Pascal name, size, data), as
// JPEG stores them in an APP13 marker and PSD in its image resources section.

#include <cstdint>

namespace ink::io {

// APP13 holding Photoshop image resources starts with this signature and a zero byte.
inline constexpr char kPhotoshopSignature[] = "Photoshop 3.0";
inline constexpr uint16_t kResourceIptc = 0x0404;
inline constexpr uint16_t kResourceResolution = 0x03ED;

} // namespace ink::io
