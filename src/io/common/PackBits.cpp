/*
 * Decodes and encodes PackBits runs: a signed header byte n >= 0 means n + 1 literal bytes, n from
 * -1 to -127 repeats the next byte 1 - n times.
 */
#include "io/common/PackBits.h"

#include <algorithm>
#include <cstring>

namespace ink::io {

TPackBitsResult UnpackBits(std::span<const uint8_t> input, std::span<uint8_t> output) {
  size_t in = 0, done = 0;
  while (done < output.size() && in < input.size()) {
    // A header of -128 is skipped, and a repeat header with no byte after it ends the loop.
    const int n = static_cast<int8_t>(input[in++]);
    if (n >= 0) {
      // Literals are clipped by both the output room and the input left; the result reports output
      // bytes written and input bytes consumed.
      const size_t k =
          std::min<size_t>({static_cast<size_t>(n) + 1, output.size() - done, input.size() - in});
      std::memcpy(output.data() + done, input.data() + in, k);
      done += k;
      in += k;
    } else if (n != -128 && in < input.size()) {
      const size_t k = std::min<size_t>(static_cast<size_t>(1 - n), output.size() - done);
      std::memset(output.data() + done, input[in++], k);
      done += k;
    }
  }
  return {done, in};
}

void PackBits(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  size_t literalStart = 0, i = 0;
  auto flushLiterals = [&](size_t end) {
    while (literalStart < end) {
      const size_t k = std::min<size_t>(128, end - literalStart);
      out.push_back(static_cast<uint8_t>(k - 1));
      out.insert(out.end(), data + literalStart, data + literalStart + k);
      literalStart += k;
    }
  };
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && data[i + run] == data[i]) ++run;
    // Only runs of 4 or more become repeats; shorter runs are left in the pending literal stretch.
    if (run >= 4) {
      flushLiterals(i);
      // Runs are capped at 128, so the header ranges from -3 (4 copies) to -127 (128 copies).
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(data[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiterals(n);
}

} // namespace ink::io
