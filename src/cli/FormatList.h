#pragma once
// The image formats as the command line and the README present them, taken from the format
// table (io/FormatRegistry.h): only the formats this build reads or writes.

#include <string>
#include <string_view>

namespace ink::cli {

// True when this build writes files whose name ends in ext (with or without its dot).
bool WritesExtension(std::string_view ext);

// One line per format for the help texts: "  JPEG    read, write   jpg jpeg jpe jif".
std::string FormatListText();

// The same as a Markdown table, as the README's "Formats" section holds it.
std::string FormatListMarkdown();

} // namespace ink::cli
