#include "io/tiff/TiffFax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ink::tiff {

namespace {

// ---- code tables -------------------------------------------------------------------------

struct TRunCode {
  uint16_t run;
  const char* bits;
};

// Terminating codes (runs 0 to 63) and make-up codes (multiples of 64) of white runs.
constexpr TRunCode kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},         {4, "1011"},
    {5, "1100"},         {6, "1110"},         {7, "1111"},         {8, "10011"},        {9, "10100"},
    {10, "00111"},       {11, "01000"},       {12, "001000"},      {13, "000011"},      {14, "110100"},
    {15, "110101"},      {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},     {24, "0101000"},
    {25, "0101011"},     {26, "0010011"},     {27, "0100100"},     {28, "0011000"},     {29, "00000010"},
    {30, "00000011"},    {31, "00011010"},    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},
    {35, "00010100"},    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},    {44, "00101101"},
    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},    {48, "00001011"},    {49, "01010010"},
    {50, "01010011"},    {51, "01010100"},    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},
    {55, "01011000"},    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},    {64, "11011"},
    {128, "10010"},      {192, "010111"},     {256, "0110111"},    {320, "00110110"},   {384, "00110111"},
    {448, "01100100"},   {512, "01100101"},   {576, "01101000"},   {640, "01100111"},   {704, "011001100"},
    {768, "011001101"},  {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

constexpr TRunCode kBlackCodes[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// Make-up codes of 1792 to 2560 that both colours share.
constexpr TRunCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int kLookupBits = 13; // the longest run code

struct TLookupEntry {
  int16_t run = -1; // -1: no code starts with these bits
  uint8_t length = 0;
};
using TRunLookup = std::array<TLookupEntry, 1 << kLookupBits>;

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
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit(m_pos + static_cast<size_t>(i));
    return v;
  }
  void Skip(int n) { m_pos += static_cast<size_t>(n); }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void AlignToByte() { m_pos = (m_pos + 7) / 8 * 8; }
  size_t Position() const { return m_pos; }
  void SetPosition(size_t p) { m_pos = p; }

private:
  uint32_t Bit(size_t p) const { return p < m_data.size() * 8 ? (m_data[p >> 3] >> (7 - (p & 7))) & 1 : 0; }
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
};

// ---- rows --------------------------------------------------------------------------------

void SetBlack(uint8_t* row, uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

enum class TRowResult : uint8_t { Ok, DataEnded, BadCode };

class TFaxDecoder {
public:
  TFaxDecoder(std::span<const uint8_t> data, const TFaxOptions& options)
      : m_in(data), m_options(options), m_width(options.width) {
    m_ref = {m_width, m_width};
  }

  TFaxOutcome Decode(std::span<uint8_t> out) {
    const size_t rowBytes = (static_cast<size_t>(m_width) + 7) / 8;
    const size_t rows = rowBytes ? out.size() / rowBytes : 0;
    for (size_t r = 0; r < rows; ++r) {
      uint8_t* row = out.data() + r * rowBytes;
      std::memset(row, 0, rowBytes);
      if (m_in.AtEnd()) return TFaxOutcome::Short;
      const TRowResult result = Row(row);
      if (result == TRowResult::BadCode) return TFaxOutcome::Corrupt;
      if (result == TRowResult::DataEnded) return TFaxOutcome::Short;
      std::swap(m_ref, m_cur);
    }
    return TFaxOutcome::Complete;
  }

private:
  TRowResult Row(uint8_t* row) {
    m_cur.clear();
    bool twoD = false;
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
    m_cur.push_back(m_width);
    m_cur.push_back(m_width);
    return r;
  }

  // An end-of-line code (eleven or more zeros, then a one) where a row begins; other bits
  // are left in place.
  void SkipEol() {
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
      if (m_cur.size() > 2 * static_cast<size_t>(m_width) + 4) return TRowResult::BadCode;
      // b1: the first change of the reference line right of a0 to the colour opposite a0's;
      // changes at even positions turn white into black.
      while (i > 0 && m_ref[i - 1] > a0) --i;
      while (i < m_ref.size() - 2 && (m_ref[i] <= a0 || (i % 2 == 1) != black)) ++i;
      const uint32_t b1 = m_ref[i], b2 = m_ref[std::min(i + 1, m_ref.size() - 1)];
      const uint32_t start = static_cast<uint32_t>(std::max<int64_t>(a0, 0));
      int delta = 0;
      switch (ReadMode(delta)) {
      case TMode::Pass:
        if (black) SetBlack(row, start, b2);
        a0 = b2;
        break;
      case TMode::Horizontal: {
        uint32_t r1 = 0, r2 = 0;
        if (!ReadRun(black, r1) || !ReadRun(!black, r2))
          return m_in.AtEnd() ? TRowResult::DataEnded : TRowResult::BadCode;
        const uint32_t a1 = std::min(m_width, start + r1), a2 = std::min(m_width, a1 + r2);
        SetBlack(row, black ? start : a1, black ? a1 : a2);
        m_cur.push_back(a1);
        m_cur.push_back(a2);
        a0 = a2;
        break;
      }
      case TMode::Vertical: {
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
  return TFaxDecoder(data, options).Decode(out);
}

} // namespace ink::tiff
