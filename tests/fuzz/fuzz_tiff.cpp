// libFuzzer target of the TIFF reader (page, sub-image and tile chosen by the option byte) and, for
// small pictures, the writer in the compression the option byte picks.

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioTIFF, [](ink::TIOParams& p, uint8_t o) {
    static constexpr ink::TIOTIFFCompression kCompressions[] = {
        ink::ioTIFF_UNCOMPRESSED, ink::ioTIFF_PACKBITS, ink::ioTIFF_LZW, ink::ioTIFF_ZIP};
    p.TIFF_Compression = kCompressions[o & 3];
    p.TIFF_ImageIndex = (o >> 2) & 1;
    p.TIFF_SubIndex = (o & 8) ? 0 : -1;
    if (o & 16) p.BitsPerSample = p.SamplesPerPixel = 1;
    if (o & 32) p.TIFF_GetTile = (o >> 6) & 1;
  });
}
