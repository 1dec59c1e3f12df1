#pragma once
// Byte streams over memory or a file. Codecs, the raw byte form and the clipboard read and
// write through these, so tests and fuzzers never need temporary files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Checked.h"

namespace ink {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns the number read (less at the end of the stream).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes; returns the number written (less on failure).
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new position or -1 on failure.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  // Grows or shrinks the stream; returns false when it cannot.
  virtual bool SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  int64_t Remaining() { return Size() - Position(); }
  bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
  bool WriteExact(const void* buffer, size_t count) { return Write(buffer, count) == count; }
};

// Growable stream owning its bytes.
class TMemoryStream final : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : m_data(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(m_data.size()); }
  bool SetSize(int64_t size) override;

  const std::vector<uint8_t>& Bytes() const { return m_data; }
  std::vector<uint8_t>& Bytes() { return m_data; }

private:
  std::vector<uint8_t> m_data;
  size_t m_pos = 0;
};

// Read-only stream over bytes owned by the caller (fuzzers, clipboard data).
class TMemoryReadStream final : public TStream {
public:
  explicit TMemoryReadStream(std::span<const uint8_t> bytes) : m_data(bytes) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(m_data.size()); }
  bool SetSize(int64_t) override { return false; }

private:
  std::span<const uint8_t> m_data;
  size_t m_pos = 0;
};

// Unbuffered file stream over a POSIX descriptor.
class TFileStream final : public TStream {
public:
  // Opens an existing file for reading. The error text is the system's text for errno.
  static Result<std::unique_ptr<TFileStream>> OpenRead(const std::string& path);
  // Creates (or truncates) a file for writing and reading.
  static Result<std::unique_ptr<TFileStream>> Create(const std::string& path);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override;
  bool SetSize(int64_t size) override;
  // Flushes to disk; false on failure.
  bool Sync();
  int Handle() const { return m_fd; }

private:
  explicit TFileStream(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

} // namespace ink
