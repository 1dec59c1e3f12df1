// libFuzzer target of the JPEG reader (and, for small pictures, the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

// The option byte picks the load options: its two low bits index the four scales, the next bits
// set native format, orientation adjustment, Exif thumbnail, CMYK over YCbCr and progressive,
// while bit 0x80 lets RunReader write small pictures back at quality 50.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioJPEG, [](ink::TIOParams& p, uint8_t o) {
    static const ink::TIOJPEGScale kScales[4] = {ink::ioJPEG_FULLSIZE, ink::ioJPEG_HALF, ink::ioJPEG_QUARTER,
                                                 ink::ioJPEG_EIGHTH};
    p.JPEG_Scale = kScales[o & 3];
    p.IsNativePixelFormat = o & 4;
    p.JPEG_EnableAdjustOrientation = o & 8;
    p.JPEG_GetExifThumbnail = o & 16;
    p.JPEG_ColorSpace = (o & 32) ? ink::ioJPEG_CMYK : ink::ioJPEG_YCbCr;
    p.JPEG_Progressive = o & 64;
    p.JPEG_Quality = 50;
  });
}
