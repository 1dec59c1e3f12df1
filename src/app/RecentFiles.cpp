/*
 * Reads and writes the recent-file list as numbered keys in one section of the settings file,
 * reading the file afresh on every call. Add, Remove, Clear and the pruning in ExistingFiles each
 * rebuild the whole list and write it back through Store.
 */
#include "app/RecentFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/IniFile.h"

namespace ink {

namespace {
const char* const kSection = "Recent";
// Keys are 1-based: index 0 is "File1", index 9 is "File10".
std::string Key(int i) { return "File" + std::to_string(i + 1); }
} // namespace

std::vector<std::string> TRecentFiles::Files() const {
  const TIniFile ini(m_settingsFile);
  std::vector<std::string> files;
  for (int i = 0; i < kMaxFiles; ++i) {
    std::string file = ini.ReadString(kSection, Key(i), "");
    // Empty entries and repeats are skipped, so a hand-edited file with gaps or duplicates still
    // gives a clean list.
    if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(std::move(file));
  }
  return files;
}

std::vector<std::string> TRecentFiles::ExistingFiles() const {
  const std::vector<std::string> files = Files();
  std::vector<std::string> existing;
  for (const std::string& f : files) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(f, ec)) existing.push_back(f);
  }
  // Writes back only when something was dropped.
  if (existing.size() != files.size()) Store(existing);
  return existing;
}

void TRecentFiles::Add(const std::string& file) const {
  if (file.empty() || file.find_first_of("\r\n") != std::string::npos) return;
  std::vector<std::string> files = Files();
  std::erase(files, file);
  // With A, B, C stored, adding B gives B, A, C; a new file added to ten drops the oldest.
  files.insert(files.begin(), file);
  if (files.size() > static_cast<size_t>(kMaxFiles)) files.resize(kMaxFiles);
  Store(files);
}

void TRecentFiles::Remove(const std::string& file) const {
  std::vector<std::string> files = Files();
  // Nothing is written when the file was not listed.
  if (std::erase(files, file)) Store(files);
}

void TRecentFiles::Clear() const { Store({}); }

void TRecentFiles::Store(const std::vector<std::string>& files) const {
  TIniFile::TKeys keys;
  for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(Key(static_cast<int>(i)), files[i]);
  TIniFile(m_settingsFile).WriteSection(kSection, keys);
}

} // namespace ink
