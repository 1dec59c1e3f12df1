#pragma once
// TIniFile: integer keys of an INI file, read and written one key at a time, each call going
// straight to the file (nothing is cached). Plain C++, no display needed.
//
// Reading never fails: a missing or unreadable file, a missing section or key, or a value
// that is not an integer all give the default. A value "0x..." (or "0X...") is hexadecimal.
// Section and key names match without regard to case. Writing replaces the file through a
// temporary file and a rename, so a failed write never leaves half a file; it throws
// std::runtime_error("Unable to write to <path>").

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ink {

class TIniFile {
public:
  explicit TIniFile(std::string path) : m_path(std::move(path)) {}
  const std::string& FileName() const { return m_path; }

  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  void WriteInteger(const std::string& section, const std::string& key, int value) const;
  // A key's text, trimmed, with one pair of surrounding double quotes removed.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // Replaces a whole section by these keys in this order (an empty list removes it) in one
  // write. A value with surrounding blanks or quotes is written in double quotes, so that it
  // reads back as it was; a value cannot hold a line break.
  using TKeys = std::vector<std::pair<std::string, std::string>>;
  void WriteSection(const std::string& section, const TKeys& keys) const;

  // The integer a stored value stands for, or defaultValue when it is none.
  static int ParseInteger(const std::string& text, int defaultValue);

private:
  // The raw value of key in section, as the file holds it now.
  std::optional<std::string> FindValue(const std::string& section, const std::string& key) const;

  std::string m_path;
};

} // namespace ink
