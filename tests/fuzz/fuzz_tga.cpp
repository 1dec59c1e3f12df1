// libFuzzer target of the Targa reader (and, for small pictures, the writer in the depth and
// options the option byte picks).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioTGA, [](ink::TIOParams& p, uint8_t o) {
    p.BitsPerSample = (o & 4) ? 4 : (o & 8) ? 1 : 8;
    p.SamplesPerPixel = (o & 16) ? 1 : 3;
    p.TGA_Compressed = !(o & 32);
    p.TGA_GrayLevel = o & 64;
    p.TGA_Descriptor = (o & 2) ? std::string(300, 'd') : std::string();
  });
}
