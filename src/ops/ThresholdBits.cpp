#include "ops/ThresholdBits.h"

#include "core/Types.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/ThresholdBits.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef INK_OPS_THRESHOLD_BITS_ONCE
#define INK_OPS_THRESHOLD_BITS_ONCE
namespace ink {
namespace {
// Each byte with its bits in the opposite order: masks come least significant bit first,
// pixels go most significant bit first.
constexpr uint8_t ReversedByte(unsigned v) {
  unsigned r = 0;
  for (unsigned k = 0; k < 8; ++k) r |= ((v >> k) & 1u) << (7 - k);
  return static_cast<uint8_t>(r);
}
struct TReversedBits {
  uint8_t byte[256];
  constexpr TReversedBits() : byte() {
    for (unsigned v = 0; v < 256; ++v) byte[v] = ReversedByte(v);
  }
};
constexpr TReversedBits kReversed;
} // namespace
} // namespace ink
#endif

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ThresholdBytesLanes(const uint8_t* HWY_RESTRICT bgr, size_t bytes, int limit, uint8_t* HWY_RESTRICT d) {
  size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8; // as many bytes as 16-bit lanes
  const size_t lanes = hn::Lanes(d16);         // a multiple of 8: whole output bytes
  const auto weightR = hn::Set(d16, kGreyWeightR), weightG = hn::Set(d16, kGreyWeightG);
  const auto weightB = hn::Set(d16, kGreyWeightB);
  // The sums stay below 25 501, so they and the comparison fit 16 bits.
  const auto below = hn::Set(d16, static_cast<uint16_t>(limit - 1));
  for (; 8 * i + lanes <= 8 * bytes; i += lanes / 8) {
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, bgr + 24 * i, b, g, r);
    const auto sum = hn::Add(hn::Add(hn::Mul(hn::PromoteTo(d16, r), weightR), hn::Mul(hn::PromoteTo(d16, g), weightG)),
                             hn::Mul(hn::PromoteTo(d16, b), weightB));
    hn::StoreMaskBits(d16, hn::Gt(sum, below), d + i);
    for (size_t k = 0; k < lanes / 8; ++k) d[i + k] = kReversed.byte[d[i + k]];
  }
#endif
  for (; i < bytes; ++i) {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) {
      const uint8_t* p = bgr + 24 * i + 3 * k;
      v = (v << 1) | static_cast<unsigned>(kGreyWeightR * p[2] + kGreyWeightG * p[1] + kGreyWeightB * p[0] >= limit);
    }
    d[i] = static_cast<uint8_t>(v);
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(ThresholdBytesLanes);

void ThresholdBytes(const uint8_t* bgr, size_t bytes, int limit, uint8_t* d) {
  HWY_DYNAMIC_DISPATCH(ThresholdBytesLanes)(bgr, bytes, limit, d);
}

} // namespace ink
#endif
