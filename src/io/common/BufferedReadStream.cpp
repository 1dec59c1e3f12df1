/*
 * Reads a source stream through one block buffer, so small reads cost one source read per block.
 * Seek only moves the logical position m_pos. Read copies from the buffer when m_pos lies inside
 * it; otherwise it re-seeks the source to m_pos and reads there, so the source's own position
 * never has to match this stream's.
 */
#include "io/common/BufferedReadStream.h"

#include <algorithm>
#include <cstring>

namespace ink::io {

TIKBufferedReadStream::TIKBufferedReadStream(TStream& source, size_t bufferSize)
    : m_source(source), m_buf(std::max<size_t>(bufferSize, 16)) {
  // Starts at the source's current position, clamped to 0 when that is negative, with an empty
  // buffer there.
  m_pos = std::max<int64_t>(0, source.Position());
  m_bufStart = m_pos;
}

size_t TIKBufferedReadStream::Read(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const int64_t offset = m_pos - m_bufStart;
    if (offset >= 0 && static_cast<uint64_t>(offset) < m_bufLen) {
      const size_t n = std::min(count - done, m_bufLen - static_cast<size_t>(offset));
      std::memcpy(out + done, m_buf.data() + offset, n);
      done += n;
      m_pos += static_cast<int64_t>(n);
      continue;
    }
    // Large reads bypass the buffer.
    if (count - done >= m_buf.size()) {
      if (m_source.Seek(m_pos, TSeekOrigin::Begin) < 0) break;
      const size_t n = m_source.Read(out + done, count - done);
      done += n;
      m_pos += static_cast<int64_t>(n);
      m_bufLen = 0;
      break;
    }
    if (m_source.Seek(m_pos, TSeekOrigin::Begin) < 0) break;
    m_bufStart = m_pos;
    m_bufLen = m_source.Read(m_buf.data(), m_buf.size());
    if (m_bufLen == 0) break;
  }
  return done;
}

int64_t TIKBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? m_pos : Size();
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  m_pos = target;
  return m_pos;
}

} // namespace ink::io
