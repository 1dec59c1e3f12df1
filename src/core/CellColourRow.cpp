#include "core/CellColourRow.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/CellColourRow.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void MapCellColourRowLanes(uint8_t* HWY_RESTRICT bgr, size_t count, const uint32_t* HWY_RESTRICT cellColour) {
  const hn::ScalableTag<int32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8; // as many bytes as 32-bit lanes
  const size_t lanes = hn::Lanes(d32);
  const auto byteMask = hn::Set(d32, 0xFF);
  const auto* table = reinterpret_cast<const int32_t*>(cellColour);
  size_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    uint8_t* p = bgr + 3 * x;
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, p, b, g, r);
    const auto cell = hn::Or(hn::Or(hn::ShiftLeft<10>(hn::ShiftRight<3>(hn::PromoteTo(d32, r))),
                                    hn::ShiftLeft<5>(hn::ShiftRight<3>(hn::PromoteTo(d32, g)))),
                             hn::ShiftRight<3>(hn::PromoteTo(d32, b)));
    const auto c = hn::GatherIndex(d32, table, cell);
    // Each byte of the packed colour is 0..255, so the saturating narrowing keeps it.
    hn::StoreInterleaved3(hn::DemoteTo(d8, hn::And(c, byteMask)), hn::DemoteTo(d8, hn::And(hn::ShiftRight<8>(c), byteMask)),
                          hn::DemoteTo(d8, hn::ShiftRight<16>(c)), d8, p);
  }
  for (; x < count; ++x) {
    uint8_t* p = bgr + 3 * x;
    const uint32_t c = cellColour[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3];
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
  }
}

void CellRowLanes(const uint8_t* HWY_RESTRICT bgr, size_t count, uint16_t* HWY_RESTRICT cells) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8; // as many bytes as 16-bit lanes
  const size_t lanes = hn::Lanes(d16);
  size_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, bgr + 3 * x, b, g, r);
    const auto cell = hn::Or(hn::Or(hn::ShiftLeft<10>(hn::ShiftRight<3>(hn::PromoteTo(d16, r))),
                                    hn::ShiftLeft<5>(hn::ShiftRight<3>(hn::PromoteTo(d16, g)))),
                             hn::ShiftRight<3>(hn::PromoteTo(d16, b)));
    hn::StoreU(cell, d16, cells + x);
  }
  for (; x < count; ++x) {
    const uint8_t* p = bgr + 3 * x;
    cells[x] = static_cast<uint16_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
  }
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(MapCellColourRowLanes);
HWY_EXPORT(CellRowLanes);

void CellRow(const uint8_t* bgr, size_t count, uint16_t* cells) { HWY_DYNAMIC_DISPATCH(CellRowLanes)(bgr, count, cells); }

void MapCellColourRow(uint8_t* bgr, size_t count, const uint32_t* cellColour) {
  HWY_DYNAMIC_DISPATCH(MapCellColourRowLanes)(bgr, count, cellColour);
}

} // namespace ink
#endif
