/*
 * Implements the safe writer over a raw POSIX descriptor. Create makes an exclusive temporary file
 * beside the target and wraps it in TFdStream. The codec writes through Stream, then Commit syncs,
 * closes and renames the file over the target; the destructor removes it if Commit never
 * succeeded. A process-wide registry under one mutex tracks every open temporary path, so
 * AbandonTemporaryFiles can remove them all and make later Create and Commit calls fail.
 */
#include "io/common/SafeFile.h"

#include <atomic>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ink::io {

namespace {

// A read-write stream over a descriptor it owns.
class TFdStream final : public TStream {
public:
  explicit TFdStream(int fd) : m_fd(fd) {}
  ~TFdStream() override { Close(); }
  size_t Read(void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(m_fd, static_cast<uint8_t*>(buffer) + done, count - done);
      // A read interrupted by a signal is retried; end of file or any other error ends the loop
      // with the bytes read so far.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  size_t Write(const void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(m_fd, static_cast<const uint8_t*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      // Only the first errno is kept, so WriteError reports the refusal behind the short write.
      if (n < 0 && !m_writeError) m_writeError = errno;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int whence = origin == TSeekOrigin::Begin     ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }
  int64_t Size() const override {
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  bool SetSize(int64_t size) override {
    return size >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
  }
  int Fd() const { return m_fd; }
  int WriteError() const { return m_writeError; }
  // Syncs and closes; 0 or the errno of the failure.
  int Finish() {
    int err = 0;
    // EINVAL from fsync means the descriptor cannot be synced and is not counted as an error;
    // close runs even after a failed fsync, and the first error is kept.
    if (::fsync(m_fd) != 0 && errno != EINVAL) err = errno;
    if (::close(m_fd) != 0 && !err) err = errno;
    // Setting -1 keeps the destructor's Close from closing the descriptor a second time.
    m_fd = -1;
    return err;
  }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd;
  int m_writeError = 0; // errno of the first failed write
};

std::atomic<unsigned> g_tempCounter{0};

// The temporary files of this process that are still open, so that a program ending on a
// signal can remove them. Making, renaming and removing a temporary file all happen under the
// lock: once AbandonTemporaryFiles has run, no temporary file exists and none can appear.
struct TTempRegistry {
  std::mutex mutex;
  std::set<std::string> paths;
  bool abandoned = false;
};
TTempRegistry& Temps() {
  static TTempRegistry registry;
  return registry;
}

} // namespace

Result<std::unique_ptr<TSafeFileWriter>> TSafeFileWriter::Create(const std::string& target) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Error{std::strerror(EISDIR)};
  if (exists && ::access(target.c_str(), W_OK) != 0) return Error{std::strerror(errno)};

  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  int fd = -1;
  std::string temp;
  TTempRegistry& temps = Temps();
  // The lock is held until the path is registered, so AbandonTemporaryFiles cannot run between
  // creating the file and recording it.
  std::lock_guard lock(temps.mutex);
  if (temps.abandoned) return Error{std::strerror(ECANCELED)};
  // O_EXCL never opens an existing file. A name already taken (EEXIST) is retried with the next
  // counter, up to 100 times, and any other error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "." + base + ".inkvale-" + std::to_string(::getpid()) + "-" +
           std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Error{std::strerror(errno)};
  temps.paths.insert(temp);
  // A replaced file keeps its permissions.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  std::unique_ptr<TSafeFileWriter> w(new TSafeFileWriter());
  w->m_target = target;
  w->m_temp = temp;
  w->m_stream = std::make_unique<TFdStream>(fd);
  return w;
}

// m_stream is always a TFdStream here, since Create is where it is set.
int TSafeFileWriter::WriteError() const { return static_cast<const TFdStream*>(m_stream.get())->WriteError(); }

TSafeFileWriter::~TSafeFileWriter() {
  if (!m_committed) {
    m_stream.reset();
    TTempRegistry& temps = Temps();
    std::lock_guard lock(temps.mutex);
    // Erase succeeds only while the path is still registered, so a file AbandonTemporaryFiles
    // already removed is not unlinked again.
    if (temps.paths.erase(m_temp)) ::unlink(m_temp.c_str());
  }
}

Result<void> TSafeFileWriter::Commit() {
  auto* s = static_cast<TFdStream*>(m_stream.get());
  // Finish closes the descriptor even when it fails; m_committed stays false, so the destructor
  // then removes the temporary file.
  if (const int err = s->Finish()) return Error{std::strerror(err)};
  TTempRegistry& temps = Temps();
  std::lock_guard lock(temps.mutex);
  if (temps.abandoned) return Error{std::strerror(ECANCELED)};
  // A failed rename leaves the target untouched and the temporary file registered for the
  // destructor to remove.
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return Error{std::strerror(errno)};
  temps.paths.erase(m_temp);
  m_committed = true;
  return {};
}

void AbandonTemporaryFiles() {
  TTempRegistry& temps = Temps();
  std::lock_guard lock(temps.mutex);
  for (const std::string& path : temps.paths) ::unlink(path.c_str());
  temps.paths.clear();
  temps.abandoned = true;
}

} // namespace ink::io
