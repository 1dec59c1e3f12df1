/*
 * Implements three streams: a growable memory stream that owns its bytes, a read-only view over
 * bytes the caller owns, and an unbuffered file stream over a POSIX descriptor. The two memory
 * streams keep their own position and share SeekTarget to turn an origin and offset into an
 * absolute position. The file stream leaves the position to the kernel through lseek. Its reads
 * and writes loop until the whole count is moved or the call fails.
 */
#include "core/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ink {

namespace {
// Seeking past the end is allowed, but negative or overflowing targets give -1: with position 10
// and size 100, End with -4 gives 96, and Current with -20 gives -1.
int64_t SeekTarget(int64_t pos, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? pos : size;
  auto target = checked_add(base, offset);
  if (!target || *target < 0) return -1;
  return *target;
}
} // namespace

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // After a seek past the end, m_pos can exceed the size; this check keeps the subtraction below
  // from wrapping.
  if (count == 0 || m_pos >= m_data.size()) return 0;
  const size_t n = std::min(count, m_data.size() - m_pos);
  std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  auto end = checked_add(m_pos, count);
  if (!end) return 0;
  try {
    // Writing beyond the end grows the vector, and resize zero-fills any gap between the old end
    // and m_pos.
    if (*end > m_data.size()) m_data.resize(*end);
  } catch (const std::bad_alloc&) {
    // A failed allocation leaves the bytes and the position unchanged.
    return 0;
  }
  std::memcpy(m_data.data() + m_pos, buffer, count);
  m_pos = *end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t t = SeekTarget(static_cast<int64_t>(m_pos), Size(), offset, origin);
  if (t < 0) return -1;
  m_pos = static_cast<size_t>(t);
  return t;
}

bool TMemoryStream::SetSize(int64_t size) {
  if (size < 0) return false;
  try {
    m_data.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return false;
  }
  // Shrinking pulls the position back to the new end; growing keeps it.
  m_pos = std::min(m_pos, m_data.size());
  return true;
}

size_t TMemoryReadStream::Read(void* buffer, size_t count) {
  if (count == 0 || m_pos >= m_data.size()) return 0;
  const size_t n = std::min(count, m_data.size() - m_pos);
  std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  return n;
}

int64_t TMemoryReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t t = SeekTarget(static_cast<int64_t>(m_pos), Size(), offset, origin);
  if (t < 0) return -1;
  m_pos = static_cast<size_t>(t);
  return t;
}

Result<std::unique_ptr<TFileStream>> TFileStream::OpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::strerror(errno)};
  struct stat st {};
  // A directory can open read-only, so it is rejected here; if fstat itself fails, the descriptor
  // is kept.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{std::strerror(EISDIR)};
  }
  return std::unique_ptr<TFileStream>(new TFileStream(fd));
}

Result<std::unique_ptr<TFileStream>> TFileStream::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error{std::strerror(errno)};
  return std::unique_ptr<TFileStream>(new TFileStream(fd));
}

TFileStream::~TFileStream() {
  if (m_fd >= 0) ::close(m_fd);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(m_fd, p + done, count - done);
    // Interrupted calls are retried; end of file or an error stops the loop with the partial
    // count, which ReadExact reports as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  size_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(m_fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Begin ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() const {
  struct stat st {};
  // A failed fstat reports size 0, the same as an empty file.
  if (::fstat(m_fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool TFileStream::SetSize(int64_t size) {
  if (size < 0) return false;
  // A file extended this way reads back zeros in the new part.
  return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool TFileStream::Sync() { return ::fsync(m_fd) == 0; }

} // namespace ink
