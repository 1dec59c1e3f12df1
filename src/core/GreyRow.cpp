#include "core/GreyRow.h"

#include "core/Types.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/GreyRow.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void GreyRow24Lanes(const uint8_t* HWY_RESTRICT bgr, uint8_t* HWY_RESTRICT grey, size_t count) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8; // as many bytes as 16-bit lanes
  const hn::RebindToSigned<decltype(d16)> di16;
  const size_t lanes = hn::Lanes(d16);
  const auto weightR = hn::Set(d16, kGreyWeightR), weightG = hn::Set(d16, kGreyWeightG);
  const auto weightB = hn::Set(d16, kGreyWeightB);
  // sum / 100 == (sum * 5243) >> 19 for every sum below 43 690; ours stay below 25 501.
  const auto reciprocal = hn::Set(d16, 5243);
  size_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, bgr + 3 * x, b, g, r);
    const auto sum = hn::Add(hn::Add(hn::Mul(hn::PromoteTo(d16, r), weightR), hn::Mul(hn::PromoteTo(d16, g), weightG)),
                             hn::Mul(hn::PromoteTo(d16, b), weightB));
    const auto level = hn::ShiftRight<3>(hn::MulHigh(sum, reciprocal));
    // Levels are at most 255, so the signed view narrows them unchanged.
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, level)), d8, grey + x);
  }
  for (; x < count; ++x) grey[x] = GreyLevel(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(GreyRow24Lanes);

void GreyRow24(const uint8_t* bgr, uint8_t* grey, size_t count) {
  HWY_DYNAMIC_DISPATCH(GreyRow24Lanes)(bgr, grey, count);
}

} // namespace ink
#endif
