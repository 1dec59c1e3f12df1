#pragma once
// The EXIF block: a little TIFF file (header, IFD0, the EXIF and GPS directories and IFD1
// with a JPEG thumbnail) carried in a JPEG APP1 marker after the text "Exif\0\0".

#include <cstdint>
#include <span>
#include <vector>

#include "io/IOParams.h"
#include "io/common/Ifd.h"

namespace ink::io {

// The six bytes that open an EXIF APP1 marker.
inline constexpr uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

// Where the thumbnail's JPEG bytes lie inside the TIFF block (after the signature).
struct TExifThumbnailRef {
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

// True when an APP1 marker's data starts with the EXIF signature.
bool IsExifMarker(std::span<const uint8_t> app1);

// Fills the EXIF group of params from a TIFF block (the marker data after the signature):
// every tag number found goes to EXIF_Tags and the known tags to their fields. Returns false,
// leaving EXIF_HasEXIFData false, when the block has no valid header or first directory.
// Malformed parts are skipped; nothing is read outside the block.
bool ReadExifBlock(std::span<const uint8_t> tiff, TIOParams& params, TExifThumbnailRef* thumbnail);

// Reads the EXIF (34665) and GPS (34853) directories that the directory at ifdOffset points
// to into the EXIF group (a pointer back at that directory is ignored) and sets
// EXIF_HasEXIFData when either was read. The directory itself is not read into the group.
bool ReadExifSubDirectories(TIfdReader& reader, const std::vector<TIfdEntry>& ifd, uint32_t ifdOffset,
                            TIOParams& params);

// Builds a complete APP1 payload ("Exif\0\0" and a little-endian TIFF block) from the EXIF
// fields of params, with thumbnailJpeg as the IFD1 thumbnail when it is not empty. The
// result never exceeds one marker segment; a thumbnail that would not fit is left out.
std::vector<uint8_t> BuildExifMarker(const TIOParams& params, std::span<const uint8_t> thumbnailJpeg);

} // namespace ink::io
