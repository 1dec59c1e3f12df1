#pragma once
// The shared way the commands read their options: CLI11 declares and splits them, every value
// is kept as typed, and the commands check the values themselves so that an error names the
// option and what it takes ("option --toon-colours: expects a whole number from 3 to 32").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/Checked.h"

namespace ink::cli {

// Declares a value option: each time it is given adds one entry to `into`, "" when its value is
// missing, so that the check can say what the option needs.
void AddValueOption(CLI::App& app, const std::string& names, std::vector<std::string>& into);

// A parser for a command: its own help flag is off, so that the command declares -h/--help
// and prints its own text.
inline void PrepareApp(CLI::App& app) { app.set_help_flag(); }

// Parses args with app's declarations (positionals go to the app's positional option). Names after "--" are appended to `files` even when they start with a dash. An
// unknown option is an error "unknown option X".
Result<bool> ParseWithApp(CLI::App& app, std::span<char* const> args, std::vector<std::string>& files);

Error UsageError(std::string_view option, std::string_view what);

// The value an option was last given (nothing when not given); an error when it was missing.
Result<std::optional<std::string>> LastValue(const std::vector<std::string>& given, std::string_view option,
                                             std::string_view what);
// As LastValue, and an error when the option was given more than once.
Result<std::optional<std::string>> OnlyValue(const std::vector<std::string>& given, std::string_view option,
                                             std::string_view what);
// The last value as a whole number in [min, max].
Result<std::optional<long long>> NumberIn(const std::vector<std::string>& given, std::string_view option,
                                          long long min, long long max, std::string_view what = "a number");

std::optional<long long> ParseInteger(std::string_view text);

} // namespace ink::cli
