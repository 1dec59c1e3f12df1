// libFuzzer target of the PNG reader (and, for small pictures, the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioPNG, [](ink::TIOParams& p, uint8_t o) {
    p.IsNativePixelFormat = o & 1;
    p.PNG_Interlaced = o & 2;
    p.SamplesPerPixel = (o & 4) ? 1 : 3;
    p.BitsPerSample = (o & 8) ? 1 : (o & 16) ? 16 : 8;
    p.PNG_Filter = (o & 32) ? ink::ioPNG_FILTER_ALL : ink::ioPNG_FILTER_NONE;
    p.PNG_Compression = (o & 64) ? 1 : 5;
  });
}
