// Result buffers of operations that replace the image of their buffer.

#include "ops/ResultBuffer.h"

#include <cstring>
#include <memory>

#include "ops/ImageReplace.h"

namespace ink {

TIKBitmap MakeResultBuffer(const TIKBitmap& target) {
  TIKBitmap result;
  result.SetMinFileSize(target.MinFileSize());
  result.SetMemoryAllocator(target.MemoryAllocator());
  result.SetBitAlignment(target.BitAlignment());
  return result;
}

bool AllocateResult(TIKBitmap& result, const TIKBitmap& target, TIKPixelFormat f) {
  if (!target.IsEmpty()) return result.Allocate(target.Width(), target.Height(), f);
  result.SetPixelFormat(f);
  return true;
}

void ReplacePixelsKeepingAlpha(TIKBitmap& target, TIKBitmap& result) {
  // Take the alpha channel's storage aside; SwitchTo would free it with the old image.
  std::unique_ptr<TIKBitmap> alpha;
  if (TIKBitmap* a = target.AlphaChannelIfAny()) alpha = std::make_unique<TIKBitmap>(std::move(*a));
  // SwitchTo carries the source's attributes along, so give result target's first.
  CopyBufferAttributes(target, result);
  result.SwitchTo(target);
  if (alpha && alpha->Width() == target.Width() && alpha->Height() == target.Height()) {
    TIKBitmap* restored = target.AlphaChannel();
    if (restored) *restored = std::move(*alpha);
  }
}

void ClearPaddingBits(uint8_t* row, int width, int rowLen) {
  const int used = (width + 7) / 8;
  if (width % 8) row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  std::memset(row + used, 0, static_cast<size_t>(rowLen - used));
}

} // namespace ink
