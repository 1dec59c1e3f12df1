#pragma once
// Limits every reader applies before it allocates an image.

#include <cstdint>
#include <string>

#include "io/CodecStatus.h"

namespace ink {

// Largest image a reader accepts, in pixels (width x height). Process-wide; default 400
// megapixels. Set it once at start-up, or lower it in fuzzers and tests.
inline constexpr int64_t kDefaultMaxImagePixels = 400'000'000;
void SetMaxImagePixels(int64_t pixels);
int64_t MaxImagePixels();

// Ok when width and height are positive and their product is within the cap; otherwise
// TooLarge (or BadHeader for non-positive sides) with a detail naming the size.
TCodecResult CheckImageSize(int64_t width, int64_t height);

} // namespace ink
