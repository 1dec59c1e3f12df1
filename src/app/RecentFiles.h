#pragma once
// The files opened lately, newest first, kept in the settings file (section "Recent", keys
// "File1" to "File10") so that they survive the run. Plain C++: the window shows the list in
// its "Open Recent" menu.
//
// Every call reads the file afresh and every change writes it at once, so two windows do not
// undo each other's entries. Files that no longer exist are dropped when the list is shown; a
// name that cannot be stored (one holding a line break) is not remembered.

#include <string>
#include <vector>

namespace ink {

class TRecentFiles {
public:
  static constexpr int kMaxFiles = 10;

  explicit TRecentFiles(std::string settingsFile) : m_settingsFile(std::move(settingsFile)) {}

  // The list as stored.
  std::vector<std::string> Files() const;
  // The list without the files that are gone, which are also removed from the file.
  std::vector<std::string> ExistingFiles() const;
  // Puts a file at the top (moving it there when listed), keeping at most kMaxFiles.
  void Add(const std::string& file) const;
  void Remove(const std::string& file) const;
  void Clear() const;

  // A write that fails (a read-only settings folder) throws std::runtime_error with the
  // settings file's "Unable to write to ..." message.

private:
  void Store(const std::vector<std::string>& files) const;
  std::string m_settingsFile;
};

} // namespace ink
