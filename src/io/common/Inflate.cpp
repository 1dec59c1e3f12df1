/*
 * Inflates a whole zlib stream into a caller-sized buffer with one inflate call using Z_FINISH.
 */
#include "io/common/Inflate.h"

#include <zlib.h>

#include <limits>

namespace ink::io {

bool InflateExactly(std::span<const uint8_t> in, std::span<uint8_t> out) {
  // zlib counts lengths in uInt, so longer spans are refused rather than truncated.
  constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();
  if (in.size() > kMaxChunk || out.size() > kMaxChunk) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  const bool filled = z.avail_out == 0;
  inflateEnd(&z);
  // Success requires a full out; Z_OK or Z_BUF_ERROR with out full means the stream went on past
  // it, which is accepted.
  return filled && (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR);
}

} // namespace ink::io
