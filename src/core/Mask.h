#pragma once
// Selection mask of a view: 1 or 8 bits per pixel with a bounding box. Views of this system
// never select, so the mask stays empty; the processing frame still honours it.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ink {

class TIKMask {
public:
  TIKMask() = default;
  // Allocates an all-clear mask; bitsPerPixel is 1 or 8.
  void Allocate(int width, int height, int bitsPerPixel);
  void Clear();
  bool IsEmpty() const { return X1 == INT_MAX; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bpp; }
  // Selection strength at (x, y): 0/1 for 1-bit masks, 0..255 for 8-bit masks.
  int GetPixel(int x, int y) const;
  // Sets a pixel and grows the bounding box when the value is not 0.
  void SetPixel(int x, int y, int value);
  uint8_t* Row(int y) { return m_bits.data() + static_cast<size_t>(y) * m_rowLen; }
  const uint8_t* Row(int y) const { return m_bits.data() + static_cast<size_t>(y) * m_rowLen; }

  // Bounding box of the selected pixels, inclusive; X1 = INT_MAX when empty.
  int X1 = INT_MAX, Y1 = INT_MAX, X2 = 0, Y2 = 0;

private:
  int m_width = 0, m_height = 0, m_bpp = 1;
  size_t m_rowLen = 0;
  std::vector<uint8_t> m_bits;
};

} // namespace ink
