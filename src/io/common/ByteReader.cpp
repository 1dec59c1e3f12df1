/*
 * Reads and writes fixed-size integers over a stream with a sticky failure flag. Once any call
 * fails, every later call returns false and reads yield zeros, so a caller can read a whole
 * structure and test Good() once. The integer getters and setters all go through Bytes and the
 * Endian.h load and store helpers.
 */
#include "io/common/ByteReader.h"

#include <cstring>

namespace ink::io {

bool TByteReader::Bytes(void* dst, size_t n) {
  if (n == 0) return m_good;
  if (!m_good) {
    std::memset(dst, 0, n);
    return false;
  }
  const size_t got = m_s.Read(dst, n);
  // On a short read the tail is zeroed, so U16LE with one byte left yields that byte as the low
  // half and 0 as the high half.
  if (got != n) {
    std::memset(static_cast<uint8_t*>(dst) + got, 0, n - got);
    m_good = false;
  }
  return m_good;
}

uint8_t TByteReader::U8() {
  uint8_t b = 0;
  Bytes(&b, 1);
  return b;
}

uint16_t TByteReader::U16LE() {
  uint8_t b[2];
  Bytes(b, 2);
  return LoadLE16(b);
}

uint32_t TByteReader::U32LE() {
  uint8_t b[4];
  Bytes(b, 4);
  return LoadLE32(b);
}

uint16_t TByteReader::U16BE() {
  uint8_t b[2];
  Bytes(b, 2);
  return LoadBE16(b);
}

uint32_t TByteReader::U32BE() {
  uint8_t b[4];
  Bytes(b, 4);
  return LoadBE32(b);
}

bool TByteReader::Skip(int64_t n) {
  // Moving exactly to the end is allowed; an n beyond Remaining() fails without moving.
  if (!m_good || n < 0 || n > Remaining()) return m_good = false;
  if (m_s.Seek(n, TSeekOrigin::Current) < 0) m_good = false;
  return m_good;
}

bool TByteReader::SeekTo(int64_t pos) {
  if (!m_good || pos < 0 || pos > m_s.Size()) return m_good = false;
  if (m_s.Seek(pos, TSeekOrigin::Begin) < 0) m_good = false;
  return m_good;
}

bool TByteWriter::Bytes(const void* src, size_t n) {
  if (!m_good) return false;
  if (n && m_s.Write(src, n) != n) m_good = false;
  return m_good;
}

bool TByteWriter::U16LE(uint16_t v) {
  uint8_t b[2];
  StoreLE16(b, v);
  return Bytes(b, 2);
}

bool TByteWriter::U32LE(uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  return Bytes(b, 4);
}

bool TByteWriter::U16BE(uint16_t v) {
  uint8_t b[2];
  StoreBE16(b, v);
  return Bytes(b, 2);
}

bool TByteWriter::U32BE(uint32_t v) {
  uint8_t b[4];
  StoreBE32(b, v);
  return Bytes(b, 4);
}

bool TByteWriter::Zeros(size_t n) {
  static const uint8_t kZeros[256] = {};
  // Writes at most 256 bytes per call, so 600 zero bytes go out as 256, 256 and 88.
  while (n > 0 && m_good) {
    const size_t k = n < sizeof kZeros ? n : sizeof kZeros;
    Bytes(kZeros, k);
    n -= k;
  }
  return m_good;
}

bool TByteWriter::SeekTo(int64_t pos) {
  if (!m_good) return false;
  if (m_s.Seek(pos, TSeekOrigin::Begin) != pos) m_good = false;
  return m_good;
}

} // namespace ink::io
