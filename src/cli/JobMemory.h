#pragma once
// How many pictures may be stylized at once within the memory at hand: each job's peak is
// estimated from the picture's size, which the file's header states.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ink::cli {

// Bytes a stylize job needs at its peak for a picture of `pixels` pixels: the pristine copy,
// five layers, three alpha channels, the mask and the flattened copy (32 bytes a pixel, a
// margin over the 585 MiB peak measured at 24 megapixels) and a fixed share for the thread,
// its heap and the codecs.
uint64_t StylizePeakBytes(int64_t pixels);

// Memory the program may still take: the least of what the system reports available, what the
// address-space limit (ulimit -v) leaves, and what the control group's limit leaves.
uint64_t AvailableMemoryBytes();

// Whether the file's header states a resolution (a JFIF density with a unit, a PNG pHYs chunk
// in metres, BMP pixels per metre); nothing when the format or header cannot tell. EXIF
// resolution is the caller's to add.
std::optional<bool> StoresResolution(const std::string& path);

// Width and height as the file's header states them (JPEG, PNG, BMP, GIF, PSD), without
// decoding; nothing when the header cannot tell.
std::optional<std::pair<int64_t, int64_t>> PictureSize(const std::string& path);

} // namespace ink::cli
