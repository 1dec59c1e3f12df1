#include "FuzzCommon.h"

#include <vector>

#include "core/Stream.h"
#include "io/ImageIO.h"
#include "io/ImageLimits.h"

namespace ink::fuzz {

int RunReader(const uint8_t* data, size_t size, int fileType,
              const std::function<void(TIOParams&, uint8_t)>& options) {
  static const bool once = [] {
    SetMaxImagePixels(kFuzzMaxPixels);
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const uint8_t option = data[size - 1];
  TIKBitmap bitmap;
  TImageIO io;
  io.SetAttachedBitmap(&bitmap);
  options(io.Params(), option);
  TMemoryReadStream in(std::span<const uint8_t>(data, size - 1));
  io.LoadFromStream(in, fileType);
  if (io.Aborting() || bitmap.IsEmpty()) return 0;
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= 65536 && (option & 0x80)) {
    TMemoryStream out;
    io.SaveToStream(out, fileType);
  }
  return 0;
}

} // namespace ink::fuzz
