/*
 * Checks that the commands run on files before any work starts. They tell whether two names reach
 * the same file, whether an input can be read, whether an output folder can take new files, and
 * which format a file's first bytes or an extension select. Identity is the device and inode pair
 * when a file exists, and the resolved absolute path when it does not; IsSameFile and TFileSet
 * both use this rule. One signature table serves sniffing from a path, sniffing from bytes already
 * read, and turning an extension into a short format name through the format registry.
 */
#include "cli/FileChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "io/FormatRegistry.h"

namespace ink::cli {

namespace fs = std::filesystem;

namespace {

std::string SystemText(int err) { return std::strerror(err); }

// The formats a reader recognises by their first bytes, with the extensions that select them.
struct TSignature {
  std::string_view name;
  std::string_view magic;
  int fileType;
};
constexpr TSignature kSignatures[] = {
    {"JPEG", "\xFF\xD8\xFF", ioJPEG},
    {"PNG", "\x89PNG\r\n\x1A\n", ioPNG},
    {"GIF", "GIF8", ioGIF},
    {"BMP", "BM", ioBMP},
    {"TIFF", std::string_view("II*\0", 4), ioTIFF},
    {"TIFF", std::string_view("MM\0*", 4), ioTIFF},
    {"PSD", "8BPS", ioPSD},
};

} // namespace

namespace {
// When weakly_canonical reports an error, the lexically normalised absolute path is used instead,
// so every name yields some key.
std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).lexically_normal().string() : r.string();
}
} // namespace

// A path that exists is stored by identity, so two names or hard links reaching one file share an
// entry; a missing path is stored by its resolved name.
void TFileSet::Add(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    m_byInode.emplace(std::pair{st.st_dev, st.st_ino}, path);
  else
    m_byPath.emplace(ResolvedPath(path), path);
}

// Which map is searched depends on whether path exists now. An existing file is looked up only
// among entries that existed when added, and a missing one only among missing ones.
const std::string* TFileSet::Find(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    auto it = m_byInode.find({st.st_dev, st.st_ino});
    return it == m_byInode.end() ? nullptr : &it->second;
  }
  auto it = m_byPath.find(ResolvedPath(path));
  return it == m_byPath.end() ? nullptr : &it->second;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // One name exists and the other does not, so they cannot be the same file.
  if (hasA != hasB) return false;
  std::error_code ea, eb;
  const fs::path ra = fs::weakly_canonical(fs::absolute(a), ea), rb = fs::weakly_canonical(fs::absolute(b), eb);
  // Neither exists: the names are equal only when both resolve without error to the same path.
  return !ea && !eb && ra == rb;
}

std::optional<std::string> ReadProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemText(errno);
  // A directory passes stat and may open for reading, so it is refused first with the system's
  // text for EISDIR.
  if (S_ISDIR(st.st_mode)) return SystemText(EISDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemText(errno);
  ::close(fd);
  // This runs after the open test, so an empty file that cannot be read reports the open error.
  // Only regular files are measured, so a pipe of size zero passes.
  if (S_ISREG(st.st_mode) && st.st_size == 0) return std::string("file is empty");
  return std::nullopt;
}

std::optional<std::string> PrepareFolder(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  // An error from create_directories is held until stat shows the folder is missing, and then
  // preferred to stat's own errno.
  if (::stat(dir.c_str(), &st) != 0) return ec ? ec.message() : SystemText(errno);
  if (!S_ISDIR(st.st_mode)) return SystemText(ENOTDIR);
  // Making entries in a directory needs both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return SystemText(errno);
  return std::nullopt;
}

std::string ParentFolder(const std::string& file) { return fs::path(file).parent_path().string(); }

std::string SniffFormat(const std::string& path) {
  // The buffer is as long as the longest signature; a short read can only match the signatures
  // that fit in it.
  char head[8] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n <= 0) return {};
  const std::string_view bytes(head, static_cast<size_t>(n));
  // The first match wins; the two TIFF entries share a name and a type.
  for (const TSignature& s : kSignatures)
    if (bytes.starts_with(s.magic)) return std::string(s.name);
  return {};
}

int SniffFileType(std::string_view firstBytes) {
  for (const TSignature& s : kSignatures)
    if (firstBytes.starts_with(s.magic)) return s.fileType;
  return 0;
}

std::string FormatOfExtension(const std::string& ext) {
  const TIKFileFormatInfo* info = FindFormatByExtension(BuiltinFileFormats(), ext);
  if (!info) return {};
  // Several entries may share a type; the name of the first one is returned.
  for (const TSignature& s : kSignatures)
    if (s.fileType == info->FileType) return std::string(s.name);
  return {};
}

} // namespace ink::cli
