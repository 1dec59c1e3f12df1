/*
 * Builds the list of image formats for the help texts and the README from the registry, leaving
 * out formats this build neither reads nor writes. It also answers whether an output extension can
 * be written.
 */
#include "cli/FormatList.h"

#include <cctype>
#include <cstdio>

#include "io/FormatRegistry.h"

namespace ink::cli {

namespace {

bool Listed(const TIKFileFormatInfo& f) { return CanRead(f) || CanWrite(f); }

std::string_view Abilities(const TIKFileFormatInfo& f) {
  if (CanRead(f) && CanWrite(f)) return "read, write";
  // Only called for listed formats, so a format that cannot be read here is write-only.
  return CanRead(f) ? "read" : "write";
}

// "JPG;JPEG" as "jpg jpeg" (or with another separator).
std::string LowerExtensions(std::string_view list, std::string_view separator) {
  std::string out;
  // Example: "JPG;JPEG" with ", " gives "jpg, jpeg". The unsigned char cast keeps tolower defined
  // for bytes above 127.
  for (char c : list) {
    if (c == ';')
      out += separator;
    else
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

} // namespace

bool WritesExtension(std::string_view ext) {
  const TIKFileFormatInfo* info = FindFormatByExtension(BuiltinFileFormats(), ext);
  return info && CanWrite(*info);
}

std::string FormatListText() {
  std::string out;
  for (const TIKFileFormatInfo& f : BuiltinFileFormats()) {
    if (!Listed(f)) continue;
    char line[160];
    // The .* precision takes each string_view's length, since its data need not end in a
    // terminator. Widths 7 and 13 pad the first two columns.
    std::snprintf(line, sizeof line, "  %-7.*s %-13.*s %s\n", static_cast<int>(f.Name.size()), f.Name.data(),
                  static_cast<int>(Abilities(f).size()), Abilities(f).data(),
                  LowerExtensions(f.Extensions, " ").c_str());
    out += line;
  }
  return out;
}

std::string FormatListMarkdown() {
  std::string out = "| format | extensions | this build |\n|---|---|---|\n";
  for (const TIKFileFormatInfo& f : BuiltinFileFormats()) {
    if (!Listed(f)) continue;
    out += "| " + std::string(f.FullName) + " | " + LowerExtensions(f.Extensions, ", ") + " | " +
           std::string(Abilities(f)) + " |\n";
  }
  return out;
}

} // namespace ink::cli
