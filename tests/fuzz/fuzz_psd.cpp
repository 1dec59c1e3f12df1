// libFuzzer target of the Photoshop reader (and, for small pictures, the writer).

#include "FuzzCommon.h"
#include "io/FormatRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ink::fuzz::RunReader(data, size, ink::ioPSD, [](ink::TIOParams& p, uint8_t o) { p.DpiX = p.DpiY = o; });
}
