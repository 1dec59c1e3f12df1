#pragma once
// The metadata a TIFF page carries beside its pixels: XMP (tag 700), IPTC data sets (33723),
// an ICC profile (34675), imaging annotations (32932) and the EXIF (34665) and GPS (34853)
// directories it points to.

#include <cstdint>
#include <vector>

#include "io/IOParams.h"
#include "io/common/Ifd.h"

namespace ink::tiff {

// Fills XMP_Info, IPTC_Info, InputICCProfile, ImagingAnnot and, when the page points to them,
// the EXIF and GPS groups from the page's entries (the directory at directoryOffset).
// Values that lie outside the file are skipped.
void ReadTiffMetadata(io::TIfdReader& reader, const std::vector<io::TIfdEntry>& entries,
                      uint32_t directoryOffset, TIOParams& params);

} // namespace ink::tiff
