#pragma once
// TIKBufferedReadStream: a read-only stream that reads its source in large blocks, for
// decoders that ask for a few bytes at a time (JPEG with 65536 bytes, TIFF with 8192).

#include <vector>

#include "core/Stream.h"

namespace ink::io {

class TIKBufferedReadStream final : public TStream {
public:
  TIKBufferedReadStream(TStream& source, size_t bufferSize);
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return m_source.Size(); }
  bool SetSize(int64_t) override { return false; }

private:
  TStream& m_source;
  std::vector<uint8_t> m_buf;
  int64_t m_bufStart = 0; // source position of m_buf[0]
  size_t m_bufLen = 0;    // valid bytes in m_buf
  int64_t m_pos = 0;      // logical position
};

} // namespace ink::io
