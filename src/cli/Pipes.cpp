/*
 * Lets a picture pass through standard input and output. ReadStandardInput gathers all the bytes,
 * and FileTypeOfPipedPicture sniffs the first sixteen of them to pick a format this build reads.
 * KeepInTemporaryFile then writes the bytes to a temporary file carrying that format's extension,
 * so loaders that work by file name can open it. WriteStandardOutput sends results out. Every read
 * and write loop retries when interrupted by a signal (EINTR).
 */
#include "cli/Pipes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "cli/FileChecks.h"
#include "cli/Interrupts.h"
#include "io/FormatRegistry.h"

namespace ink::cli {

Result<std::vector<uint8_t>> ReadStandardInput() {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::strerror(errno)};
    // A read of zero bytes is end of input; until then the input is appended in 64 KiB chunks.
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

Result<bool> WriteStandardOutput(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero is treated as an I/O error, because otherwise the loop would never
    // advance.
    if (n <= 0) return Error{std::strerror(n < 0 ? errno : EIO)};
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<int> FileTypeOfPipedPicture(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return Error{"file is empty"};
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 16));
  const int type = SniffFileType(head);
  const TIKFileFormatInfo* info = type ? FindFormatByType(BuiltinFileFormats(), type) : nullptr;
  if (info && CanRead(*info)) return type;
  if (info) return Error{"it looks like a " + std::string(info->FullName) + " file, which this build does not read"};
  return Error{"its first bytes show no format this build reads"};
}

Result<std::string> KeepInTemporaryFile(const std::vector<uint8_t>& bytes, int fileType) {
  const TIKFileFormatInfo* info = FindFormatByType(BuiltinFileFormats(), fileType);
  if (!info) return Error{"unknown file type"};
  const std::string_view exts = info->Extensions;
  // Extensions is a ';'-separated list, and only its first entry is used as the suffix.
  const std::string ext = "." + std::string(exts.substr(0, exts.find(';')));
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  std::string name = ((ec ? std::filesystem::path("/tmp") : dir) / ("inkvale-stdin-XXXXXX" + ext)).string();
  // Passing the suffix length keeps the extension out of the six X's that mkstemps replaces, so
  // the new file keeps its extension.
  const int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
  if (fd < 0) return Error{std::strerror(errno)};
  // The file is registered before writing so that an interrupt removes a partial file; on a write
  // failure it is removed and unregistered here instead.
  RemoveOnInterrupt(name);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(name.c_str());
      ForgetOnInterrupt(name);
      return Error{std::strerror(err)};
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return name;
}

} // namespace ink::cli
