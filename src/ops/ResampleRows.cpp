// Row reading, row writing and exact division shared by the scaling paths.

#include <cstring>

#include "ops/ResamplePaths.h"

namespace ink {

TChannelSource::TChannelSource(const TIKBitmap& b)
    : m_b(b), m_channels(b.PixelFormat() == ik24RGB ? 3 : 1) {}

const uint8_t* TChannelSource::Row(int y, uint8_t* scratch) const {
  const uint8_t* row = m_b.Scanline(y);
  if (m_b.PixelFormat() != ik1g) return row;
  const int w = m_b.Width();
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const unsigned v = row[x >> 3];
    for (int k = 0; k < 8; ++k) scratch[x + k] = (v >> (7 - k)) & 1u ? 255 : 0;
  }
  for (; x < w; ++x) scratch[x] = GetBit(row, x) ? 255 : 0;
  return scratch;
}

void StoreChannelRow(const uint8_t* values, int channels, const TIKBitmap& dst, uint8_t* row) {
  const int w = dst.Width();
  size_t used = 0;
  switch (dst.PixelFormat()) {
  case ik24RGB:
    if (channels == 3) {
      std::memcpy(row, values, static_cast<size_t>(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = values[x];
    }
    used = static_cast<size_t>(w) * 3;
    break;
  case ik8g:
    std::memcpy(row, values, static_cast<size_t>(w));
    used = static_cast<size_t>(w);
    break;
  case ik1g:
    used = static_cast<size_t>((w + 7) / 8);
    std::memset(row, 0, used);
    for (int x = 0; x < w; ++x)
      if (values[x] >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    break;
  default: return;
  }
  if (used < static_cast<size_t>(dst.RowLen())) std::memset(row + used, 0, static_cast<size_t>(dst.RowLen()) - used);
}

// With m = ceil(2^40 / d) and e = m d - 2^40 < d, n m / 2^40 = n / d + n e / (d 2^40); for
// 0 < n < 256 d and d <= 2^16, n e < 256 d^2 <= 2^40, so the excess stays below 1 / d and
// the floor is exact.
TClampedDivider::TClampedDivider(int d) : m_d(d == 0 ? 256 : d) {
  if (m_d >= 1 && m_d <= 65536) {
    m_fast = true;
    m_limit = 256 * m_d;
    m_multiplier = ((uint64_t{1} << 40) + static_cast<uint64_t>(m_d) - 1) / static_cast<uint64_t>(m_d);
  }
}

} // namespace ink
