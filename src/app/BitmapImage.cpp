/*
 * Converts between the program's bitmap buffer and QImage by copying pixels row by row. It swaps
 * the buffer's blue-green-red bytes into Qt's 32-bit RGB words, and back again.
 */
#include "app/BitmapImage.h"


#include "core/Bitmap.h"

namespace ink {

QImage ToQImage(TIKBitmap& bitmap) {
  // A zero-sized or unallocated buffer gives a null image.
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.IsEmpty()) return {};
  if (bitmap.PixelFormat() != ik24RGB) {
    // Converts a copy, so the caller's buffer keeps its own format; the recursive call then works
    // on a 24-bit buffer.
    TIKBitmap colour(bitmap);
    colour.SetPixelFormat(ik24RGB);
    return ToQImage(colour);
  }
  // 32-bit pixels are what the screen takes without another conversion; a buffer pixel is
  // blue, green, red.
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  // A null image here means the allocation failed.
  if (image.isNull()) return {};
  const int w = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.Scanline(y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Bytes {10, 20, 30} become red 30, green 20, blue 10.
    for (int x = 0; x < w; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
  }
  return image;
}

TIKBitmap FromQImage(const QImage& image) {
  if (image.isNull()) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TIKBitmap bitmap(rgb.width(), rgb.height(), ik24RGB);
  // An empty buffer is returned as empty.
  if (bitmap.IsEmpty()) return {};
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uint8_t* dst = bitmap.Scanline(y);
    for (int x = 0; x < rgb.width(); ++x, dst += 3) {
      dst[0] = static_cast<uint8_t>(qBlue(src[x]));
      dst[1] = static_cast<uint8_t>(qGreen(src[x]));
      dst[2] = static_cast<uint8_t>(qRed(src[x]));
    }
  }
  return bitmap;
}

} // namespace ink
