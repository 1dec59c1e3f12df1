#pragma once
// Subcommands of the inkvale command-line tool.

#include <span>
#include <string_view>

namespace ink::cli {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // a file could not be read, decoded, created or written
inline constexpr int kExitUsage = 2;   // bad arguments

struct TCommand {
  std::string_view name;
  std::string_view summary;
  // Runs with the arguments after the command name; returns the exit code.
  int (*run)(std::span<char*> args);
};

} // namespace ink::cli
