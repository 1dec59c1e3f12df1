#pragma once
// Turns an image buffer into a Qt image for display (any pixel format; colour order and row
// order are the buffer's business).

#include <QImage>

namespace ink {

class TIKBitmap;

QImage ToQImage(TIKBitmap& bitmap);

} // namespace ink
