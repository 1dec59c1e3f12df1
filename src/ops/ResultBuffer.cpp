// Result buffers of operations that replace the image of their buffer.

#include "ops/ResultBuffer.h"

#include <cstring>
#include <memory>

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
  // The attributes that belong to the buffer rather than to its pixels.
  const TIKDataAccess access = target.Access();
  const TIKDitherMethod dither = target.DefaultDitherMethod();
  const double black = target.BlackValue(), white = target.WhiteValue();
  int offsets[4];
  for (int i = 0; i < 4; ++i) offsets[i] = target.ChannelOffset(i);
  const bool offsetsOn = target.EnableChannelOffset();
  const int contrast = target.Contrast();
  const int64_t minFileSize = target.MinFileSize();
  const TIKMemoryAllocator allocator = target.MemoryAllocator();
  const int canvasAlpha = target.CanvasCurrentAlpha();

  result.SwitchTo(target);

  target.SetAccess(access);
  target.SetDefaultDitherMethod(dither);
  target.SetBlackValue(black);
  target.SetWhiteValue(white);
  for (int i = 0; i < 4; ++i) target.SetChannelOffset(i, offsets[i]);
  target.SetEnableChannelOffset(offsetsOn);
  target.SetContrast(contrast);
  target.SetMinFileSize(minFileSize);
  target.SetMemoryAllocator(allocator);
  target.SetCanvasCurrentAlpha(canvasAlpha);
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
