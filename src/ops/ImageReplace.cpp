#include "ops/ImageReplace.h"

namespace ink {

void PrepareLike(const TIKBitmap& target, TIKBitmap& image) {
  image.SetMinFileSize(target.MinFileSize());
  image.SetMemoryAllocator(target.MemoryAllocator());
  image.SetBitAlignment(target.BitAlignment());
}

void CopyBufferAttributes(const TIKBitmap& target, TIKBitmap& image) {
  image.SetAccess(target.Access());
  image.SetDefaultDitherMethod(target.DefaultDitherMethod());
  image.SetBlackValue(target.BlackValue());
  image.SetWhiteValue(target.WhiteValue());
  for (int i = 0; i < 4; ++i) image.SetChannelOffset(i, target.ChannelOffset(i));
  image.SetEnableChannelOffset(target.EnableChannelOffset());
  image.SetContrast(target.Contrast());
  image.SetMinFileSize(target.MinFileSize());
  image.SetMemoryAllocator(target.MemoryAllocator());
  image.SetFullReallocate(target.FullReallocate());
  image.SetCanvasCurrentAlpha(target.CanvasCurrentAlpha());
}

void AdoptImage(TIKBitmap& target, TIKBitmap& image) {
  if (&target == &image) return;
  // SwitchTo carries the source's attributes along, so give image target's first.
  CopyBufferAttributes(target, image);
  // An alpha buffer has no alpha channel of its own.
  if (target.IsAlpha()) image.RemoveAlphaChannel();
  image.SwitchTo(target);
}

} // namespace ink
