/*
 * Wraps CLI11 so that each command reads options the same way. Value options collect every
 * occurrence as text, and ParseWithApp splits off "--" and runs the parser. LastValue, OnlyValue
 * and NumberIn then check the collected text and return errors that name the option. ParseInteger
 * is the strict whole-number reading that NumberIn relies on.
 */
#include "cli/OptionParsing.h"

#include <algorithm>
#include <charconv>

namespace ink::cli {

void AddValueOption(CLI::App& app, const std::string& names, std::vector<std::string>& into) {
  // expected(0, 1) lets the option appear without a value, and TakeAll keeps every occurrence
  // instead of only the last.
  app.add_option(names, into)
      ->expected(0, 1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

Result<bool> ParseWithApp(CLI::App& app, std::span<char* const> args, std::vector<std::string>& files) {
  app.allow_extras();
  // "--" is split off here: the parser would otherwise lose names after it once a repeatable
  // option has been given.
  std::vector<std::string> options;
  std::vector<std::string> after;
  bool filesOnly = false;
  // Only the first "--" switches modes; a later one counts as a file name. For example, "-x -- f
  // -- g" gives options {"-x"} and files {"f", "--", "g"}.
  for (std::string_view a : args) {
    if (!filesOnly && a == "--")
      filesOnly = true;
    else
      (filesOnly ? after : options).emplace_back(a);
  }
  std::reverse(options.begin(), options.end()); // the parser takes them last first
  try {
    app.parse(options);
  } catch (const CLI::ParseError& e) {
    return Error{e.what()};
  }
  // Extras that look like options, a dash plus at least one character, are refused; a lone "-"
  // passes through as the standard-stream name.
  for (const std::string& extra : app.remaining())
    if (extra.size() > 1 && extra.front() == '-') return Error{"unknown option " + extra};
  files.insert(files.end(), after.begin(), after.end());
  return true;
}

Error UsageError(std::string_view option, std::string_view what) {
  return Error{"option " + std::string(option) + ": " + std::string(what)};
}

Result<std::optional<std::string>> LastValue(const std::vector<std::string>& given, std::string_view option,
                                             std::string_view what) {
  // An empty list means the option never appeared, while "" as the last entry means it appeared
  // without a value.
  if (given.empty()) return std::optional<std::string>();
  if (given.back().empty()) return UsageError(option, "needs " + std::string(what));
  return std::optional<std::string>(given.back());
}

Result<std::optional<std::string>> OnlyValue(const std::vector<std::string>& given, std::string_view option,
                                             std::string_view what) {
  if (given.size() > 1) return UsageError(option, "is given more than once");
  return LastValue(given, option, what);
}

Result<std::optional<long long>> NumberIn(const std::vector<std::string>& given, std::string_view option,
                                          long long min, long long max, std::string_view what) {
  auto v = LastValue(given, option, what);
  if (!v) return Error{v.error()};
  if (!*v) return std::optional<long long>();
  auto n = ParseInteger(**v);
  if (!n || *n < min || *n > max)
    return UsageError(option, "expects a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return std::optional<long long>(*n);
}

std::optional<long long> ParseInteger(std::string_view text) {
  long long v = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // Trailing characters such as "12x", values outside long long, and a leading "+" or space are
  // all rejected, because from_chars stops short of the end or fails on them.
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return v;
}

} // namespace ink::cli
