#pragma once
// Turning a buffer to the upright position an EXIF orientation tag (1 to 8) describes.

#include "core/Bitmap.h"

namespace ink::io {

// Rewrites bitmap so that it shows the picture upright: 2 mirror, 3 half turn, 4 flip,
// 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter turn anticlockwise.
// Byte-per-pixel formats (ik8g, ik8p, ik24RGB, ikCMYK, ik32RGB) are handled; other formats and
// values outside 2..8 are left alone. Returns false when nothing was changed.
bool ApplyExifOrientation(TIKBitmap& bitmap, int orientation);

} // namespace ink::io
