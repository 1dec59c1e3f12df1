/*
 * Decodes CCITT bilevel strips row by row. A bit reader peeks 13 bits at a time into per-colour
 * lookup tables, which are built once from the shared code lists. Each row is decoded either
 * one-dimensionally, as alternating white and black runs, or two-dimensionally against the row
 * above. A row records its changing elements (the positions where the colour flips), closed by two
 * copies of the width, and these become the reference for the next row. Decoding stops at the
 * first malformed code or when the input runs out; rows already written are kept.
 */
#include "io/tiff/TiffFax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "io/tiff/TiffFaxCodes.h"

namespace ink::tiff {

namespace {

constexpr int kLookupBits = 13; // the longest run code

struct TLookupEntry {
  int16_t run = -1; // -1: no code starts with these bits
  uint8_t length = 0;
};
using TRunLookup = std::array<TLookupEntry, 1 << kLookupBits>;

// A code of length L fills all 2^(13-L) entries whose top L bits equal it, so one 13-bit peek
// indexes the code directly. For example, the 4-bit code 0111 fills the 512 entries from
// 0111000000000 to 0111111111111.
template <size_t N> void AddCodes(TRunLookup& table, const TRunCode (&codes)[N]) {
  for (const TRunCode& c : codes) {
    const int length = static_cast<int>(std::strlen(c.bits));
    int value = 0;
    for (int i = 0; i < length; ++i) value = (value << 1) | (c.bits[i] - '0');
    const int shift = kLookupBits - length;
    for (int low = 0; low < (1 << shift); ++low)
      table[static_cast<size_t>((value << shift) | low)] = {static_cast<int16_t>(c.run),
                                                            static_cast<uint8_t>(length)};
  }
}

// Table 0 is white and table 1 is black. The extended make-up codes go into both tables.
const TRunLookup& Lookup(bool black) {
  static const std::array<TRunLookup, 2> tables = [] {
    std::array<TRunLookup, 2> t{};
    AddCodes(t[0], kWhiteCodes);
    AddCodes(t[0], kExtendedCodes);
    AddCodes(t[1], kBlackCodes);
    AddCodes(t[1], kExtendedCodes);
    return t;
  }();
  return tables[black ? 1 : 0];
}

// ---- bits --------------------------------------------------------------------------------

class TBitReader {
public:
  explicit TBitReader(std::span<const uint8_t> data) : m_data(data) {}
  bool AtEnd() const { return m_pos >= m_data.size() * 8; }
  // The next n bits (n <= 24), zeros past the end.
  uint32_t Peek(int n) const {
    uint32_t v = 0;
    // Bits past the end read as 0, so a peek near the end can still index a table.
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit(m_pos + static_cast<size_t>(i));
    return v;
  }
  void Skip(int n) { m_pos += static_cast<size_t>(n); }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // This rounds up: position 13 becomes 16, and an aligned position stays where it is.
  void AlignToByte() { m_pos = (m_pos + 7) / 8 * 8; }
  size_t Position() const { return m_pos; }
  void SetPosition(size_t p) { m_pos = p; }

private:
  // Bit 0 of the stream is the high bit of the first byte.
  uint32_t Bit(size_t p) const { return p < m_data.size() * 8 ? (m_data[p >> 3] >> (7 - (p & 7))) & 1 : 0; }
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
};

// ---- rows --------------------------------------------------------------------------------

void SetBlack(uint8_t* row, uint32_t from, uint32_t to) {
  // Sets bits [from, to), high bit first. Callers clamp to to the width.
  for (uint32_t x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

enum class TRowResult : uint8_t { Ok, DataEnded, BadCode };

class TFaxDecoder {
public:
  TFaxDecoder(std::span<const uint8_t> data, const TFaxOptions& options)
      : m_in(data), m_options(options), m_width(options.width) {
    // An empty reference line stands for an all-white row above the first one, so b1 and b2 both
    // fall at the width.
    m_ref = {m_width, m_width};
  }

  TFaxOutcome Decode(std::span<uint8_t> out) {
    const size_t rowBytes = (static_cast<size_t>(m_width) + 7) / 8;
    // A width of 0 gives no rows, and the answer is Complete.
    const size_t rows = rowBytes ? out.size() / rowBytes : 0;
    for (size_t r = 0; r < rows; ++r) {
      uint8_t* row = out.data() + r * rowBytes;
      // The row is cleared first, so a row that fails partway keeps only the black runs already
      // set.
      std::memset(row, 0, rowBytes);
      // If the input ends exactly at a row boundary with rows still to fill, the answer is Short.
      if (m_in.AtEnd()) return TFaxOutcome::Short;
      const TRowResult result = Row(row);
      if (result == TRowResult::BadCode) return TFaxOutcome::Corrupt;
      if (result == TRowResult::DataEnded) return TFaxOutcome::Short;
      // The finished row becomes the reference for the next one. Row clears the old reference
      // before reusing it.
      std::swap(m_ref, m_cur);
    }
    return TFaxOutcome::Complete;
  }

private:
  TRowResult Row(uint8_t* row) {
    m_cur.clear();
    bool twoD = false;
    // Compression 2 starts every row at a byte. Compression 3 skips an optional end-of-line code
    // and, when two-dimensional, reads one tag bit where 0 means two-dimensional. Compression 4
    // codes every row two-dimensionally.
    switch (m_options.compression) {
    case 2:
      m_in.AlignToByte();
      break;
    case 3:
      SkipEol();
      if (m_options.twoDimensional) twoD = m_in.Read(1) == 0;
      break;
    default:
      twoD = true;
      break;
    }
    const TRowResult r = twoD ? Row2D(row) : Row1D(row);
    // The two closing width entries make the b1 and b2 searches of the next row stop at the width.
    m_cur.push_back(m_width);
    m_cur.push_back(m_width);
    return r;
  }

  // An end-of-line code (eleven or more zeros, then a one) where a row begins; other bits
  // are left in place.
  void SkipEol() {
    // If fewer than eleven zeros come before a one, or the data ends inside the zeros, the
    // position is restored so that the zeros are read as part of a code.
    const size_t start = m_in.Position();
    int zeros = 0;
    while (!m_in.AtEnd() && m_in.Peek(1) == 0) {
      m_in.Skip(1);
      ++zeros;
    }
    if (zeros >= 11 && !m_in.AtEnd()) {
      m_in.Skip(1);
      return;
    }
    m_in.SetPosition(start);
  }

  // A run of one colour: make-up codes followed by a terminating code, clamped to the row.
  bool ReadRun(bool black, uint32_t& run) {
    // Make-up codes have runs of 64 or more, and the first terminating code (under 64) ends the
    // run. A white run of 1000 is read as make-up 960 followed by terminating 40. Bits that match
    // no code answer false, and the caller then tells data end from a bad code with AtEnd.
    const TRunLookup& table = Lookup(black);
    run = 0;
    for (;;) {
      if (m_in.AtEnd()) return false;
      const TLookupEntry e = table[m_in.Peek(kLookupBits)];
      if (e.run < 0) return false;
      m_in.Skip(e.length);
      run += static_cast<uint32_t>(e.run);
      if (run > m_width) run = m_width;
      if (e.run < 64) return true;
    }
  }

  // The row starts white. Every run, including a leading white run of 0 when the row starts black,
  // appends its end as a changing element.
  TRowResult Row1D(uint8_t* row) {
    uint32_t a0 = 0;
    bool black = false;
    while (a0 < m_width) {
      uint32_t run = 0;
      if (!ReadRun(black, run)) return m_in.AtEnd() ? TRowResult::DataEnded : TRowResult::BadCode;
      const uint32_t a1 = std::min(m_width, a0 + run);
      if (black) SetBlack(row, a0, a1);
      m_cur.push_back(a1);
      a0 = a1;
      black = !black;
    }
    return TRowResult::Ok;
  }

  enum class TMode : uint8_t { Pass, Horizontal, Vertical, Invalid };

  TMode ReadMode(int& delta) {
    delta = 0;
    if (m_in.Read(1)) return TMode::Vertical;                                // 1: V0
    const uint32_t two = m_in.Read(2);                                       // 0xx
    if (two == 3) return delta = 1, TMode::Vertical;                         // 011: VR1
    if (two == 2) return delta = -1, TMode::Vertical;                        // 010: VL1
    if (two == 1) return TMode::Horizontal;                                  // 001
    if (m_in.Read(1)) return TMode::Pass;                                    // 0001
    if (m_in.Read(1)) return delta = m_in.Read(1) ? 2 : -2, TMode::Vertical; // 00001x
    if (m_in.Read(1)) return delta = m_in.Read(1) ? 3 : -3, TMode::Vertical; // 000001x
    return TMode::Invalid; // extensions and end-of-line codes
  }

  TRowResult Row2D(uint8_t* row) {
    int64_t a0 = -1; // the imaginary white pixel before the row
    bool black = false;
    size_t i = 0; // position in the reference line's changing elements
    while (a0 < static_cast<int64_t>(m_width)) {
      if (m_in.AtEnd()) return TRowResult::DataEnded;
      // The recorded changes are bounded by about twice the width. Vertical codes may leave a0
      // where it is, so codes that stop advancing are caught here and treated as corrupt.
      if (m_cur.size() > 2 * static_cast<size_t>(m_width) + 4) return TRowResult::BadCode;
      // b1: the first change of the reference line right of a0 to the colour opposite a0's;
      // changes at even positions turn white into black.
      while (i > 0 && m_ref[i - 1] > a0) --i;
      while (i < m_ref.size() - 2 && (m_ref[i] <= a0 || (i % 2 == 1) != black)) ++i;
      // i stops at size - 2 at most, so b1 can be the first closing width entry and b2 the second.
      // With an all-white reference {w, w}, b1 = b2 = w.
      const uint32_t b1 = m_ref[i], b2 = m_ref[std::min(i + 1, m_ref.size() - 1)];
      // a0 is -1 only before the first pixel, so start clamps it to 0.
      const uint32_t start = static_cast<uint32_t>(std::max<int64_t>(a0, 0));
      int delta = 0;
      switch (ReadMode(delta)) {
      case TMode::Pass:
        // Pass mode carries a0's colour up to b2 without changing the colour.
        if (black) SetBlack(row, start, b2);
        a0 = b2;
        break;
      case TMode::Horizontal: {
        uint32_t r1 = 0, r2 = 0;
        if (!ReadRun(black, r1) || !ReadRun(!black, r2))
          return m_in.AtEnd() ? TRowResult::DataEnded : TRowResult::BadCode;
        // The first run has a0's colour and the second the other colour. With start 10, r1 5 and
        // r2 3, a1 is 15 and a2 is 18, and the colour stays the same afterwards.
        const uint32_t a1 = std::min(m_width, start + r1), a2 = std::min(m_width, a1 + r2);
        SetBlack(row, black ? start : a1, black ? a1 : a2);
        m_cur.push_back(a1);
        m_cur.push_back(a2);
        a0 = a2;
        break;
      }
      case TMode::Vertical: {
        // With b1 = 20, VL2 gives a1 = 18. a1 must lie between start and the width.
        const int64_t a1 = static_cast<int64_t>(b1) + delta;
        if (a1 < static_cast<int64_t>(start) || a1 > static_cast<int64_t>(m_width))
          return TRowResult::BadCode;
        if (black) SetBlack(row, start, static_cast<uint32_t>(a1));
        m_cur.push_back(static_cast<uint32_t>(a1));
        a0 = a1;
        black = !black;
        break;
      }
      case TMode::Invalid:
        // The zeros read past the end decode as Invalid, which counts as the data ending.
        // End-of-line or extension codes within the data are bad codes.
        return m_in.AtEnd() ? TRowResult::DataEnded : TRowResult::BadCode;
      }
    }
    return TRowResult::Ok;
  }

  TBitReader m_in;
  TFaxOptions m_options;
  uint32_t m_width;
  std::vector<uint32_t> m_ref, m_cur; // changing elements, closed by two entries of the width
};

} // namespace

TFaxOutcome DecodeFax(std::span<const uint8_t> data, std::span<uint8_t> out, const TFaxOptions& options) {
  // A fresh decoder is made for each call, so every strip starts against an all-white reference.
  return TFaxDecoder(data, options).Decode(out);
}

} // namespace ink::tiff
