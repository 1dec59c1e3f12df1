#include "ops/SplitPlanes.h"

#include <algorithm>

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/SplitPlanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SplitPlanesLanes(const uint8_t* HWY_RESTRICT row, int width, int channels, int16_t* HWY_RESTRICT planes,
                      size_t planeLen) {
  const hn::ScalableTag<int16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8; // as many bytes as 16-bit lanes
  const size_t lanes = hn::Lanes(d16);
  const size_t w = static_cast<size_t>(width);
  size_t x = 0;
  if (channels == 3) {
    int16_t* const blue = planes;
    int16_t* const green = planes + planeLen;
    int16_t* const red = planes + 2 * planeLen;
    for (; x + lanes <= w; x += lanes) {
      hn::Vec<decltype(d8)> b, g, r;
      hn::LoadInterleaved3(d8, row + 3 * x, b, g, r);
      hn::StoreU(hn::PromoteTo(d16, b), d16, blue + x);
      hn::StoreU(hn::PromoteTo(d16, g), d16, green + x);
      hn::StoreU(hn::PromoteTo(d16, r), d16, red + x);
    }
  } else if (channels == 1) {
    for (; x + lanes <= w; x += lanes) hn::StoreU(hn::PromoteTo(d16, hn::LoadU(d8, row + x)), d16, planes + x);
  }
  for (int c = 0; c < channels; ++c) {
    int16_t* plane = planes + planeLen * static_cast<size_t>(c);
    for (size_t i = x; i < w; ++i) plane[i] = row[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    std::fill(plane + w, plane + planeLen, int16_t{0});
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(SplitPlanesLanes);

void SplitPlanes(const uint8_t* row, int width, int channels, int16_t* planes, size_t planeLen) {
  HWY_DYNAMIC_DISPATCH(SplitPlanesLanes)(row, width, channels, planes, planeLen);
}

} // namespace ink
#endif
