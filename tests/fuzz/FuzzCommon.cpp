#include "FuzzCommon.h"

#include <exception>

#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageLimits.h"

namespace ink::fuzz {

namespace {

// The codec's loader or saver as the dispatch runs it: an exception thrown inside (a failed
// allocation, a stream refusing bytes) is a failure like any other.
bool RunCodec(TCodecLoad codec, TStream& stream, TIKBitmap& bitmap, TIOParams& params) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TCodecContext context;
  try {
    return codec(stream, bitmap, params, progress, context).ok() && !aborting;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

int RunReader(const uint8_t* data, size_t size, int fileType,
              const std::function<void(TIOParams&, uint8_t)>& options) {
  static const bool once = [] {
    SetMaxImagePixels(kFuzzMaxPixels);
    return true;
  }();
  (void)once;
  const TIKFileFormatInfo* format = FindBuiltinFormat(fileType);
  if (size < 1 || !format || !format->Load) return 0;
  const uint8_t option = data[size - 1];
  TIKBitmap bitmap;
  TIOParams params;
  options(params, option);
  TMemoryReadStream in(std::span<const uint8_t>(data, size - 1));
  if (!RunCodec(format->Load, in, bitmap, params) || bitmap.IsEmpty()) return 0;
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= 65536 && (option & 0x80) && format->Save) {
    TMemoryStream out;
    RunCodec(format->Save, out, bitmap, params);
  }
  return 0;
}

} // namespace ink::fuzz
