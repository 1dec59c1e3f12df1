/*
 * Builds the command line's error texts and prints them on standard error after an "inkvale
 * <command>:" prefix; ReportUsage adds the pointer to --help.
 */
#include "cli/Report.h"

#include <cstdio>

namespace ink::cli {

namespace {
// Standard input and output are named in plain words, files in quotes.
std::string Quoted(std::string_view file) {
  // Matches the words themselves rather than "-", so callers pass the standard streams already
  // named.
  if (file == "standard input" || file == "standard output") return std::string(file);
  return "\"" + std::string(file) + "\"";
}
} // namespace

std::string CannotRead(std::string_view file, std::string_view reason) {
  return "cannot read " + Quoted(file) + ": " + std::string(reason);
}

std::string CannotWrite(std::string_view file, std::string_view reason) {
  return "cannot write " + Quoted(file) + ": " + std::string(reason);
}

void Report(std::string_view command, std::string_view text) {
  // %.*s prints string_views, which need not end in a null byte.
  std::fprintf(stderr, "inkvale %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(text.size()), text.data());
}

void ReportUsage(std::string_view command, std::string_view what) {
  Report(command, what);
  std::fprintf(stderr, "Run 'inkvale %.*s --help' for the options.\n", static_cast<int>(command.size()),
               command.data());
}

} // namespace ink::cli
