// libFuzzer target of the BMP reader (and, for small pictures, the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioBMP, [](ink::TIOParams& p, uint8_t o) {
    p.BMP_HandleTransparency = o & 1;
    p.IsNativePixelFormat = o & 2;
    p.BitsPerSample = (o & 4) ? 4 : (o & 8) ? 1 : 8;
    p.SamplesPerPixel = (o & 16) ? 1 : 3;
    p.BMP_Compression = (o & 32) ? ink::ioBMP_RLE : ink::ioBMP_UNCOMPRESSED;
    p.BMP_Version = (o & 64) ? ink::ioBMP_BMOS2V1 : ink::ioBMP_BM3;
  });
}
