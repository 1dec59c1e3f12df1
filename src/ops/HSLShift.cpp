// Hue, saturation and lightness shift: TImageProc::HSLvar.

#include "ops/HSLShift.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/Parallel.h"
#include "ops/ColourCacheRow.h"
#include "ops/HSL.h"
#include "ops/ImageProc.h"

namespace ink {

THSLOffsets MakeHSLOffsets(int hue, int saturation, int lightness) {
  return THSLOffsets{hue / 360.0, saturation / 100.0, lightness / 100.0};
}

TRGB ShiftHSL(TRGB c, const THSLOffsets& o) {
  const THSL hsl = RGBToHSL(c.r, c.g, c.b);
  return HSLToRGB(hsl.h + o.dh, hsl.s + o.ds, hsl.l + o.dl);
}

namespace {
// The shifted colour depends on the pixel's colour alone, and pictures (reduced ones most
// of all) repeat their colours; a small direct-mapped cache of results per band spares
// most of the floating-point work without changing any result. Colours already cached are
// looked up a vector at a time.
class TShiftCache {
public:
  explicit TShiftCache(const THSLOffsets& o) : m_offsets(o) { m_keys.fill(kColourCacheEmpty); }

  // Shifts the count pixels at p.
  void ShiftRow(uint8_t* p, size_t count) {
    // After a vector with a colour not cached yet, some pixels go one by one, filling the
    // cache: at least a vector of any target, and more while the vectors keep missing at
    // once (a picture of many colours), so that the look-ups tried in vain stay few.
    constexpr size_t kLeastOneByOne = 16, kMostOneByOne = 1024;
    size_t oneByOne = kLeastOneByOne;
    size_t x = 0;
    while (x < count) {
      const size_t cached = MapCachedColours(p + 3 * x, count - x, m_keys.data(), m_values.data());
      x += cached;
      oneByOne = cached ? kLeastOneByOne : std::min(2 * oneByOne, kMostOneByOne);
      for (const size_t stop = std::min(count, x + oneByOne); x < stop; ++x) {
        uint8_t* q = p + 3 * x;
        const uint32_t c = Get(q[0], q[1], q[2]);
        q[0] = static_cast<uint8_t>(c);
        q[1] = static_cast<uint8_t>(c >> 8);
        q[2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }

private:
  // The shifted colour, packed blue | green << 8 | red << 16.
  uint32_t Get(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16);
    const uint32_t slot = ColourCacheSlot(key);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      const TRGB c = ShiftHSL(TRGB{b, g, r}, m_offsets);
      m_values[slot] = static_cast<uint32_t>(c.b) | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.r) << 16);
    }
    return m_values[slot];
  }

  THSLOffsets m_offsets;
  std::array<uint32_t, kColourCacheSlots> m_keys;
  std::array<uint32_t, kColourCacheSlots> m_values;
};
} // namespace

void HSLShiftArea(TIKBitmap& b, const TRectArea& r, const THSLOffsets& o, const TProgressRec& progress) {
  const int count = r.y2 - r.y1;
  if (b.PixelFormat() != ik24RGB || r.x2 <= r.x1 || count <= 0) return;
  // Rows in bands; the first band reports for the whole range (every row when there is
  // only one band), as the common row loop does.
  auto band = [&](int b0, int b1) {
    auto cache = std::make_unique<TShiftCache>(o);
    for (int i = b0; i < b1; ++i) {
      cache->ShiftRow(b.Scanline(r.y1 + i) + 3 * static_cast<ptrdiff_t>(r.x1), static_cast<size_t>(r.x2 - r.x1));
      if (b0 == 0)
        progress.Report(RowPercent(r.y1 + static_cast<int>(static_cast<long long>(i + 1) * count / b1) - 1, r.y1, r.y2));
    }
  };
  if (b.IsMemoryResident())
    ParallelBands(count, 32, band);
  else
    band(0, count);
  b.SetFull(false);
}

void TImageProc::HSLvar(int hue, int saturation, int lightness) {
  TProcessingScope op(*this, FormatSet({ik24RGB}));
  if (!op) return;
  HSLShiftArea(op.Bitmap(), {op.X1(), op.Y1(), op.X2(), op.Y2()}, MakeHSLOffsets(hue, saturation, lightness),
               MakeProgressRec());
  op.Done();
}

} // namespace ink
