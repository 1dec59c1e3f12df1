// libFuzzer target of the GIF reader with its frame composition (and, for small pictures,
// the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"
#include "io/ImageLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioGIF, [](ink::TIOParams& p, uint8_t o) {
    // A composed screen costs several buffers of its size (and a palette conversion for the
    // native format), so this target keeps to a quarter of the common cap to stay quick.
    ink::SetMaxImagePixels(ink::fuzz::kFuzzMaxPixels / 4);
    p.IsNativePixelFormat = o & 1;
    p.SetImageIndex((o >> 1) & 3); // later images are composed over the earlier ones
    p.GIF_Interlaced = o & 8;
    p.BitsPerSample = (o & 16) ? 1 : (o & 32) ? 4 : 8;
  });
}
