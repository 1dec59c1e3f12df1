// The format lists of the help texts and the README come from the format table.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/FormatList.h"
#include "io/FormatRegistry.h"

namespace ink::cli {
namespace {

// Reads the whole file as text; a missing file gives an empty string, which the ASSERTs below then
// catch as absent markers.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FormatList, ReadmeListsTheFormatsOfTheTable) {
  const std::string readme = ReadText(std::string(INKVALE_SOURCE_DIR) + "/README.md");
  const std::string open = "<!-- format table -->\n", close = "<!-- end of format table -->";
  const size_t from = readme.find(open), to = readme.find(close);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The README text between the end of the opening marker line and the start of the closing marker
  // must equal the generated Markdown exactly, whitespace included.
  const std::string listed = readme.substr(from + open.size(), to - from - open.size());
  EXPECT_EQ(listed, FormatListMarkdown()) << "README.md's format table should read:\n"
                                          << FormatListMarkdown();
}

TEST(FormatList, HelpNamesEveryFormatThisBuildReadsOrWrites) {
  const std::string help = FormatListText();
  for (const TIKFileFormatInfo& f : BuiltinFileFormats()) {
    SCOPED_TRACE(std::string(f.FullName));
    // A format counts as listed when its short name appears with two spaces before it and one
    // space after it, as in the JPEG line checked below.
    const bool listed = help.find("  " + std::string(f.Name) + " ") != std::string::npos;
    EXPECT_EQ(listed, CanRead(f) || CanWrite(f));
  }
  EXPECT_NE(help.find("  JPEG    read, write   jpg jpeg jpe jif\n"), std::string::npos) << help;
}

TEST(FormatList, WritesOnlyExtensionsOfWritableFormats) {
  EXPECT_TRUE(WritesExtension("png"));
  EXPECT_TRUE(WritesExtension(".JPE"));
  EXPECT_FALSE(WritesExtension("xyz"));
  EXPECT_FALSE(WritesExtension(""));
  for (const TIKFileFormatInfo& f : BuiltinFileFormats()) {
    SCOPED_TRACE(std::string(f.FullName));
    // Each format's first extension, the text before the first ';' in Extensions, must be writable
    // exactly when the format is.
    EXPECT_EQ(WritesExtension(f.Extensions.substr(0, f.Extensions.find(';'))), CanWrite(f));
  }
}

} // namespace
} // namespace ink::cli
