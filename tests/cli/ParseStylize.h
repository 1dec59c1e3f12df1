#pragma once
// Parses stylize options as the command would get them on its command line.

#include <string>
#include <vector>

#include "cli/StylizeOptions.h"

namespace ink::test {

inline Result<cli::TStylizeOptions> ParseStylize(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return cli::ParseStylizeOptions(argv);
}

} // namespace ink::test
