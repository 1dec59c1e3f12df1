/*
 * Decodes a sample PNG from the photos folder into a 24-bit buffer and stretches it bilinearly to
 * benchmark sizes. UpscaledPhoto reads a freshly loaded copy each time, and Photo24MP builds its
 * 6000 x 4000 result on the first call and keeps it for the process.
 */
#include "support/BenchImages.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace ink::bench {

TIKBitmap LoadSamplePhoto(const std::string& name) {
  const std::string path = std::string(INKVALE_PHOTOS) + "/" + name;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) throw std::runtime_error("cannot read " + path);
  // Blue, green, red byte order matches the buffer's pixel layout, so rows are copied without
  // reordering.
  img.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
  // Row stride 0 asks for packed rows of width * 3 bytes, which the copy loop below relies on.
  if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot decode " + path);
  TIKBitmap b(static_cast<int>(img.width), static_cast<int>(img.height), ik24RGB);
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(b.Scanline(y), pixels.data() + static_cast<size_t>(y) * img.width * 3, img.width * 3);
  return b;
}

TIKBitmap UpscaledPhoto(int width, int height, const std::string& name) {
  const TIKBitmap src = LoadSamplePhoto(name);
  TIKBitmap dst(width, height, ik24RGB);
  // Maps the first and last target pixels onto the first and last source pixels. For example, a
  // 5-wide source stretched to 9 gives sx = 0.5, so x = 3 samples 1.5, halfway between columns 1
  // and 2. The max(1, ...) stops a width of 1 from dividing by zero.
  const double sx = static_cast<double>(src.Width() - 1) / std::max(1, width - 1);
  const double sy = static_cast<double>(src.Height() - 1) / std::max(1, height - 1);
  for (int y = 0; y < height; ++y) {
    const double fy = y * sy;
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, src.Height() - 1);
    const double wy = fy - y0;
    const uint8_t* r0 = src.Scanline(y0);
    const uint8_t* r1 = src.Scanline(y1);
    uint8_t* d = dst.Scanline(y);
    for (int x = 0; x < width; ++x) {
      const double fx = x * sx;
      // At the last column fx lands exactly on the source edge (4 in the example), so x1 is
      // clamped and both taps read column 4.
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, src.Width() - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        const double top = r0[3 * x0 + c] * (1 - wx) + r0[3 * x1 + c] * wx;
        const double bottom = r1[3 * x0 + c] * (1 - wx) + r1[3 * x1 + c] * wx;
        // Adding 0.5 before truncating rounds to the nearest value.
        d[3 * x + c] = static_cast<uint8_t>(top * (1 - wy) + bottom * wy + 0.5);
      }
    }
  }
  return dst;
}

const TIKBitmap& Photo24MP() {
  // A function-local static is initialised once, on the first call, even when callers run
  // concurrently.
  static const TIKBitmap photo = UpscaledPhoto(6000, 4000);
  return photo;
}

} // namespace ink::bench
