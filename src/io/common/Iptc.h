#pragma once
// IPTC information inside Photoshop image resources (the APP13 marker of JPEG files):
// "Photoshop 3.0\0", then resource blocks "8BIM", 16-bit id, padded Pascal name, 32-bit size,
// data padded to even length. Resource 0x0404 holds IPTC IIM data sets:
// 0x1C, record, data set, 16-bit size, bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/IOParams.h"

namespace ink::io {

struct TResourceBlock {
  uint16_t Id = 0;
  size_t DataOffset = 0; // inside the resource area
  size_t DataSize = 0;
};

// The resource blocks of a Photoshop resource area (malformed tails are ignored).
std::vector<TResourceBlock> ParseResourceBlocks(std::span<const uint8_t> area);

// IPTC data sets of an APP13 marker's data; empty when it holds none.
std::optional<TIPTCInfo> ReadIptcFromApp13(std::span<const uint8_t> app13);

// IPTC data sets as they follow each other (in resource 0x0404, or in TIFF's IPTC tag); empty
// when there are none. A malformed tail ends the list.
std::optional<TIPTCInfo> ReadIptcDataSets(std::span<const uint8_t> data);

// APP13 data holding the IPTC data sets as resource 0x0404.
std::vector<uint8_t> BuildIptcApp13(const TIPTCInfo& info);

// Sets the resolution resource (0x03ED) of an APP13 marker's data to dpiX, dpiY (16.16 fixed
// point, unit dots per inch). Returns false when the marker has no such resource.
bool PatchResolutionInApp13(std::vector<uint8_t>& app13, int dpiX, int dpiY);

} // namespace ink::io
