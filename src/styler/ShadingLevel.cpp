#include "styler/ShadingLevel.h"

#include <cstdlib>

namespace ink {

namespace {
constexpr int kHighestAutoLevel = 128; // the start value of the black shading
} // namespace

TGreyHistogram PictureGreyHistogram(const TIKBitmap& picture) {
  TGreyHistogram h{};
  if (picture.IsEmpty()) return h;
  if (picture.PixelFormat() == ik24RGB) return GreyHistogram(picture);
  if (picture.PixelFormat() == ik8g) {
    for (int y = 0; y < picture.Height(); ++y) {
      const uint8_t* row = picture.Scanline(y);
      for (int x = 0; x < picture.Width(); ++x) ++h[row[x]];
    }
    return h;
  }
  // Other formats (palette, one bit, deep colour) are counted through a colour copy, whose
  // pixels have the grey levels every conversion in the system gives them.
  TIKBitmap colour(picture);
  colour.SetPixelFormat(ik24RGB);
  return colour.PixelFormat() == ik24RGB ? GreyHistogram(colour) : h;
}

int AutoShadingLevel(const TGreyHistogram& histogram) {
  uint64_t total = 0;
  for (uint64_t n : histogram) total += n;
  if (total == 0) return kHighestAutoLevel;
  // Compared in hundredths of a pixel: |100 * black - share * total|.
  const auto target = static_cast<int64_t>(total) * kAutoShadingSharePercent;
  int best = 0;
  int64_t bestDistance = target; // threshold 0 blackens nothing
  uint64_t black = 0;            // pixels darker than the threshold t
  for (int t = 1; t <= kHighestAutoLevel; ++t) {
    black += histogram[static_cast<size_t>(t - 1)];
    const int64_t distance = std::llabs(static_cast<int64_t>(black) * 100 - target);
    if (distance <= bestDistance) {
      best = t;
      bestDistance = distance;
    }
  }
  return best;
}

} // namespace ink
