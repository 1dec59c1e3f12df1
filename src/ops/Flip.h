#pragma once
// Pixel work of mirroring an image.

#include "core/Bitmap.h"
#include "ops/OpsTypes.h"

namespace ink {

// Mirrors b in place, and its alpha channel alike: fdHorizontal exchanges left and right
// (pixel x goes to W - 1 - x), fdVertical top and bottom (row y goes to H - 1 - y). Every
// format is accepted; pixels are moved whole (bits for ik1g, which stay exact for any
// width). An empty buffer is left alone.
void FlipBitmap(TIKBitmap& b, TFlipDir dir);

// Mirrors one row of w pixels of the given format left to right, in place. For ik1g the
// bits past the width in the last used byte become 0.
void FlipRowHorizontal(uint8_t* row, int w, TIKPixelFormat format);

} // namespace ink
