// libFuzzer target of the PCX reader (and, for small pictures, the writer in the depth and
// encoding the option byte picks).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioPCX, [](ink::TIOParams& p, uint8_t o) {
    p.BitsPerSample = (o & 4) ? 4 : (o & 8) ? 1 : 8;
    p.SamplesPerPixel = (o & 16) ? 1 : 3;
    p.PCX_Compression = (o & 32) ? ink::ioPCX_UNCOMPRESSED : ink::ioPCX_RLE;
  });
}
