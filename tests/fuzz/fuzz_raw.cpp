// libFuzzer target of the raw byte form of an image buffer (the form the clipboard carries).
// Loads from the bytes directly and through a stream (both must agree); whatever loads must
// save back and load again with the same size and format, and convert to 24 bits.

#include <span>
#include <vector>

#include "core/Bitmap.h"
#include "core/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ink;
  const std::span<const uint8_t> bytes(data, size);
  TIKBitmap fromBuffer;
  const bool loaded = fromBuffer.LoadRAWFromBufferOrStream(bytes, nullptr);
  TIKBitmap fromStream;
  TMemoryReadStream stream(bytes);
  if (fromStream.LoadRAWFromBufferOrStream({}, &stream) != loaded) __builtin_trap();
  if (!loaded || fromBuffer.IsEmpty()) return 0;

  std::vector<uint8_t> again(static_cast<size_t>(fromBuffer.CalcRAWSize()));
  if (!fromBuffer.SaveRAWToBufferOrStream(again, nullptr)) __builtin_trap();
  TIKBitmap back;
  if (!back.LoadRAWFromBufferOrStream(again, nullptr)) __builtin_trap();
  if (back.Width() != fromBuffer.Width() || back.Height() != fromBuffer.Height() ||
      back.PixelFormat() != fromBuffer.PixelFormat())
    __builtin_trap();
  // Every conversion must cope with whatever values the stream held.
  back.SetPixelFormat(ik24RGB);
  return 0;
}
