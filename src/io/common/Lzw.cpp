#include "io/common/Lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ink::io {

namespace {

int ClampedMinCodeSize(int m) { return std::clamp(m, 2, kLzwMaxBits - 1); }

// Codes of a given width from packed bytes, in either bit order.
class TCodeReader {
public:
  TCodeReader(std::span<const uint8_t> in, TLzwBitOrder order) : m_in(in), m_msb(order == TLzwBitOrder::MsbFirst) {}

  // False when fewer than width bits are left.
  bool Next(int width, int& code) {
    while (m_count < width) {
      if (m_pos == m_in.size()) return false;
      if (m_msb)
        m_buffer = (m_buffer << 8) | m_in[m_pos++];
      else
        m_buffer |= static_cast<uint32_t>(m_in[m_pos++]) << m_count;
      m_count += 8;
    }
    const uint32_t mask = (1u << width) - 1;
    if (m_msb) {
      code = static_cast<int>((m_buffer >> (m_count - width)) & mask);
      m_count -= width;
      m_buffer &= (1u << m_count) - 1;
    } else {
      code = static_cast<int>(m_buffer & mask);
      m_buffer >>= width;
      m_count -= width;
    }
    return true;
  }
  size_t BytesLeft() const { return m_in.size() - m_pos; }

private:
  std::span<const uint8_t> m_in;
  bool m_msb;
  size_t m_pos = 0;
  uint32_t m_buffer = 0;
  int m_count = 0;
};

// The decoder's output: a window of `output` onto the stream of decoded bytes. Bytes past
// its end are counted, not written.
class TStringWriter {
public:
  explicit TStringWriter(std::span<uint8_t> out) : m_out(out) {}
  size_t Position() const { return m_pos; }

  void Literal(int value) {
    if (m_pos < m_out.size()) m_out[m_pos] = static_cast<uint8_t>(value);
    ++m_pos;
  }
  // Copies length bytes written earlier at from. The source ends at or before the current
  // position, except for a string that repeats its own first byte (from + length =
  // position + 1), whose last byte is the first byte of the source.
  void Copy(size_t from, size_t length) {
    if (m_pos < m_out.size()) {
      const size_t room = m_out.size() - m_pos;
      const size_t n = std::min(length, room);
      const size_t plain = std::min(n, m_pos - from);
      std::memcpy(m_out.data() + m_pos, m_out.data() + from, plain);
      if (n > plain) m_out[m_pos + plain] = m_out[from];
    }
    m_pos += length;
  }
  size_t Written() const { return std::min(m_pos, m_out.size()); }

private:
  std::span<uint8_t> m_out;
  size_t m_pos = 0;
};

} // namespace

TLzwDecodeResult LzwDecode(std::span<const uint8_t> input, std::span<uint8_t> output, const TLzwOptions& options) {
  const int m = ClampedMinCodeSize(options.MinCodeSize);
  const int clearCode = 1 << m, endCode = clearCode + 1, firstFree = clearCode + 2;
  const int early = options.EarlyChange ? 1 : 0;
  // Where each table entry's string was first written, and its length.
  std::array<size_t, kLzwMaxCodes> offset;
  std::array<uint32_t, kLzwMaxCodes> length;

  TCodeReader codes(input, options.BitOrder);
  TStringWriter out(output);
  TLzwDecodeResult result;
  int width = m + 1, nextFree = firstFree;
  bool haveString = false; // false at the start and after a clear code
  bool justCleared = false;
  size_t prevAt = 0, prevLength = 0;
  int code = 0;
  while (codes.Next(width, code)) {
    if (code == clearCode) {
      width = m + 1;
      nextFree = firstFree;
      haveString = false;
      justCleared = true;
      continue;
    }
    if (code == endCode) {
      result.Stop = TLzwStop::EndCode;
      result.EndRightAfterClear = justCleared;
      result.BytesAfterEnd = codes.BytesLeft();
      break;
    }
    justCleared = false;
    if (!haveString) {
      // Quirk: a first code that is not yet in the table stands for literal 0.
      const int literal = code < clearCode ? code : 0;
      prevAt = out.Position();
      prevLength = 1;
      out.Literal(literal);
      haveString = true;
      continue;
    }
    if (nextFree >= kLzwMaxCodes) {
      result.Stop = TLzwStop::FullTableNoClear;
      break;
    }
    if (code > nextFree) {
      result.Stop = TLzwStop::CodeOutOfRange;
      break;
    }
    const size_t at = out.Position();
    size_t stringLength = 1;
    if (code < clearCode) {
      out.Literal(code);
    } else if (code == nextFree) {
      stringLength = prevLength + 1;
      out.Copy(prevAt, stringLength);
    } else {
      stringLength = length[static_cast<size_t>(code)];
      out.Copy(offset[static_cast<size_t>(code)], stringLength);
    }
    // The new entry: the previous string and the first byte of this one, which is where the
    // previous string was written, one byte longer.
    offset[static_cast<size_t>(nextFree)] = prevAt;
    length[static_cast<size_t>(nextFree)] = static_cast<uint32_t>(prevLength + 1);
    ++nextFree;
    if (width < kLzwMaxBits && nextFree >= (1 << width) - early) ++width;
    prevAt = at;
    prevLength = stringLength;
  }
  result.Written = out.Written();
  result.Produced = out.Position();
  return result;
}

// ---- encoder ------------------------------------------------------------------------------

TLzwEncoder::TLzwEncoder(const TLzwOptions& options)
    : m_options(options), m_keys(kHashSize, -1), m_codes(kHashSize, 0) {
  m_options.MinCodeSize = ClampedMinCodeSize(options.MinCodeSize);
  const int m = m_options.MinCodeSize;
  m_clearCode = 1 << m;
  m_endCode = m_clearCode + 1;
  // With early change the decoder would widen to 13 bits at 4095 entries, so the table
  // stops one entry sooner.
  m_codeLimit = kLzwMaxCodes - (m_options.EarlyChange ? 1 : 0);
  m_width = m + 1;
  m_nextFree = m_clearCode + 2;
  Emit(m_clearCode);
}

void TLzwEncoder::ResetTable() {
  std::fill(m_keys.begin(), m_keys.end(), -1);
  m_nextFree = m_clearCode + 2;
  m_resetWidth = true;
}

// Writes one code at the current width, then moves the width on as the decoder will: back
// to m + 1 after a clear code, one wider once the next free code no longer fits.
void TLzwEncoder::Emit(int code) {
  if (m_options.BitOrder == TLzwBitOrder::LsbFirst) {
    m_bitBuffer |= static_cast<uint32_t>(code) << m_bitCount;
    m_bitCount += m_width;
    while (m_bitCount >= 8) {
      m_bytes.push_back(static_cast<uint8_t>(m_bitBuffer));
      m_bitBuffer >>= 8;
      m_bitCount -= 8;
    }
  } else {
    m_bitBuffer = (m_bitBuffer << m_width) | static_cast<uint32_t>(code);
    m_bitCount += m_width;
    while (m_bitCount >= 8) {
      m_bytes.push_back(static_cast<uint8_t>(m_bitBuffer >> (m_bitCount - 8)));
      m_bitCount -= 8;
    }
    m_bitBuffer &= (1u << m_bitCount) - 1;
  }
  const int early = m_options.EarlyChange ? 1 : 0;
  if (m_resetWidth) {
    m_width = m_options.MinCodeSize + 1;
    m_resetWidth = false;
  } else if (m_width < kLzwMaxBits && m_nextFree > (1 << m_width) - 1 - early) {
    ++m_width;
  }
}

void TLzwEncoder::Add(const uint8_t* symbols, size_t count) {
  const int mask = m_clearCode - 1;
  for (size_t k = 0; k < count; ++k) {
    const int symbol = symbols[k] & mask;
    if (m_prefix < 0) {
      m_prefix = symbol;
      continue;
    }
    const int32_t key = (symbol << kLzwMaxBits) + m_prefix;
    int slot = ((symbol << kHashShift) ^ m_prefix) % kHashSize;
    if (m_keys[static_cast<size_t>(slot)] == key) {
      m_prefix = m_codes[static_cast<size_t>(slot)];
      continue;
    }
    bool found = false;
    if (m_keys[static_cast<size_t>(slot)] >= 0) {
      // Probe backwards by a step that depends on the slot, wrapping around.
      const int step = slot == 0 ? 1 : kHashSize - slot;
      do {
        slot -= step;
        if (slot < 0) slot += kHashSize;
        if (m_keys[static_cast<size_t>(slot)] == key) {
          found = true;
          break;
        }
      } while (m_keys[static_cast<size_t>(slot)] >= 0);
    }
    if (found) {
      m_prefix = m_codes[static_cast<size_t>(slot)];
      continue;
    }
    Emit(m_prefix);
    m_prefix = symbol;
    if (m_nextFree < m_codeLimit) {
      m_codes[static_cast<size_t>(slot)] = static_cast<uint16_t>(m_nextFree++);
      m_keys[static_cast<size_t>(slot)] = key;
    } else {
      ResetTable();
      Emit(m_clearCode);
    }
  }
}

void TLzwEncoder::Finish() {
  if (m_prefix >= 0) Emit(m_prefix);
  m_prefix = -1;
  Emit(m_endCode);
  if (m_bitCount > 0) {
    const uint32_t last = m_options.BitOrder == TLzwBitOrder::LsbFirst ? m_bitBuffer : m_bitBuffer << (8 - m_bitCount);
    m_bytes.push_back(static_cast<uint8_t>(last));
    m_bitBuffer = 0;
    m_bitCount = 0;
  }
}

} // namespace ink::io
