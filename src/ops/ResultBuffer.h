#pragma once
// Result buffers of operations that build a new image and then put it in place of the old
// one (the thresholds, the way back to 24 bits).

#include <cstdint>

#include "core/Bitmap.h"

namespace ink {

// A new empty buffer that allocates as target would (same file threshold, allocator and
// row alignment).
TIKBitmap MakeResultBuffer(const TIKBitmap& target);

// Allocates result (from MakeResultBuffer) at target's size in format f. For an empty
// target the result only takes the format, so an operation on an empty buffer still leaves
// it in its result format. False when the memory cannot be had.
bool AllocateResult(TIKBitmap& result, const TIKBitmap& target, TIKPixelFormat f);

// Replaces target's pixels by result's (moved, not copied). The target keeps its alpha
// channel and its own attributes (file threshold, allocator, dither method, rendering
// settings); result is left empty.
void ReplacePixelsKeepingAlpha(TIKBitmap& target, TIKBitmap& result);

// Clears the bits after the last pixel of an ik1g row and the padding bytes after them, so
// results compare byte for byte.
void ClearPaddingBits(uint8_t* row, int width, int rowLen);

} // namespace ink
