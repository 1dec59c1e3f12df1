/*
 * Holds the process-wide pixel cap in an atomic, so readers on any thread see one value, and
 * checks an image's sides against it, naming the size in any failure.
 */
#include "io/ImageLimits.h"

#include <atomic>

#include "core/Checked.h"

namespace ink {

namespace {
std::atomic<int64_t> g_maxPixels{kDefaultMaxImagePixels};
} // namespace

// A zero or negative cap restores the default instead of refusing every image.
void SetMaxImagePixels(int64_t pixels) { g_maxPixels.store(pixels > 0 ? pixels : kDefaultMaxImagePixels); }
int64_t MaxImagePixels() { return g_maxPixels.load(); }

TCodecResult CheckImageSize(int64_t width, int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0) return {TCodecStatus::BadHeader, "image size " + size};
  const auto pixels = checked_mul(width, height);
  // An empty result means the product overflowed int64, which also counts as too large.
  if (!pixels || *pixels > MaxImagePixels())
    return {TCodecStatus::TooLarge,
            size + " pixels exceeds the limit of " + std::to_string(MaxImagePixels())};
  return {};
}

} // namespace ink
