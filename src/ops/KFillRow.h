#pragma once
// One row of a k-fill pass of RemoveNoise, vectorised for the processor it runs on.
//
// The test of every pixel is independent of the others in a pass (a changed pixel still
// reads as it did to its neighbours), so a vector of pixels is tested at once: the ring
// pattern is built lane by lane, and the verdict for it is looked up in a 256-bit table.
// Every target changes exactly the pixels the plain rule changes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ink {

// The rule of one pass: which ring patterns fire, which kind of pass, and its level (D for a
// darken pass, L for a lighten pass).
struct TKFillRule {
  std::array<uint8_t, 32> verdicts{}; // bit p mod 8 of byte p div 8: pattern p fires
  bool darken = true;
  uint8_t level = 1;

  TKFillRule(const std::array<bool, 256>& table, bool darkenPass, uint8_t passLevel);
  bool Fires(unsigned pattern) const { return (verdicts[pattern >> 3] >> (pattern & 7)) & 1; }
  // In a darken pass a ring pixel is white when it is >= D, in a lighten pass when > L.
  bool White(uint8_t v) const { return darken ? v >= level : v > level; }
  // Darken tests pixels above D, lighten pixels below L.
  bool Candidate(uint8_t v) const { return darken ? v > level : v < level; }
  // The ring pattern of the pixel at mid[x] (bit 0 north, clockwise).
  unsigned Pattern(const uint8_t* mid, ptrdiff_t width, int x) const {
    const uint8_t* up = mid - width;
    const uint8_t* dn = mid + width;
    return unsigned{White(up[x])} | unsigned{White(up[x + 1])} << 1 | unsigned{White(mid[x + 1])} << 2 |
           unsigned{White(dn[x + 1])} << 3 | unsigned{White(dn[x])} << 4 | unsigned{White(dn[x - 1])} << 5 |
           unsigned{White(mid[x - 1])} << 6 | unsigned{White(up[x - 1])} << 7;
  }
};

// Tests the columns first..last (1 <= first, last <= width - 2) of the grid row mid, whose
// neighbour rows lie width bytes before and after it, and sets every pixel that fires to the
// rule's level. Returns the number of pixels changed.
int64_t KFillRowInPlace(uint8_t* mid, ptrdiff_t width, int first, int last, const TKFillRule& rule);

// Bit i of bits (bytes in order, least significant bit first) is set when row[i] > level,
// for i < n; the other bits of the last byte are cleared. bits holds (n + 7) / 8 bytes.
void MarkAboveLevel(const uint8_t* row, size_t n, uint8_t level, uint8_t* bits);

} // namespace ink
