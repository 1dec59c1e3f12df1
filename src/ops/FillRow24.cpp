#include "ops/FillRow24.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/FillRow24.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void FillRow24Lanes(uint8_t* HWY_RESTRICT bgr, size_t count, uint8_t blue, uint8_t green, uint8_t red) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  const auto b = hn::Set(d, blue), g = hn::Set(d, green), r = hn::Set(d, red);
  size_t x = 0;
  for (; x + lanes <= count; x += lanes) hn::StoreInterleaved3(b, g, r, d, bgr + 3 * x);
  for (; x < count; ++x) {
    bgr[3 * x] = blue;
    bgr[3 * x + 1] = green;
    bgr[3 * x + 2] = red;
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(FillRow24Lanes);

void FillRow24(uint8_t* bgr, size_t count, uint8_t blue, uint8_t green, uint8_t red) {
  HWY_DYNAMIC_DISPATCH(FillRow24Lanes)(bgr, count, blue, green, red);
}

} // namespace ink
#endif
