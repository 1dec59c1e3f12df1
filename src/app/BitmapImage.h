#pragma once
// Turns an image buffer into a Qt image (Format_RGB32) for display, and a Qt image back;
// any pixel format is shown as its 24-bit colour conversion.

#include <QImage>

#include "core/Bitmap.h"

namespace ink {


QImage ToQImage(TIKBitmap& bitmap);
// An ik24RGB buffer of a Qt image's colours (alpha dropped); empty when it cannot be made.
TIKBitmap FromQImage(const QImage& image);

} // namespace ink
