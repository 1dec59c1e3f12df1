/*
 * Decodes and encodes single PackBits rows. The decoder clears the row, writes only what fits and
 * keeps counting output past the end, so an over-long code is clipped rather than refused. The
 * encoder scans greedily for runs of at least four equal bytes and packs everything between them
 * into literals.
 */
#include "io/psd/PsdPackBits.h"

#include <algorithm>
#include <cstring>

namespace ink::psd {

bool UnpackBitsRow(std::span<const uint8_t> coded, std::span<uint8_t> row) {
  std::fill(row.begin(), row.end(), uint8_t{0});
  size_t in = 0, out = 0;
  while (in < coded.size()) {
    const auto n = static_cast<int8_t>(coded[in++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      const size_t have = std::min(count, coded.size() - in);
      // Literal bytes past the row's end are skipped, but in and out still advance so that later
      // headers stay in step.
      const size_t fit = out < row.size() ? std::min(have, row.size() - out) : 0;
      if (fit > 0) std::memcpy(row.data() + out, coded.data() + in, fit);
      in += have;
      out += have;
      // A literal cut short by the end of the code keeps the bytes it has, then reports failure.
      if (have < count) return false;
    } else {
      // The count is taken as an unsigned byte, so -128 gives 129 copies.
      const size_t count = static_cast<size_t>(1 - n);
      // A repeat header as the last byte has no value byte to repeat.
      if (in >= coded.size()) return false;
      const uint8_t v = coded[in++];
      if (out < row.size()) std::fill_n(row.data() + out, std::min(count, row.size() - out), v);
      out += count;
    }
  }
  return true;
}

namespace {

void EmitLiteral(std::span<const uint8_t> row, size_t from, size_t to, std::vector<uint8_t>& out) {
  if (to == from) return;
  out.push_back(static_cast<uint8_t>(to - from - 1));
  out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(from), row.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  // Runs shorter than kMinRun stay in literals; for example, "AAAB" becomes one 4-byte literal.
  constexpr size_t kMaxLiteral = 128, kMaxRun = 128, kMinRun = 4;
  const size_t n = row.size();
  size_t p = 0, s = 0;
  while (p < n) {
    size_t i = 1;
    while (p + i < n && i < kMaxRun && row[p + i] == row[p]) ++i;
    if (i < kMinRun) {
      // Flushes a full 128-byte literal before it could grow past the 7-bit header.
      if (p - s == kMaxLiteral) {
        EmitLiteral(row, s, p, out);
        s = p;
      } else {
        ++p;
      }
    } else {
      EmitLiteral(row, s, p, out);
      // The header is 1 - i, so a run of 5 is stored as -4 (0xFC), and the decoder's 1 - n gives
      // back 5.
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(i)));
      out.push_back(row[p]);
      p += i;
      s = p;
    }
  }
  // Flushes the pending literal; an empty row appends nothing.
  EmitLiteral(row, s, n, out);
}

} // namespace ink::psd
