/*
 * Reads and rewrites a small INI settings file, with no cache. Every lookup reads the whole file
 * again through ReadLines. Every write reads it, edits the list of lines in memory and passes the
 * whole list to WriteLines. Section headers are recognised by IsSection and keys by IsKey; both
 * trim blanks and compare names through SameName, ignoring ASCII case. Lines are written with CR
 * LF endings and read with a trailing CR removed, so lines that are not edited keep their text.
 */
#include "app/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace ink {

namespace {

// A settings file is a handful of lines; anything much larger is not ours and is not read.
constexpr std::streamsize kMaxFileSize = 1 << 20;

// Only space, tab, CR and LF count as blanks; an all-blank line gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  // Bytes are cast to unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One byte more than the limit is read, to tell a file of exactly 1 MiB from a larger one. A
// larger file and a file that cannot be opened both give no lines, so lookups give defaults and a
// write starts from an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
  in.read(text.data(), kMaxFileSize + 1);
  if (in.gcount() > kMaxFileSize) return lines;
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream ss(text);
  for (std::string line; std::getline(ss, line);) {
    // getline splits only on LF, so the CR of a CR LF ending is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  // A header is any trimmed line that starts with '[' and holds a ']'. Text after the first ']' is
  // ignored and the name is trimmed, so "[ Options ] ;x" names Options.
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

bool IsKey(const std::string& line, const std::string& key, std::string* value) {
  // Only the first '=' splits name from value, so the value may contain '='. A null value pointer
  // only tests the name.
  const size_t eq = line.find('=');
  if (eq == std::string::npos || !SameName(Trim(line.substr(0, eq)), key)) return false;
  if (value) *value = Trim(line.substr(eq + 1));
  return true;
}

// Replaces the file through a temporary file and a rename.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  const std::string temp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    out.flush();
    // The stream state after flush also covers a failure to open the temporary file; the partial
    // temporary file is removed before throwing.
    if (!out) {
      std::remove(temp.c_str());
      throw std::runtime_error("Unable to write to " + path);
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("Unable to write to " + path);
  }
}

// Only a value of at least two characters with a quote at both ends loses them; a lone '"' stays
// as it is.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

std::string Quote(const std::string& value) {
  // Leading or trailing blanks would be trimmed by IsKey, and a leading quote could be taken off
  // by Unquote, so such values are wrapped. " a" is written as "" a"" and reads back as " a".
  const bool needs = !value.empty() && (Trim(value) != value || value.front() == '"');
  return needs ? '"' + value + '"' : value;
}

} // namespace

int TIniFile::ParseInteger(const std::string& raw, int defaultValue) {
  const std::string text = Trim(raw);
  if (text.empty()) return defaultValue;
  // "0x" alone is not taken as hexadecimal; it then fails as a decimal number and gives the
  // default.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.c_str() + (hex ? 2 : 0);
  // strtoll with base 16 would also accept a sign or blanks, so a hex digit must come first.
  if (hex && !std::isxdigit(static_cast<unsigned char>(*begin))) return defaultValue;
  char* end = nullptr;
  // errno is cleared so that an ERANGE left by an earlier call is not read as this one's.
  errno = 0;
  const long long v = std::strtoll(begin, &end, hex ? 16 : 10);
  // Trailing characters are refused, so "12px" gives the default. A decimal value may still carry
  // a sign, as in "-5".
  if (end == begin || *end != '\0' || errno == ERANGE) return defaultValue;
  // Hexadecimal values are 32-bit patterns: 0xFFFFFFFF reads as -1.
  if (hex) return v > 0xFFFFFFFFLL ? defaultValue : static_cast<int>(static_cast<uint32_t>(v));
  // Decimal values outside 32 bits give the default rather than wrapping.
  if (v < INT32_MIN || v > INT32_MAX) return defaultValue;
  return static_cast<int>(v);
}

std::optional<std::string> TIniFile::FindValue(const std::string& section, const std::string& key) const {
  // The first matching key in file order wins. A section name that appears twice is searched in
  // both places, and keys before any header never match.
  bool inSection = false;
  for (const std::string& line : ReadLines(m_path)) {
    std::string name;
    if (IsSection(line, name)) {
      inSection = SameName(name, section);
      continue;
    }
    std::string value;
    if (inSection && IsKey(line, key, &value)) return value;
  }
  return std::nullopt;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
  const std::optional<std::string> value = FindValue(section, key);
  return value ? ParseInteger(*value, defaultValue) : defaultValue;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) const {
  std::vector<std::string> lines = ReadLines(m_path);
  const std::string entry = key + "=" + std::to_string(value);
  bool inSection = false, done = false;
  // A matching section that runs to the end of the file ends at lines.size().
  size_t sectionEnd = lines.size();
  bool sectionFound = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name;
    if (IsSection(lines[i], name)) {
      // The scan stops at the first header after the matching section, so a later section of the
      // same name is not searched.
      if (inSection) {
        sectionEnd = i;
        break;
      }
      inSection = SameName(name, section);
      sectionFound = sectionFound || inSection;
      continue;
    }
    if (inSection && IsKey(lines[i], key, nullptr)) {
      // The replaced line takes the caller's spelling of the key.
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (sectionFound) {
      // After the section's last non-blank line.
      size_t at = sectionEnd;
      while (at > 0 && Trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
      // A new section is set off by one blank line unless the file already ends with one.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  WriteLines(m_path, lines);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const std::optional<std::string> value = FindValue(section, key);
  return value ? Unquote(*value) : defaultValue;
}

void TIniFile::WriteSection(const std::string& section, const TKeys& keys) const {
  // Every section of this name, wherever it stands, is removed up to the next header, and its
  // header line with it, because inSection is set before the push. The new section is then
  // appended at the end of the file.
  std::vector<std::string> kept;
  bool inSection = false;
  for (const std::string& line : ReadLines(m_path)) {
    std::string name;
    if (IsSection(line, name)) inSection = SameName(name, section);
    if (!inSection) kept.push_back(line);
  }
  while (!kept.empty() && Trim(kept.back()).empty()) kept.pop_back();
  if (!keys.empty()) {
    if (!kept.empty()) kept.emplace_back();
    kept.push_back("[" + section + "]");
    // Keys are written in the given order; duplicates are not merged.
    for (const auto& [key, value] : keys) kept.push_back(key + "=" + Quote(value));
  }
  WriteLines(m_path, kept);
}

} // namespace ink
