#pragma once
// The image file commands: convert and info.

#include <span>

namespace ink::cli {

// inkvale convert INPUT OUTPUT
int RunConvert(std::span<char*> args);
// inkvale info [--json] INPUT...
int RunInfo(std::span<char*> args);

} // namespace ink::cli
