#pragma once
// Helpers of the input/output tests: fixture files, the fixtures' pattern, and running a
// codec over memory.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "io/ImageIO.h"
#include "support/TempDir.h"

namespace ink::test {

// Path of a file under tests/data.
std::string DataPath(const std::string& relative);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The pattern every lossless fixture shows (see tests/data/make_fixtures.py), 13 x 7.
inline constexpr int kPatternW = 13, kPatternH = 7;
inline TRGB PatternRGB(int x, int y) {
  return TRGB{static_cast<uint8_t>(((11 * x) ^ (13 * y)) % 256), static_cast<uint8_t>((5 * x + 31 * y) % 256),
              static_cast<uint8_t>((19 * x + 7 * y) % 256)};
}

// Loads bytes through a fresh TImageIO attached to bitmap; returns the object for checks.
struct TLoadResult {
  bool aborting = false;
  std::string error;
};
TLoadResult LoadBytes(TImageIO& io, TIKBitmap& bitmap, const std::vector<uint8_t>& bytes, int fileType);

// Largest absolute channel difference between two ik24RGB pictures of equal size (-1 when
// the sizes or formats differ).
int MaxChannelDiff(const TIKBitmap& a, const TIKBitmap& b);

// The palette of the palette fixtures (make_fixtures.py): two chosen colours, then a ramp.
TRGB FixturePalette(int i);

} // namespace ink::test
