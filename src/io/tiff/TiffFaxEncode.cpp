#include "io/tiff/TiffFaxEncode.h"

#include <algorithm>
#include <cstring>

#include "io/tiff/TiffFaxCodes.h"

namespace ink::tiff {

namespace {

// Every fourth group 3 row is coded one-dimensionally, so a damaged row spoils few others.
constexpr uint32_t kGroup3RowsPerOneDimensional = 4;

class TBitWriter {
public:
  explicit TBitWriter(std::vector<uint8_t>& out) : m_out(out) {}
  // The low n bits of value (n <= 24), first bit first.
  void Put(uint32_t value, int n) {
    m_acc = (m_acc << n) | (value & ((1u << n) - 1));
    m_bits += n;
    while (m_bits >= 8) {
      m_bits -= 8;
      m_out.push_back(static_cast<uint8_t>(m_acc >> m_bits));
    }
    m_acc &= (1u << m_bits) - 1;
  }
  void Put(const char* bits) {
    for (; *bits; ++bits) Put(static_cast<uint32_t>(*bits - '0'), 1);
  }
  // Zero bits up to the next byte.
  void Align() {
    if (m_bits > 0) Put(0, 8 - m_bits);
  }

private:
  std::vector<uint8_t>& m_out;
  uint32_t m_acc = 0;
  int m_bits = 0;
};

// The bits of each code, as numbers, built once from the shared tables.
struct TCode {
  uint16_t bits = 0;
  uint8_t length = 0;
};
struct TCodeBook {
  TCode white[91], black[91], extended[13];
};

template <size_t N> void Fill(TCode (&dst)[N], const TRunCode (&src)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const size_t length = std::strlen(src[i].bits);
    uint16_t v = 0;
    for (size_t b = 0; b < length; ++b) v = static_cast<uint16_t>((v << 1) | (src[i].bits[b] - '0'));
    dst[i] = {v, static_cast<uint8_t>(length)};
  }
}

const TCodeBook& Codes() {
  static const TCodeBook book = [] {
    TCodeBook b;
    Fill(b.white, kWhiteCodes);
    Fill(b.black, kBlackCodes);
    Fill(b.extended, kExtendedCodes);
    return b;
  }();
  return book;
}

void PutCode(TBitWriter& out, TCode c) { out.Put(c.bits, c.length); }

// A run of one colour: make-up codes of 2560 while the run is longer, one make-up code for
// the remaining multiple of 64, then the terminating code.
void PutRun(TBitWriter& out, uint32_t run, bool black) {
  const TCodeBook& book = Codes();
  const TCode* own = black ? book.black : book.white;
  while (run > 2560) {
    PutCode(out, book.extended[12]);
    run -= 2560;
  }
  if (run >= 64) {
    const uint32_t makeUp = run & ~63u;
    PutCode(out, makeUp >= 1792 ? book.extended[(makeUp - 1792) / 64] : own[63 + makeUp / 64]);
    run -= makeUp;
  }
  PutCode(out, own[run]);
}

bool Pixel(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The first position from `from` whose pixel has colour `black`; width when there is none.
uint32_t FindColour(const uint8_t* row, uint32_t width, uint32_t from, bool black) {
  const uint8_t skip = black ? 0x00 : 0xFF; // bytes without the colour sought
  uint32_t x = from;
  while (x < width) {
    if ((x & 7) == 0 && row[x >> 3] == skip) {
      x += 8;
      continue;
    }
    if (Pixel(row, x) == black) return x;
    ++x;
  }
  return width;
}

void PutEol(TBitWriter& out) { out.Put(1, 12); }

// Alternating runs, white first (a row that starts black begins with a white run of 0).
void EncodeRow1D(TBitWriter& out, const uint8_t* row, uint32_t width) {
  uint32_t a0 = 0;
  bool black = false;
  while (a0 < width) {
    const uint32_t a1 = FindColour(row, width, a0, !black);
    PutRun(out, a1 - a0, black);
    a0 = a1;
    black = !black;
  }
}

// Two-dimensional coding of row against ref (pass, vertical and horizontal modes).
void EncodeRow2D(TBitWriter& out, const uint8_t* row, const uint8_t* ref, uint32_t width) {
  int64_t a0 = -1; // the imaginary white pixel before the row
  bool black = false;
  while (a0 < static_cast<int64_t>(width)) {
    const uint32_t start = static_cast<uint32_t>(a0 + 1);
    const uint32_t a1 = FindColour(row, width, start, !black);
    // b1: the first change on the reference row right of a0 to the colour opposite a0's.
    uint32_t b = start;
    if (start > 0 && start < width && Pixel(ref, start - 1) != black)
      b = FindColour(ref, width, start, black);
    const uint32_t b1 = FindColour(ref, width, b, !black);
    const uint32_t b2 = FindColour(ref, width, b1 + (b1 < width ? 1 : 0), black);
    if (b2 < a1) {
      out.Put(0b0001, 4); // pass
      a0 = b2;
      continue;
    }
    const int64_t d = static_cast<int64_t>(a1) - static_cast<int64_t>(b1);
    if (d >= -3 && d <= 3) {
      static constexpr TCode kVertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3},    {0b1, 1},
                                             {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
      PutCode(out, kVertical[d + 3]);
      a0 = a1;
      black = !black;
      continue;
    }
    const uint32_t a2 = FindColour(row, width, a1 + (a1 < width ? 1 : 0), black);
    out.Put(0b001, 3); // horizontal
    PutRun(out, a1 - (a0 < 0 ? 0 : static_cast<uint32_t>(a0)), black);
    PutRun(out, a2 - a1, !black);
    a0 = a2;
  }
}

} // namespace

std::vector<uint8_t> EncodeFax(std::span<const uint8_t> rows, const TFaxOptions& options) {
  std::vector<uint8_t> out;
  const uint32_t width = options.width;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (rowBytes == 0) return out;
  const size_t count = rows.size() / rowBytes;
  out.reserve(rows.size() / 4 + 16);
  TBitWriter bits(out);
  const std::vector<uint8_t> white(rowBytes, 0);
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* row = rows.data() + r * rowBytes;
    const uint8_t* ref = r == 0 ? white.data() : row - rowBytes;
    switch (options.compression) {
    case 2:
      EncodeRow1D(bits, row, width);
      bits.Align();
      break;
    case 3: {
      PutEol(bits);
      const bool oneD = !options.twoDimensional || r % kGroup3RowsPerOneDimensional == 0;
      if (options.twoDimensional) bits.Put(oneD ? 1 : 0, 1);
      if (oneD)
        EncodeRow1D(bits, row, width);
      else
        EncodeRow2D(bits, row, ref, width);
      break;
    }
    default:
      EncodeRow2D(bits, row, ref, width);
      break;
    }
  }
  if (options.compression == 4) {
    PutEol(bits); // end of facsimile block
    PutEol(bits);
  }
  bits.Align();
  return out;
}

} // namespace ink::tiff
