#include "layers/MixRows.h"

#include <algorithm>

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "layers/MixRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// d[i] mixed towards blend(s[i], d[i]) with weight a[i]. (256 - a) d + a r is at most
// 256 * 255, so the sum fits 16 bits and the result 8.
template <class Blend, class BlendLane>
HWY_INLINE void MixWith(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes, Blend blend, BlendLane blendLane) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8; // as many bytes as 16-bit lanes
  const hn::RebindToSigned<decltype(d16)> di16;
  const size_t lanes = hn::Lanes(d16);
  const auto full = hn::Set(d16, 256);
  size_t i = 0;
  for (; i + lanes <= bytes; i += lanes) {
    const auto dv = hn::LoadU(d8, d + i);
    const auto r = hn::PromoteTo(d16, blend(hn::LoadU(d8, s + i), dv));
    const auto w = hn::PromoteTo(d16, hn::LoadU(d8, a + i));
    const auto sum = hn::Add(hn::Mul(hn::Sub(full, w), hn::PromoteTo(d16, dv)), hn::Mul(w, r));
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRight<8>(sum))), d8, d + i);
  }
  for (; i < bytes; ++i) {
    const unsigned w = a[i];
    d[i] = static_cast<uint8_t>(((256 - w) * d[i] + w * blendLane(s[i], d[i])) >> 8);
  }
}

void MixBytesLanes(uint8_t* d, const uint8_t* r, const uint8_t* a, size_t bytes) {
  MixWith(r, d, a, bytes, [](auto s, auto) { return s; }, [](unsigned s, unsigned) { return s; });
}

void MinMixBytesLanes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes) {
  MixWith(s, d, a, bytes, [](auto x, auto y) { return hn::Min(x, y); }, [](unsigned x, unsigned y) { return std::min(x, y); });
}

void MaxMixBytesLanes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes) {
  MixWith(s, d, a, bytes, [](auto x, auto y) { return hn::Max(x, y); }, [](unsigned x, unsigned y) { return std::max(x, y); });
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(MixBytesLanes);
HWY_EXPORT(MinMixBytesLanes);
HWY_EXPORT(MaxMixBytesLanes);

void MixBytes(uint8_t* d, const uint8_t* r, const uint8_t* a, size_t bytes) {
  HWY_DYNAMIC_DISPATCH(MixBytesLanes)(d, r, a, bytes);
}

void MinMixBytes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes) {
  HWY_DYNAMIC_DISPATCH(MinMixBytesLanes)(s, d, a, bytes);
}

void MaxMixBytes(const uint8_t* s, uint8_t* d, const uint8_t* a, size_t bytes) {
  HWY_DYNAMIC_DISPATCH(MaxMixBytesLanes)(s, d, a, bytes);
}

} // namespace ink
#endif
