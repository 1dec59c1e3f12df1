#pragma once
// The command line's messages on standard error, one style for every command:
//
//   inkvale <command>: cannot read "FILE": REASON
//   inkvale <command>: cannot write "FILE": REASON
//   inkvale <command>: warning: "FILE": REASON
//   inkvale <command>: WHAT WAS WRONG           (usage errors, followed by where to find --help)

#include <string>
#include <string_view>

namespace ink::cli {

std::string CannotRead(std::string_view file, std::string_view reason);
std::string CannotWrite(std::string_view file, std::string_view reason);

// "inkvale <command>: <text>" on standard error.
void Report(std::string_view command, std::string_view text);
// A usage error: what was wrong, then where to find --help.
void ReportUsage(std::string_view command, std::string_view what);

} // namespace ink::cli
