/*
 * Reads TIFF-style image file directories from a window of a stream that starts at a base offset
 * and runs for a given size. FromHeader checks the 8-byte header, picks the byte order and yields
 * the first directory offset. ReadIfd then decodes that directory's 12-byte entries. The value
 * accessors (ValueBytes, ReadValue and the typed getters built on them) take a value from the
 * entry's 4-byte field when it fits there, otherwise from the offset stored in that field. Every
 * stream access goes through ReadAt, which bounds-checks against the window, and all integers are
 * decoded through U16/U32 in the header's byte order.
 */
#include "io/common/Ifd.h"

#include <cstring>

#include "core/Checked.h"
#include "io/common/Endian.h"

namespace ink::io {

// Bytes per element of each field type; the 0 for unknown types is what makes ValueSize, and so
// every value accessor, refuse the entry.
int IfdTypeSize(uint16_t type) {
  switch (type) {
  case ifdBYTE:
  case ifdASCII:
  case ifdSBYTE:
  case ifdUNDEFINED:
    return 1;
  case ifdSHORT:
  case ifdSSHORT:
    return 2;
  case ifdLONG:
  case ifdSLONG:
  case ifdFLOAT:
  case ifdIFD:
    return 4;
  case ifdRATIONAL:
  case ifdSRATIONAL:
  case ifdDOUBLE:
    return 8;
  default:
    return 0;
  }
}

uint16_t TIfdReader::U16(const uint8_t* p) const {
  return m_order == TByteOrder::Little ? LoadLE16(p) : LoadBE16(p);
}
uint32_t TIfdReader::U32(const uint8_t* p) const {
  return m_order == TByteOrder::Little ? LoadLE32(p) : LoadBE32(p);
}

std::optional<TIfdReader> TIfdReader::FromHeader(TStream& stream, int64_t base, int64_t size,
                                                 uint32_t& firstIfd) {
  // firstIfd is written only when the header is accepted; a window shorter than the header, a
  // failed seek or a short read gives no reader.
  uint8_t h[8];
  if (size < 8 || stream.Seek(base, TSeekOrigin::Begin) != base || !stream.ReadExact(h, 8))
    return std::nullopt;
  TByteOrder order;
  if (h[0] == 'I' && h[1] == 'I')
    order = TByteOrder::Little;
  else if (h[0] == 'M' && h[1] == 'M')
    order = TByteOrder::Big;
  else
    return std::nullopt;
  // The reader is built before the magic check because U16 needs the byte order just chosen; the
  // 42 must read correctly in that order.
  TIfdReader r(stream, base, size, order);
  if (r.U16(h + 2) != 42) return std::nullopt;
  firstIfd = r.U32(h + 4);
  return r;
}

bool TIfdReader::ReadAt(uint64_t offset, void* dst, size_t n) {
  // Overflow of offset + n is rejected before the end is compared with the window size, so a huge
  // offset cannot wrap to a small end.
  const auto end = checked_add<uint64_t>(offset, n);
  if (!end || *end > static_cast<uint64_t>(m_size)) return false;
  const int64_t pos = m_base + static_cast<int64_t>(offset);
  if (m_s.Seek(pos, TSeekOrigin::Begin) != pos) return false;
  return m_s.ReadExact(dst, n);
}

bool TIfdReader::ReadIfd(uint32_t offset, std::vector<TIfdEntry>& entries, uint32_t& next) {
  entries.clear();
  next = 0;
  uint8_t cnt[2];
  if (!ReadAt(offset, cnt, 2)) return false;
  const int n = U16(cnt);
  // A count of 0 is refused as well as one above kMaxIfdEntries.
  if (n == 0 || n > kMaxIfdEntries) return false;
  // Four spare bytes hold the next-directory offset; with n = 3 the entries span offset + 2 to
  // offset + 38 and the next offset follows at offset + 38.
  std::vector<uint8_t> raw(static_cast<size_t>(n) * 12 + 4);
  if (!ReadAt(static_cast<uint64_t>(offset) + 2, raw.data(), static_cast<size_t>(n) * 12)) return false;
  // The next offset is optional at the very end of a truncated block.
  if (!ReadAt(static_cast<uint64_t>(offset) + 2 + static_cast<uint64_t>(n) * 12, raw.data() + n * 12, 4))
    std::memset(raw.data() + n * 12, 0, 4);
  entries.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + i * 12;
    TIfdEntry& e = entries[static_cast<size_t>(i)];
    e.Tag = U16(p);
    e.Type = U16(p + 2);
    e.Count = U32(p + 4);
    std::memcpy(e.Inline, p + 8, 4);
  }
  // Zero when the trailing offset could not be read, which callers take as the end of the chain.
  next = U32(raw.data() + n * 12);
  return true;
}

std::optional<uint64_t> TIfdReader::ValueSize(const TIfdEntry& e) {
  const int ts = IfdTypeSize(e.Type);
  if (ts == 0) return std::nullopt;
  // Count is at most 2^32 - 1 and a type size at most 8, so the product fits in 64 bits; only an
  // unknown type yields no size.
  return static_cast<uint64_t>(e.Count) * static_cast<uint64_t>(ts);
}

std::optional<std::vector<uint8_t>> TIfdReader::ValueBytes(const TIfdEntry& e) {
  const auto size = ValueSize(e);
  if (!size || *size > kMaxIfdValueBytes) return std::nullopt;
  std::vector<uint8_t> v(static_cast<size_t>(*size));
  // Count 0 gives an empty value, not a failure.
  if (v.empty()) return v;
  if (*size <= 4) {
    std::memcpy(v.data(), e.Inline, v.size());
    return v;
  }
  // A value over 4 bytes lives at the offset held in the entry's field, decoded in the reader's
  // byte order and relative to the base.
  if (!ReadAt(U32(e.Inline), v.data(), v.size())) return std::nullopt;
  return v;
}

bool TIfdReader::ReadValue(const TIfdEntry& e, uint32_t i, uint8_t* dst) {
  const auto size = ValueSize(e);
  const int ts = IfdTypeSize(e.Type);
  if (!size || i >= e.Count) return false;
  // i < Count keeps at + ts within the value; for a SHORT with count 2 the value is inline and i =
  // 1 copies bytes 2 and 3 of the field.
  const uint64_t at = static_cast<uint64_t>(i) * static_cast<uint64_t>(ts);
  // dst must hold one element, up to 8 bytes; the getters pass an 8-byte buffer.
  if (*size <= 4) {
    std::memcpy(dst, e.Inline + at, static_cast<size_t>(ts));
    return true;
  }
  return ReadAt(static_cast<uint64_t>(U32(e.Inline)) + at, dst, static_cast<size_t>(ts));
}

std::optional<uint32_t> TIfdReader::GetUInt(const TIfdEntry& e, uint32_t i) {
  uint8_t b[8];
  switch (e.Type) {
  case ifdBYTE:
  case ifdUNDEFINED:
    if (!ReadValue(e, i, b)) return std::nullopt;
    return b[0];
  case ifdSBYTE:
    if (!ReadValue(e, i, b)) return std::nullopt;
    // Signed kinds are sign-extended into the unsigned result, so SBYTE -1 becomes 0xFFFFFFFF;
    // GetNumber casts back to int32 to recover -1.
    return static_cast<uint32_t>(static_cast<int8_t>(b[0]));
  case ifdSHORT:
    if (!ReadValue(e, i, b)) return std::nullopt;
    return U16(b);
  case ifdSSHORT:
    if (!ReadValue(e, i, b)) return std::nullopt;
    return static_cast<uint32_t>(static_cast<int16_t>(U16(b)));
  case ifdLONG:
  case ifdSLONG:
  case ifdIFD:
    if (!ReadValue(e, i, b)) return std::nullopt;
    return U32(b);
  default:
    return std::nullopt;
  }
}

std::optional<double> TIfdReader::GetNumber(const TIfdEntry& e, uint32_t i) {
  uint8_t b[8];
  switch (e.Type) {
  case ifdRATIONAL: {
    if (!ReadValue(e, i, b)) return std::nullopt;
    const uint32_t num = U32(b), den = U32(b + 4);
    // A zero denominator gives 0.0 instead of an infinity or NaN; 72/1 gives 72.0.
    if (den == 0) return 0.0;
    return static_cast<double>(num) / den;
  }
  case ifdSRATIONAL: {
    if (!ReadValue(e, i, b)) return std::nullopt;
    const auto num = static_cast<int32_t>(U32(b)), den = static_cast<int32_t>(U32(b + 4));
    if (den == 0) return 0.0;
    return static_cast<double>(num) / den;
  }
  case ifdFLOAT: {
    if (!ReadValue(e, i, b)) return std::nullopt;
    const uint32_t bits = U32(b);
    float f;
    std::memcpy(&f, &bits, 4);
    return static_cast<double>(f);
  }
  case ifdDOUBLE: {
    if (!ReadValue(e, i, b)) return std::nullopt;
    // The 64-bit pattern is built from two 32-bit halves; in little-endian order the high half is
    // the second word.
    uint64_t bits = m_order == TByteOrder::Little
                        ? (static_cast<uint64_t>(LoadLE32(b + 4)) << 32) | LoadLE32(b)
                        : (static_cast<uint64_t>(LoadBE32(b)) << 32) | LoadBE32(b + 4);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  case ifdSSHORT:
  case ifdSLONG:
  case ifdSBYTE: {
    // GetUInt has already sign-extended, so reinterpreting as int32 restores the negative value.
    const auto v = GetUInt(e, i);
    if (!v) return std::nullopt;
    if (e.Type == ifdSLONG) return static_cast<double>(static_cast<int32_t>(*v));
    return static_cast<double>(static_cast<int32_t>(*v));
  }
  default: {
    const auto v = GetUInt(e, i);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  }
  }
}

// BYTE and UNDEFINED are accepted besides ASCII; any failure, including an out-of-window value,
// returns an empty string.
std::string TIfdReader::GetAscii(const TIfdEntry& e) {
  if (e.Type != ifdASCII && e.Type != ifdUNDEFINED && e.Type != ifdBYTE) return {};
  auto v = ValueBytes(e);
  if (!v) return {};
  std::string s(v->begin(), v->end());
  // Text stops at the first zero byte, then trailing spaces are dropped, so "Canon  \0" reads as
  // "Canon".
  const size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Returns the first entry with the tag; the pointer refers into entries and is only valid while
// that vector is unchanged.
const TIfdEntry* FindIfdEntry(const std::vector<TIfdEntry>& entries, uint16_t tag) {
  for (const TIfdEntry& e : entries)
    if (e.Tag == tag) return &e;
  return nullptr;
}

} // namespace ink::io
