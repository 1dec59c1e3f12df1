#pragma once
// The inner columns of a sharpen row with the four diagonal neighbours, vectorised for the
// processor it runs on (table reads by gathers where the target has them). Every target
// writes exactly the table's bytes.

#include <cstddef>
#include <cstdint>

namespace ink {

// Readable bytes the sharpen table must have after its 65 536 entries: a gather reads four
// bytes at each entry.
inline constexpr size_t kSharpenTableSlack = 3;

// out[k] = lut[mid[k] * 256 + ((up[k - 3] + up[k + 3] + dn[k - 3] + dn[k + 3]) >> 2)] for
// k < count: each byte of a colour row against the mean of the same channel of its four
// diagonal neighbours. The bytes up[-3 .. count + 2] and dn[-3 .. count + 2] must exist.
void SharpenDiagonalBytes(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t count, const uint8_t* lut,
                          uint8_t* out);

} // namespace ink
