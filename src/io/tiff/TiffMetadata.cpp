#include "io/tiff/TiffMetadata.h"

#include "io/common/Exif.h"
#include "io/common/Iptc.h"

namespace ink::tiff {

namespace {

enum : uint16_t {
  tagXmp = 700,
  tagImagingAnnotations = 32932,
  tagIptc = 33723,
  tagIccProfile = 34675,
};

std::vector<uint8_t> Bytes(io::TIfdReader& reader, const std::vector<io::TIfdEntry>& entries, uint16_t tag) {
  const io::TIfdEntry* e = io::FindIfdEntry(entries, tag);
  if (!e) return {};
  return reader.ValueBytes(*e).value_or(std::vector<uint8_t>{});
}

} // namespace

void ReadTiffMetadata(io::TIfdReader& reader, const std::vector<io::TIfdEntry>& entries,
                      uint32_t directoryOffset, TIOParams& params) {
  const std::vector<uint8_t> xmp = Bytes(reader, entries, tagXmp);
  params.XMP_Info.assign(xmp.begin(), xmp.end());
  // The packet is text; writers may end it with zero bytes.
  while (!params.XMP_Info.empty() && params.XMP_Info.back() == '\0') params.XMP_Info.pop_back();
  // IPTC data sets lie as they are, whatever type (LONG, BYTE, UNDEFINED) the writer gave them.
  if (auto iptc = io::ReadIptcDataSets(Bytes(reader, entries, tagIptc))) params.IPTC_Info = *iptc;
  params.InputICCProfile.Raw = Bytes(reader, entries, tagIccProfile);
  params.ImagingAnnot = Bytes(reader, entries, tagImagingAnnotations);
  io::ReadExifSubDirectories(reader, entries, directoryOffset, params);
}

} // namespace ink::tiff
