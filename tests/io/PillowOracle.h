#pragma once
// Pillow as an independent reader of the files our writers make: /usr/bin/python3 with PIL
// decodes a file and hands back its pixels. Tests that use it skip when Python or Pillow is
// not installed.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Types.h"

namespace ink::test {

struct TPillowImage {
  bool available = false; // Python with Pillow ran
  bool opened = false;    // Pillow read the file
  int width = 0, height = 0;
  std::string mode;          // Pillow's mode of the file ("RGB", "RGBA", "P", "L", "1")
  std::vector<uint8_t> rgba; // the pixels converted to RGBA, rows top first (empty when
                             // Pillow cannot convert the mode)
  std::vector<uint8_t> raw;  // the pixels in Pillow's own mode (im.tobytes())
  std::string error;

  TRGB Rgb(int x, int y) const {
    const uint8_t* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
    return TRGB{p[2], p[1], p[0]};
  }
  uint8_t Alpha(int x, int y) const { return rgba[4 * (static_cast<size_t>(y) * width + x) + 3]; }
};

TPillowImage DecodeWithPillow(const std::string& path);

} // namespace ink::test
