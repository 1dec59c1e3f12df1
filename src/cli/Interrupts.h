#pragma once
// Ending a command on SIGINT or SIGTERM without leaving debris: no temporary file stays behind,
// no output is half-written, and the exit status says the run was interrupted.

#include <string>
#include <string_view>

namespace ink::cli {

// Exit status after an interrupt (128 + SIGINT, as shells report it).
inline constexpr int kExitInterrupted = 130;

// From now on SIGINT and SIGTERM make the program remove every temporary file its saves hold,
// print "inkvale <command>: interrupted" and exit with kExitInterrupted. Outputs already
// renamed into place stay. Call before any other thread starts: the signals are taken by a
// thread of their own, so that the clean-up may lock and free like any other code.
void EndCleanlyOnInterrupt(std::string_view command);

// A file of the command's own (standard input kept on disk) that an interrupt removes too,
// until ForgetOnInterrupt.
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(const std::string& path);

} // namespace ink::cli
