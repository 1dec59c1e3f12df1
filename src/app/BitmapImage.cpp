#include "app/BitmapImage.h"

#include <cstring>

#include "core/Bitmap.h"

namespace ink {

QImage ToQImage(TIKBitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.IsEmpty()) return {};
  if (bitmap.PixelFormat() != ik24RGB) {
    TIKBitmap colour(bitmap);
    colour.SetPixelFormat(ik24RGB);
    return ToQImage(colour);
  }
  // A buffer pixel is blue, green, red: the byte order of Format_BGR888.
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
  if (image.isNull()) return {};
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.Scanline(y), rowBytes);
  return image;
}

} // namespace ink
