#include "ops/KFillRow.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/KFillRow.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The rule one pixel at a time, for columns x..last.
int64_t KFillPixels(uint8_t* mid, ptrdiff_t width, int x, int last, const TKFillRule& rule) {
  int64_t changes = 0;
  for (; x <= last; ++x)
    if (rule.Candidate(mid[x]) && rule.Fires(rule.Pattern(mid, width, x))) {
      mid[x] = rule.level;
      ++changes;
    }
  return changes;
}

#if HWY_TARGET == HWY_SCALAR
// One lane holds no table: the plain rule.
int64_t KFillRowLanes(uint8_t* mid, ptrdiff_t width, int first, int last, const TKFillRule& rule) {
  return KFillPixels(mid, width, first, last, rule);
}
#else
int64_t KFillRowLanes(uint8_t* mid, ptrdiff_t width, int first, int last, const TKFillRule& rule) {
  const hn::ScalableTag<uint8_t> d;
  const int N = static_cast<int>(hn::Lanes(d));
  const uint8_t* up = mid - width;
  const uint8_t* dn = mid + width;
  const uint8_t level = rule.level;
  // White is v > whiteAbove: D - 1 in a darken pass (D is at least 1), L in a lighten pass.
  const auto whiteAbove = hn::Set(d, static_cast<uint8_t>(rule.darken ? level - 1 : level));
  const auto levels = hn::Set(d, level);
  const auto tableLo = hn::LoadDup128(d, rule.verdicts.data());
  const auto tableHi = hn::LoadDup128(d, rule.verdicts.data() + 16);
  alignas(16) static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const auto bitOf = hn::LoadDup128(d, kBits);
  const auto seven = hn::Set(d, 7), fifteen = hn::Set(d, 15);
  auto white = [&](const uint8_t* p, uint8_t bit) {
    return hn::IfThenElseZero(hn::Gt(hn::LoadU(d, p), whiteAbove), hn::Set(d, bit));
  };
  // The pixels of the N columns from x that fire, among the lanes in reach.
  // The pixels of the N columns from x that fire, among the lanes in reach. Most vectors
  // hold no candidate whose west and east neighbours leave a firing pattern possible (each
  // darkening pattern has one of them black, each lightening pattern one of them white);
  // they are done after that test.
  auto firing = [&](int x, hn::Mask<decltype(d)> inReach) {
    const auto m = hn::LoadU(d, mid + x);
    const auto westWhite = hn::Gt(hn::LoadU(d, mid + x - 1), whiteAbove);
    const auto eastWhite = hn::Gt(hn::LoadU(d, mid + x + 1), whiteAbove);
    const auto candidate = hn::And(inReach, rule.darken ? hn::AndNot(hn::And(westWhite, eastWhite), hn::Gt(m, levels))
                                                        : hn::And(hn::Or(westWhite, eastWhite), hn::Lt(m, levels)));
    if (hn::AllFalse(d, candidate)) return candidate;
    const auto p = hn::Or(hn::Or(hn::Or(white(up + x, 1), white(up + x + 1, 2)), hn::Or(white(mid + x + 1, 4), white(dn + x + 1, 8))),
                          hn::Or(hn::Or(white(dn + x, 16), white(dn + x - 1, 32)), hn::Or(white(mid + x - 1, 64), white(up + x - 1, 128))));
    // Byte p div 8 of the 32-byte table, then bit p mod 8 of it.
    const auto index = hn::ShiftRight<3>(p);
    const auto low = hn::And(index, fifteen);
    const auto verdictByte = hn::IfThenElse(hn::Gt(index, fifteen), hn::TableLookupBytes(tableHi, low),
                                            hn::TableLookupBytes(tableLo, low));
    const auto fires = hn::TestBit(verdictByte, hn::TableLookupBytes(bitOf, hn::And(p, seven)));
    return hn::And(candidate, fires);
  };
  int64_t changes = 0;
  auto apply = [&](int x, hn::Mask<decltype(d)> fire) {
    if (hn::AllFalse(d, fire)) return;
    changes += static_cast<int64_t>(hn::CountTrue(d, fire));
    hn::StoreU(hn::IfThenElse(fire, levels, hn::LoadU(d, mid + x)), d, mid + x);
  };
  int x = first;
  const auto all = hn::FirstN(d, static_cast<size_t>(N));
  for (; x + N <= last + 1; x += N) apply(x, firing(x, all));
  if (x > last) return changes;
  // The rest: one more vector ending at the last column when the row is wide enough (its
  // lanes before x were done above), else one pixel at a time.
  const int start = last + 1 - N;
  if (start >= 1) {
    const auto done = hn::FirstN(d, static_cast<size_t>(x - start));
    apply(start, firing(start, hn::Not(done)));
    return changes;
  }
  return changes + KFillPixels(mid, width, x, last, rule);
}
#endif

void MarkAboveLevelLanes(const uint8_t* HWY_RESTRICT row, size_t n, uint8_t level, uint8_t* HWY_RESTRICT bits) {
  size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<uint8_t> d;
  const size_t N = hn::Lanes(d); // a multiple of 8: each vector fills whole bytes
  const auto levels = hn::Set(d, level);
  for (; i + N <= n; i += N) hn::StoreMaskBits(d, hn::Gt(hn::LoadU(d, row + i), levels), bits + i / 8);
#endif
  for (; i < n; ++i) {
    const uint8_t bit = static_cast<uint8_t>((row[i] > level ? 1u : 0u) << (i % 8));
    bits[i / 8] = i % 8 ? static_cast<uint8_t>(bits[i / 8] | bit) : bit;
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

TKFillRule::TKFillRule(const std::array<bool, 256>& table, bool darkenPass, uint8_t passLevel)
    : darken(darkenPass), level(passLevel) {
  for (unsigned p = 0; p < 256; ++p)
    if (table[p]) verdicts[p >> 3] = static_cast<uint8_t>(verdicts[p >> 3] | (1u << (p & 7)));
}

HWY_EXPORT(KFillRowLanes);
HWY_EXPORT(MarkAboveLevelLanes);

void MarkAboveLevel(const uint8_t* row, size_t n, uint8_t level, uint8_t* bits) {
  HWY_DYNAMIC_DISPATCH(MarkAboveLevelLanes)(row, n, level, bits);
}

int64_t KFillRowInPlace(uint8_t* mid, ptrdiff_t width, int first, int last, const TKFillRule& rule) {
  return HWY_DYNAMIC_DISPATCH(KFillRowLanes)(mid, width, first, last, rule);
}

} // namespace ink
#endif
