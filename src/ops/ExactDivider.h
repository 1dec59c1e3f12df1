#pragma once
// Division of 32-bit sums by a divisor fixed for many pixels (a window's position count),
// by one multiplication instead of a division per pixel.

#include <cstdint>

namespace ink {

// Exact floor(s / n) for every s < 2^32 and 1 <= n < 2^32. With m = ceil(2^64 / n), s m / 2^64
// exceeds s / n by less than 2^-32, which is less than 1/n: too little to reach the next
// integer, so the integer part is exact.
class TExactDivider {
public:
  explicit TExactDivider(uint64_t n) : m_n(n) {
    if (n >= 2) m_magic = static_cast<uint64_t>(((static_cast<U128>(1) << 64) + n - 1) / n);
  }
  uint32_t Divide(uint32_t s) const {
    if (m_n < 2) return s;
    return static_cast<uint32_t>((static_cast<U128>(s) * m_magic) >> 64);
  }

private:
  __extension__ typedef unsigned __int128 U128;
  uint64_t m_n;
  uint64_t m_magic = 0;
};

} // namespace ink
