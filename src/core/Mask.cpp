/*
 * Stores mask bits row by row, most significant bit first in 1-bit masks, and widens an inclusive
 * bounding box each time a pixel is set to a non-zero value.
 */
#include "core/Mask.h"

#include <algorithm>

namespace ink {

void TIKMask::Allocate(int width, int height, int bitsPerPixel) {
  m_width = std::max(0, width);
  m_height = std::max(0, height);
  m_bpp = bitsPerPixel == 8 ? 8 : 1;
  m_rowLen = m_bpp == 8 ? static_cast<size_t>(m_width) : (static_cast<size_t>(m_width) + 7) / 8;
  m_bits.assign(m_rowLen * static_cast<size_t>(m_height), 0);
  // Resets the box to empty, which IsEmpty detects by X1 == INT_MAX.
  X1 = Y1 = INT_MAX;
  X2 = Y2 = 0;
}

void TIKMask::Clear() { Allocate(m_width, m_height, m_bpp); }

int TIKMask::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  const uint8_t* r = Row(y);
  return m_bpp == 8 ? r[x] : (r[x >> 3] >> (7 - (x & 7))) & 1;
}

void TIKMask::SetPixel(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint8_t* r = Row(y);
  if (m_bpp == 8) {
    r[x] = static_cast<uint8_t>(value);
  } else if (value) {
    r[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else {
    r[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  // Setting a pixel to 0 never shrinks the box, so the box can stay wider than the pixels still
  // selected.
  if (value) {
    X1 = std::min(X1, x);
    Y1 = std::min(Y1, y);
    X2 = std::max(X2, x);
    Y2 = std::max(Y2, y);
  }
}

} // namespace ink
