#include "ops/ColourCacheRow.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/ColourCacheRow.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t MapCachedColoursLanes(uint8_t* HWY_RESTRICT bgr, size_t count, const uint32_t* HWY_RESTRICT keys,
                             const uint32_t* HWY_RESTRICT values) {
  const hn::ScalableTag<uint32_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const hn::Rebind<uint8_t, decltype(du)> d8; // as many bytes as 32-bit lanes
  const size_t lanes = hn::Lanes(du);
  const auto golden = hn::Set(du, 2654435761u);
  const auto byteMask = hn::Set(di, 0xFF);
  const auto* keyTable = reinterpret_cast<const int32_t*>(keys);
  const auto* valueTable = reinterpret_cast<const int32_t*>(values);
  size_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    uint8_t* p = bgr + 3 * x;
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, p, b, g, r);
    const auto key = hn::Or(hn::Or(hn::PromoteTo(du, b), hn::ShiftLeft<8>(hn::PromoteTo(du, g))),
                            hn::ShiftLeft<16>(hn::PromoteTo(du, r)));
    const auto slot = hn::BitCast(di, hn::ShiftRight<32 - kColourCacheBits>(hn::Mul(key, golden)));
    const auto held = hn::GatherIndex(di, keyTable, slot);
    if (!hn::AllTrue(di, hn::Eq(held, hn::BitCast(di, key)))) break;
    const auto c = hn::GatherIndex(di, valueTable, slot);
    // Each byte of the packed result is 0..255, so the saturating narrowing keeps it.
    hn::StoreInterleaved3(hn::DemoteTo(d8, hn::And(c, byteMask)), hn::DemoteTo(d8, hn::And(hn::ShiftRight<8>(c), byteMask)),
                          hn::DemoteTo(d8, hn::ShiftRight<16>(c)), d8, p);
  }
  return x;
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(MapCachedColoursLanes);

size_t MapCachedColours(uint8_t* bgr, size_t count, const uint32_t* keys, const uint32_t* values) {
  return HWY_DYNAMIC_DISPATCH(MapCachedColoursLanes)(bgr, count, keys, values);
}

} // namespace ink
#endif
