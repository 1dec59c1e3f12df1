/*
 * Reads and writes Photoshop image resource blocks in APP13 data, chiefly the IPTC resource.
 * ParseResourceBlocks turns a resource area into id/offset/size records, and the readers and
 * PatchResolutionInApp13 first skip the signature and then look blocks up by id. ReadIptcDataSets
 * splits IIM data sets, and BuildIptcApp13 produces data in the layout these readers accept.
 */
#include "io/common/Iptc.h"

#include <cstring>

#include "io/common/Endian.h"
#include "io/common/ImageResources.h"

namespace ink::io {

namespace {
// sizeof counts the string's terminating zero, which the marker stores after the signature.
constexpr size_t kPhotoshopSigSize = sizeof(kPhotoshopSignature); // with the zero

bool HasPhotoshopSignature(std::span<const uint8_t> d) {
  return d.size() >= kPhotoshopSigSize &&
         std::memcmp(d.data(), kPhotoshopSignature, kPhotoshopSigSize) == 0;
}
} // namespace

std::vector<TResourceBlock> ParseResourceBlocks(std::span<const uint8_t> a) {
  std::vector<TResourceBlock> blocks;
  size_t p = 0;
  // Twelve bytes is the smallest block: signature, id, a two-byte empty name and the size; any
  // other bytes end the list.
  while (a.size() - p >= 12 && std::memcmp(a.data() + p, "8BIM", 4) == 0) {
    TResourceBlock b;
    b.Id = LoadBE16(a.data() + p + 4);
    size_t q = p + 6;
    const size_t nameLen = a[q];
    // Name length 0 skips 2 bytes and length 3 skips 4, so the length byte and the name together
    // stay even.
    q += (nameLen + 2) & ~size_t{1}; // length byte + name, padded to even
    if (a.size() < q + 4) break;
    const uint32_t size = LoadBE32(a.data() + q);
    q += 4;
    if (size > a.size() - q) break;
    b.DataOffset = q;
    b.DataSize = size;
    blocks.push_back(b);
    // Data is padded to even length; a pad byte past the area's end stops the walk.
    p = q + size + (size & 1u);
    if (p > a.size()) break;
  }
  return blocks;
}

std::optional<TIPTCInfo> ReadIptcFromApp13(std::span<const uint8_t> app13) {
  if (!HasPhotoshopSignature(app13)) return std::nullopt;
  // Block offsets are relative to this area, not to the whole marker.
  const auto area = app13.subspan(kPhotoshopSigSize);
  for (const TResourceBlock& b : ParseResourceBlocks(area)) {
    if (b.Id != kResourceIptc) continue;
    if (auto info = ReadIptcDataSets(area.subspan(b.DataOffset, b.DataSize))) return info;
  }
  return std::nullopt;
}

std::optional<TIPTCInfo> ReadIptcDataSets(std::span<const uint8_t> d) {
  TIPTCInfo info;
  size_t p = 0;
  while (d.size() - p >= 5 && d[p] == 0x1C) {
    const uint16_t len = LoadBE16(d.data() + p + 3);
    // The reader stops at the first extended length; the builder caps lengths at 0x7FFF so it
    // never writes one.
    if (len & 0x8000) break; // extended lengths are not used by IIM text
    if (d.size() - p - 5 < len) break;
    info.Items.push_back({d[p + 1], d[p + 2], std::string(d.begin() + p + 5, d.begin() + p + 5 + len)});
    p += 5 + len;
  }
  if (info.Items.empty()) return std::nullopt;
  return info;
}

std::vector<uint8_t> BuildIptcApp13(const TIPTCInfo& info) {
  std::vector<uint8_t> iim;
  for (const TIPTCItem& it : info.Items) {
    const size_t len = std::min<size_t>(it.Data.size(), 0x7FFF);
    iim.insert(iim.end(),
               {0x1C, it.Record, it.DataSet, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    iim.insert(iim.end(), it.Data.begin(), it.Data.begin() + static_cast<long>(len));
  }
  std::vector<uint8_t> out(kPhotoshopSignature, kPhotoshopSignature + kPhotoshopSigSize);
  // Signature, id 0x0404 and an empty padded name (length byte 0 plus one pad byte).
  out.insert(out.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0});
  uint8_t size[4];
  StoreBE32(size, static_cast<uint32_t>(iim.size()));
  out.insert(out.end(), size, size + 4);
  out.insert(out.end(), iim.begin(), iim.end());
  if (iim.size() & 1u) out.push_back(0);
  return out;
}

bool PatchResolutionInApp13(std::vector<uint8_t>& app13, int dpiX, int dpiY) {
  if (!HasPhotoshopSignature(app13)) return false;
  const std::span<const uint8_t> area(app13.data() + kPhotoshopSigSize, app13.size() - kPhotoshopSigSize);
  for (const TResourceBlock& b : ParseResourceBlocks(area)) {
    if (b.Id != kResourceResolution || b.DataSize < 16) continue;
    uint8_t* d = app13.data() + kPhotoshopSigSize + b.DataOffset;
    // Bytes 0 and 8 get the horizontal and vertical resolution as 16.16 fixed point, bytes 4 and
    // 12 the unit 1; the other bytes of the block are kept.
    StoreBE32(d, static_cast<uint32_t>(dpiX) << 16);
    StoreBE16(d + 4, 1);
    StoreBE32(d + 8, static_cast<uint32_t>(dpiY) << 16);
    StoreBE16(d + 12, 1);
    return true;
  }
  return false;
}

} // namespace ink::io
