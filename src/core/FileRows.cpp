/*
 * Keeps an image's rows in a temporary file with no name, each row at offset rowLen * y and moved
 * with pread and pwrite. A single current-row buffer and any number of extra rows pinned by row
 * number stand in for file rows. Rows mapped writable are written back when the current row moves
 * on, when an extra is freed, or on UnmapAll; DiscardAll drops them unwritten. MapCurrent looks in
 * the extras first and MapExtra takes over the current buffer for the same row, so a row is never
 * held in both.
 */
#include "core/FileRows.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/BitmapSettings.h"
#include "core/Checked.h"

namespace ink {

namespace {
// Loops until all count bytes have moved, retrying on EINTR; a zero return at end of file fails
// like an error.
bool PRead(int fd, void* dst, size_t count, int64_t offset) {
  auto* p = static_cast<uint8_t*>(dst);
  while (count > 0) {
    const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool PWrite(int fd, const void* src, size_t count, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(src);
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Free space is the blocks open to unprivileged users times the fragment size.
bool DiskHasRoom(int fd, int64_t bytes) {
  struct statvfs st {};
  if (::fstatvfs(fd, &st) != 0) return true; // cannot tell: let the writes decide
  const double avail = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
  return avail >= static_cast<double>(bytes);
}
} // namespace

// Fails on a non-positive size or when rowLen * height overflows 64 bits.
std::unique_ptr<TFileRows> TFileRows::Create(int64_t rowLen, int height) {
  auto total = checked_mul<int64_t>(rowLen, height);
  if (!total || rowLen <= 0 || height <= 0) return nullptr;
  std::string pattern = TempFolder();
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  // mkstemp replaces the six X's with a unique name and opens the file.
  pattern += "IMGXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The file is unlinked at once: it needs no name to be used and vanishes even if the
  // process dies.
  ::unlink(name.data());
  // Sizing the file to the whole image at once means unwritten rows read back as zeros instead of
  // failing as short reads.
  if (!DiskHasRoom(fd, *total) || ::ftruncate(fd, static_cast<off_t>(*total)) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TFileRows>(new TFileRows(fd, std::string(name.data()), rowLen, height));
}

TFileRows::TFileRows(int fd, std::string name, int64_t rowLen, int height)
    : m_fd(fd), m_name(std::move(name)), m_rowLen(rowLen), m_height(height) {
  m_currentRow.bytes.resize(static_cast<size_t>(rowLen));
}

// Closing the last descriptor releases the unnamed file's storage.
TFileRows::~TFileRows() { ::close(m_fd); }

// A failed read leaves a row of zeros.
void TFileRows::ReadRow(int y, uint8_t* dst) const {
  if (!PRead(m_fd, dst, static_cast<size_t>(m_rowLen), m_rowLen * y))
    std::memset(dst, 0, static_cast<size_t>(m_rowLen));
}

// A failed write is not reported.
void TFileRows::WriteRow(int y, const uint8_t* src) {
  PWrite(m_fd, src, static_cast<size_t>(m_rowLen), m_rowLen * y);
}

// A row mapped for writing only is not read, so its buffer still holds the previous current row's
// bytes until the caller fills it.
uint8_t* TFileRows::MapCurrent(int y, TIKDataAccess access) {
  auto extra = m_extra.find(y);
  if (extra != m_extra.end()) {
    // The writable flag only grows: once any caller wrote, the row is written back.
    extra->second.writable |= (access & ikdWrite) != 0;
    return extra->second.bytes.data();
  }
  if (y == m_current) {
    m_currentRow.writable |= (access & ikdWrite) != 0;
    return m_currentRow.bytes.data();
  }
  // The displaced row goes to the file only if it was mapped writable.
  if (m_current >= 0 && m_currentRow.writable) WriteRow(m_current, m_currentRow.bytes.data());
  m_current = y;
  m_currentRow.writable = (access & ikdWrite) != 0;
  if (access & ikdRead) ReadRow(y, m_currentRow.bytes.data());
  return m_currentRow.bytes.data();
}

uint8_t* TFileRows::MapExtra(int y, TIKDataAccess access) {
  auto it = m_extra.find(y);
  if (it != m_extra.end()) {
    it->second.writable |= (access & ikdWrite) != 0;
    return it->second.bytes.data();
  }
  MappedRow row;
  if (y == m_current) {
    // Hand the current row over so both views of the row stay one buffer.
    row = std::move(m_currentRow);
    // The moved-out buffer is replaced, and m_current = -1 stops a later switch from writing this
    // row back from the current slot.
    m_currentRow = MappedRow{};
    m_currentRow.bytes.resize(static_cast<size_t>(m_rowLen));
    m_current = -1;
  } else {
    row.bytes.resize(static_cast<size_t>(m_rowLen));
    if (access & ikdRead) ReadRow(y, row.bytes.data());
  }
  row.writable |= (access & ikdWrite) != 0;
  return m_extra.emplace(y, std::move(row)).first->second.bytes.data();
}

// Rows not held as extras are ignored.
void TFileRows::FreeExtra(int y) {
  auto it = m_extra.find(y);
  if (it == m_extra.end()) return;
  if (it->second.writable) WriteRow(y, it->second.bytes.data());
  m_extra.erase(it);
}

void TFileRows::UnmapAll() {
  if (m_current >= 0 && m_currentRow.writable) WriteRow(m_current, m_currentRow.bytes.data());
  m_current = -1;
  for (auto& [y, row] : m_extra)
    if (row.writable) WriteRow(y, row.bytes.data());
  m_extra.clear();
}

void TFileRows::DiscardAll() {
  m_current = -1;
  m_extra.clear();
}

bool TFileRows::ReadBytes(int64_t offset, void* dst, int64_t count) const {
  return PRead(m_fd, dst, static_cast<size_t>(count), offset);
}

bool TFileRows::WriteBytes(int64_t offset, const void* src, int64_t count) {
  return PWrite(m_fd, src, static_cast<size_t>(count), offset);
}

// Copies file contents only, the smaller of the two sizes, so rows still mapped in either object
// and not written back are left out; 2.5 MiB goes as chunks of 1, 1 and 0.5 MiB.
bool TFileRows::CopyFrom(const TFileRows& other) {
  constexpr int64_t kChunk = 1 << 20;
  const int64_t total = std::min(m_rowLen * m_height, other.m_rowLen * other.m_height);
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(kChunk, total)));
  for (int64_t off = 0; off < total; off += kChunk) {
    const int64_t n = std::min(kChunk, total - off);
    if (!other.ReadBytes(off, buf.data(), n) || !WriteBytes(off, buf.data(), n)) return false;
  }
  return true;
}

} // namespace ink
