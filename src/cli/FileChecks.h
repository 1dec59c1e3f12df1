#pragma once
// What the commands check about files before they start working, so that a batch is refused
// before its first picture rather than failing on each one, and an input is never replaced by
// an output.

#include <map>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <string>
#include <string_view>

namespace ink::cli {

// True when a and b name the same file: the same device and inode when both exist, otherwise
// the same path once both are resolved (symbolic links, "." and "..").
bool IsSameFile(const std::string& a, const std::string& b);

// A set of files recognised by identity, whatever name reaches them.
class TFileSet {
public:
  void Add(const std::string& path);
  // The name under which a file that is the same as path was added, or null.
  const std::string* Find(const std::string& path) const;

private:
  std::map<std::pair<dev_t, ino_t>, std::string> m_byInode;
  std::map<std::string, std::string> m_byPath; // files that did not exist, by resolved path
};

// Why path cannot be read, or nothing when it can be opened for reading: the system's text
// ("No such file or directory", "Permission denied", "Is a directory") or "file is empty".
std::optional<std::string> ReadProblem(const std::string& path);

// Makes folder and its parents when missing and checks that new files can be made in it;
// the system's reason when not. An empty folder name stands for the current folder.
std::optional<std::string> PrepareFolder(const std::string& folder);

// The folder a file is written into ("" for the current folder).
std::string ParentFolder(const std::string& file);

// The format a file's first bytes show ("PNG", "JPEG", ...), or "" when they show none of the
// formats with a signature.
std::string SniffFormat(const std::string& path);

// The file type (ioPNG, ...) the first bytes show, 0 when none.
int SniffFileType(std::string_view firstBytes);

// The short format name an extension selects ("PNG" for ".png"), or "".
std::string FormatOfExtension(const std::string& ext);

} // namespace ink::cli
