#pragma once
// The JPEG reader and writer: adapters over libjpeg (library interface 62).

#include <cstdint>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TJpegReadOptions {
  bool NativeFormat = false;  // grey -> ik8g, CMYK -> ikCMYK instead of ik24RGB
  int MaxRows = -1;           // rows to decode; -1: all
  bool ReadIcc = true;        // collect an ICC profile into InputICCProfile
  bool DropIccMarkers = true; // drop APP2 markers when colour management applies a profile
  bool InvertCmyk = false;    // CMYK data stored as ink amounts rather than inverted
  bool ReadMetadata = true;   // fill the EXIF group, IPTC_Info and XMP_Info
  bool ParamsOnly = false;    // read the header and metadata, decode no pixels
};

// Reads a JPEG image from the stream's position (leading junk of up to 149 bytes is
// skipped). Fills bitmap (ik24RGB unless NativeFormat) and params. rowsDecoded, when given,
// receives the number of rows decoded. On failure the abort flag is set; rows decoded
// before a data error stay in the bitmap.
TCodecResult ReadJpeg(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      const TJpegReadOptions& options, int* rowsDecoded = nullptr);

struct TJpegWriteOptions {
  // CMYK stored as ink amounts (0: no ink) and without the Adobe marker, the way TIFF holds
  // JPEG-coded CMYK, instead of inverted the way Adobe JPEG files hold it.
  bool InkCmyk = false;
};

// Writes bitmap (converted to ik24RGB when it is not) with the JPEG options of params and the
// markers of JPEG_MarkerList.
TCodecResult WriteJpeg(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                       const TJpegWriteOptions& options = {});

// Brings JPEG_MarkerList in line with the metadata fields before a save: the resolution of a
// Photoshop resolution block, the IPTC marker, the EXIF marker (with a thumbnail made from
// EXIF_Bitmap) and the XMP marker.
void PrepareJpegMarkers(TIOParams& params);

} // namespace ink
