#pragma once
// Turns an image buffer into a Qt image (Format_RGB32) for display; any pixel format is
// shown as its 24-bit colour conversion.

#include <QImage>

namespace ink {

class TIKBitmap;

QImage ToQImage(TIKBitmap& bitmap);

} // namespace ink
