// libFuzzer target of the GIF reader with its frame composition (and, for small pictures,
// the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioGIF, [](ink::TIOParams& p, uint8_t o) {
    p.IsNativePixelFormat = o & 1;
    p.SetImageIndex((o >> 1) & 3); // later images are composed over the earlier ones
    p.GIF_Interlaced = o & 8;
    p.BitsPerSample = (o & 16) ? 1 : (o & 32) ? 4 : 8;
  });
}
