// inkvale: the command-line face of Inkvale.

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "cli/Command.h"
#include "cli/ImageCommands.h"
#include "cli/Interrupts.h"
#include "cli/StylizeCommand.h"

namespace ink::cli {
namespace {

// Registered subcommands, in the order --help lists them.
constexpr std::array kCommands{
    TCommand{"stylize", "turn photos into cartoon drawings", RunStylize},
    TCommand{"convert", "convert an image file to another format", RunConvert},
    TCommand{"info", "print the parameters of an image file", RunInfo},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: inkvale <command> [options]\n"
               "\n"
               "Inkvale turns photos into cartoon drawings and converts and inspects images.\n"
               "\n"
               "Commands:\n");
  for (const TCommand& c : kCommands)
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  std::fprintf(out,
               "\n"
               "Options:\n"
               "  -h, --help     show this help and exit\n"
               "  -V, --version  show the version and exit\n"
               "\n"
               "Run 'inkvale <command> --help' for the options of a command.\n");
}

int Main(int argc, char** argv) {
  // A file-size limit then fails the write with "File too large", which the save reports,
  // instead of killing the program half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Likewise a closed pipe on standard output is a failed write ("Broken pipe").
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "-h" || first == "--help" || first == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  if (first == "-V" || first == "--version") {
    std::printf("inkvale %s\n", INKVALE_VERSION);
    return kExitOk;
  }
  for (const TCommand& c : kCommands)
    if (c.name == first) {
      EndCleanlyOnInterrupt(c.name);
      return c.run(std::span<char*>(argv + 2, static_cast<size_t>(argc - 2)));
    }
  std::fprintf(stderr, "inkvale: unknown command '%s'\nRun 'inkvale --help' for the list of commands.\n",
               argv[1]);
  return kExitUsage;
}

} // namespace
} // namespace ink::cli

int main(int argc, char** argv) { return ink::cli::Main(argc, argv); }
