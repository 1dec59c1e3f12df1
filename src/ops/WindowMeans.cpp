#include "ops/WindowMeans.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/WindowMeans.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The quotient is estimated in single precision, which is off by less than one (the sum is
// exact in a float, the product within a few units in the last place of at most 255), and
// then corrected by one either way with exact integer products.
void WindowMeansLanes(const uint32_t* HWY_RESTRICT pre, size_t span, size_t count, uint32_t divisor,
                      uint8_t* HWY_RESTRICT stat) {
  const hn::ScalableTag<uint32_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const hn::RebindToFloat<decltype(du)> df;
  const hn::Rebind<uint8_t, decltype(du)> d8;
  const size_t lanes = hn::Lanes(du);
  const auto n = hn::Set(di, static_cast<int32_t>(divisor));
  const auto reciprocal = hn::Set(df, 1.0f / static_cast<float>(divisor));
  const auto one = hn::Set(di, 1);
  size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    const auto sum = hn::BitCast(di, hn::Sub(hn::LoadU(du, pre + i + span), hn::LoadU(du, pre + i)));
    const auto estimate = hn::ConvertTo(di, hn::Mul(hn::ConvertTo(df, sum), reciprocal));
    const auto low = hn::Mul(estimate, n); // estimate * divisor <= sum < low + divisor when exact
    auto q = hn::IfThenElse(hn::Lt(sum, low), hn::Sub(estimate, one), estimate);
    q = hn::IfThenElse(hn::Lt(hn::Sub(hn::Add(low, n), one), sum), hn::Add(estimate, one), q);
    hn::StoreU(hn::DemoteTo(d8, q), d8, stat + i);
  }
  for (; i < count; ++i) stat[i] = static_cast<uint8_t>((pre[i + span] - pre[i]) / divisor);
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(WindowMeansLanes);

void WindowMeans(const uint32_t* pre, size_t span, size_t count, uint32_t divisor, uint8_t* stat) {
  HWY_DYNAMIC_DISPATCH(WindowMeansLanes)(pre, span, count, divisor, stat);
}

} // namespace ink
#endif
