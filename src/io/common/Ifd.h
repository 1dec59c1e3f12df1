#pragma once
// Bounds-checked reader of TIFF 6.0 image file directories (IFDs), shared by the TIFF codec
// and by the EXIF block of JPEG files (which is a small TIFF file inside an APP1 marker).
//
//   header: "II" or "MM", 42, offset of the first IFD
//   IFD:    entry count (16 bits), 12-byte entries, offset of the next IFD (32 bits)
//   entry:  tag (16), type (16), count (32), value or offset of the value (32)
//
// Offsets are relative to the start of the header (the base). Every value access checks
// that the bytes lie inside [base, base + size); nothing is read outside.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Stream.h"

namespace ink::io {

enum class TByteOrder : uint8_t { Little, Big };

enum TIfdType : uint16_t {
  ifdBYTE = 1,
  ifdASCII = 2,
  ifdSHORT = 3,
  ifdLONG = 4,
  ifdRATIONAL = 5,
  ifdSBYTE = 6,
  ifdUNDEFINED = 7,
  ifdSSHORT = 8,
  ifdSLONG = 9,
  ifdSRATIONAL = 10,
  ifdFLOAT = 11,
  ifdDOUBLE = 12,
  ifdIFD = 13,
};

// Size in bytes of one value of a type; 0 for unknown types.
int IfdTypeSize(uint16_t type);

struct TIfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Inline[4] = {0, 0, 0, 0}; // the value field as stored
};

// Most entries a directory may have before it is treated as corrupt.
inline constexpr int kMaxIfdEntries = 4096;
// Longest chain of directories walked before the walk stops (loops, hostile chains).
inline constexpr int kMaxIfdChain = 10000;
// Longest value read in one piece (64 MiB), so a hostile count cannot ask for gigabytes.
inline constexpr uint64_t kMaxIfdValueBytes = 64ull << 20;

class TIfdReader {
public:
  // A reader over size bytes of stream starting at base, with the given byte order.
  TIfdReader(TStream& stream, int64_t base, int64_t size, TByteOrder order)
      : m_s(stream), m_base(base), m_size(size), m_order(order) {}

  // Reads the 8-byte header at base: byte order and first IFD offset. Empty when the
  // header is not a TIFF header.
  static std::optional<TIfdReader> FromHeader(TStream& stream, int64_t base, int64_t size,
                                              uint32_t& firstIfd);

  TByteOrder Order() const { return m_order; }
  int64_t Size() const { return m_size; }

  // Reads the directory at offset. False when it does not fit, has no entries or more
  // than kMaxIfdEntries. next receives the offset of the next directory (0: none).
  bool ReadIfd(uint32_t offset, std::vector<TIfdEntry>& entries, uint32_t& next);

  // Total byte size of an entry's value, empty on overflow or unknown type.
  static std::optional<uint64_t> ValueSize(const TIfdEntry& e);
  // The value bytes (inline or at their offset), empty when they do not fit.
  std::optional<std::vector<uint8_t>> ValueBytes(const TIfdEntry& e);
  // Value number i as an unsigned integer (BYTE, SHORT, LONG, their signed kinds, IFD).
  std::optional<uint32_t> GetUInt(const TIfdEntry& e, uint32_t i = 0);
  // Value number i as a number (integers, rationals, floats).
  std::optional<double> GetNumber(const TIfdEntry& e, uint32_t i = 0);
  // ASCII value without its terminating zero; empty when absent or out of bounds.
  std::string GetAscii(const TIfdEntry& e);

  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;

private:
  // Reads n bytes at offset (relative to base) into dst; false when out of bounds.
  bool ReadAt(uint64_t offset, void* dst, size_t n);
  // Reads the bytes of value i of entry e into dst (one value's size).
  bool ReadValue(const TIfdEntry& e, uint32_t i, uint8_t* dst);

  TStream& m_s;
  int64_t m_base;
  int64_t m_size;
  TByteOrder m_order;
};

// Finds the entry with a tag; null when none.
const TIfdEntry* FindIfdEntry(const std::vector<TIfdEntry>& entries, uint16_t tag);

} // namespace ink::io
