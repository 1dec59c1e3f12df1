#include "ops/SharpenRow.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/SharpenRow.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SharpenDiagonalBytesLanes(const uint8_t* HWY_RESTRICT up, const uint8_t* HWY_RESTRICT mid,
                               const uint8_t* HWY_RESTRICT dn, size_t count, const uint8_t* HWY_RESTRICT lut,
                               uint8_t* HWY_RESTRICT out) {
  const hn::ScalableTag<int32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8; // as many bytes as 32-bit lanes
  const size_t lanes = hn::Lanes(d32);
  const auto byteMask = hn::Set(d32, 0xFF);
  // Four bytes from each table entry on; the first is the entry (little-endian lanes).
  const auto* table = reinterpret_cast<const int32_t*>(lut);
  auto wide = [&](const uint8_t* p) { return hn::PromoteTo(d32, hn::LoadU(d8, p)); };
  size_t k = 0;
  for (; k + lanes <= count; k += lanes) {
    const auto sum = hn::Add(hn::Add(wide(up + k - 3), wide(up + k + 3)), hn::Add(wide(dn + k - 3), wide(dn + k + 3)));
    const auto index = hn::Or(hn::ShiftLeft<8>(wide(mid + k)), hn::ShiftRight<2>(sum));
    const auto v = hn::And(hn::GatherOffset(d32, table, index), byteMask);
    hn::StoreU(hn::DemoteTo(d8, v), d8, out + k);
  }
  for (; k < count; ++k) {
    const int sum = up[k - 3] + up[k + 3] + dn[k - 3] + dn[k + 3];
    out[k] = lut[mid[k] * 256 + (sum >> 2)];
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(SharpenDiagonalBytesLanes);

void SharpenDiagonalBytes(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t count, const uint8_t* lut,
                          uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(SharpenDiagonalBytesLanes)(up, mid, dn, count, lut, out);
}

} // namespace ink
#endif
