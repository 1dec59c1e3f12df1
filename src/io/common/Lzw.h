#pragma once
// Variable-width LZW as GIF and TIFF use it: a clear code 2^m and an end code 2^m + 1 after
// the 2^m literal codes, codes of m + 1 bits growing to 12 bits, at most 4096 table entries.
// The formats differ in two switches:
//   GIF   codes packed least significant bit first; the width grows when the next free code
//         reaches 2^width.
//   TIFF  codes packed most significant bit first with "early change": the width grows one
//         code sooner, when the next free code reaches 2^width - 1.
//
// The decoder works on whole strings: each table entry records where its string was first
// written in the output, so a code is copied from there in one piece instead of walking a
// prefix chain one byte at a time. Its time is linear in the input plus the output, whatever
// the data; nothing is written past the output span, and codes that arrive after the output
// is full are still checked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ink::io {

enum class TLzwBitOrder : uint8_t { LsbFirst, MsbFirst };

struct TLzwOptions {
  int MinCodeSize = 8; // m: literal codes 0 .. 2^m - 1 (2 to 11)
  TLzwBitOrder BitOrder = TLzwBitOrder::LsbFirst;
  bool EarlyChange = false;
};

inline constexpr int kLzwMaxBits = 12;
inline constexpr int kLzwMaxCodes = 1 << kLzwMaxBits;

// Why decoding stopped.
enum class TLzwStop : uint8_t {
  EndCode,           // the end code
  DataUsedUp,        // the input ran out before an end code
  CodeOutOfRange,    // a code above the next free code
  FullTableNoClear,  // the table was full and the next code was not a clear code
};

struct TLzwDecodeResult {
  size_t Written = 0; // bytes written to the output (at most its size)
  size_t Produced = 0; // bytes the codes described, including those past the output
  TLzwStop Stop = TLzwStop::DataUsedUp;
  bool EndRightAfterClear = false; // the end code came directly after a clear code
  size_t BytesAfterEnd = 0;        // whole input bytes after the one holding the end code
  bool ok() const { return Stop == TLzwStop::EndCode || Stop == TLzwStop::DataUsedUp; }
};

// Decodes input into output. Quirks shared by both formats: repeated clear codes are
// skipped, and the first code after a clear code that is not yet in the table is read as
// literal 0 (some encoders start a table with garbage there).
TLzwDecodeResult LzwDecode(std::span<const uint8_t> input, std::span<uint8_t> output, const TLzwOptions& options);

// The encoder of the Unix compress program: an open-addressing table of 5003 slots, a clear
// code first, a clear code whenever the table is full, the end code last. Codes are appended
// to Bytes(); the caller may take the bytes written so far at any time.
class TLzwEncoder {
public:
  explicit TLzwEncoder(const TLzwOptions& options);
  // Adds symbols; each is masked to m bits.
  void Add(const uint8_t* symbols, size_t count);
  // Emits the pending string and the end code and flushes the last bits.
  void Finish();
  std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
  static constexpr int kHashSize = 5003;
  static constexpr int kHashShift = 4; // spreads an 8-bit symbol over the 5003 slots
  void Emit(int code);
  void ResetTable();

  TLzwOptions m_options;
  int m_clearCode = 0;
  int m_endCode = 0;
  int m_codeLimit = kLzwMaxCodes; // the table is full when the next free code reaches this
  int m_width = 0;
  int m_nextFree = 0;
  int m_prefix = -1; // the pending string's code; -1 before the first symbol
  bool m_resetWidth = false;
  uint32_t m_bitBuffer = 0;
  int m_bitCount = 0;
  std::vector<int32_t> m_keys;  // (symbol << 12) + prefix, -1 when the slot is empty
  std::vector<uint16_t> m_codes;
  std::vector<uint8_t> m_bytes;
};

} // namespace ink::io
