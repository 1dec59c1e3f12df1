#pragma once
// Byte reader and writer over a TStream, with endian helpers. A failed read or write makes
// the object fail for good (Good() false), so a codec can read a whole header and test once.

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "io/common/Endian.h"

namespace ink::io {

class TByteReader {
public:
  explicit TByteReader(TStream& s) : m_s(s) {}

  bool Good() const { return m_good; }
  TStream& Stream() { return m_s; }
  int64_t Position() { return m_s.Position(); }
  // Bytes left from the current position to the end of the stream (0 when past it).
  int64_t Remaining() {
    const int64_t r = m_s.Size() - m_s.Position();
    return r > 0 ? r : 0;
  }

  // Reads exactly n bytes; on a short read the object fails and the rest of dst is zeroed.
  bool Bytes(void* dst, size_t n);
  uint8_t U8();
  uint16_t U16LE();
  uint32_t U32LE();
  int32_t S32LE() { return static_cast<int32_t>(U32LE()); }
  uint16_t U16BE();
  uint32_t U32BE();
  // Moves forward by n bytes; fails when that passes the end of the stream.
  bool Skip(int64_t n);
  // Moves to an absolute position; fails when it is outside the stream.
  bool SeekTo(int64_t pos);

private:
  TStream& m_s;
  bool m_good = true;
};

class TByteWriter {
public:
  explicit TByteWriter(TStream& s) : m_s(s) {}
  bool Good() const { return m_good; }
  TStream& Stream() { return m_s; }
  int64_t Position() { return m_s.Position(); }

  bool Bytes(const void* src, size_t n);
  bool U8(uint8_t v) { return Bytes(&v, 1); }
  bool U16LE(uint16_t v);
  bool U32LE(uint32_t v);
  bool U16BE(uint16_t v);
  bool U32BE(uint32_t v);
  // Writes n zero bytes.
  bool Zeros(size_t n);
  bool SeekTo(int64_t pos);

private:
  TStream& m_s;
  bool m_good = true;
};

} // namespace ink::io
