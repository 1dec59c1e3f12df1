#pragma once

#include <span>

namespace ink::cli {

// inkvale stylize INPUT... (-o OUTPUT | -d OUTDIR) [options]
int RunStylize(std::span<char*> args);

} // namespace ink::cli
