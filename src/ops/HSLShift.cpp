// Hue, saturation and lightness shift: TImageProc::HSLvar.

#include "ops/HSLShift.h"

#include <array>
#include <memory>

#include "core/Parallel.h"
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
// most of the floating-point work without changing any result.
class TShiftCache {
public:
  explicit TShiftCache(const THSLOffsets& o) : m_offsets(o) { m_keys.fill(kEmpty); }
  TRGB Get(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16);
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      m_values[slot] = ShiftHSL(TRGB{b, g, r}, m_offsets);
    }
    return m_values[slot];
  }

private:
  static constexpr int kBits = 12;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu; // no colour has this key
  THSLOffsets m_offsets;
  std::array<uint32_t, 1u << kBits> m_keys;
  std::array<TRGB, 1u << kBits> m_values;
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
      uint8_t* p = b.Scanline(r.y1 + i) + 3 * static_cast<ptrdiff_t>(r.x1);
      for (int x = r.x1; x < r.x2; ++x, p += 3) {
        const TRGB c = cache->Get(p[0], p[1], p[2]);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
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
