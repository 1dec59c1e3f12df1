/*
 * Builds a shell command line from style settings. StylizeArguments turns the settings into option
 * words, ShellQuote quotes each word for a POSIX shell, SuggestedOutput derives an output name,
 * and StylizeCommandLine joins them with -o and -- around the files.
 */
#include "styler/StylizeCommandLine.h"

#include <algorithm>
#include <filesystem>

namespace ink {

namespace {

bool IsPlainShellCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

} // namespace

std::vector<std::string> StylizeArguments(const TStyleSettings& s) {
  std::vector<std::string> args;
  for (const TSliderDecl& decl : kSliderDecls) {
    // Left out when automatic, since the command chooses the width itself.
    if (decl.id == TSliderId::OutlineTrackBar && s.AutoOutlineWidth) continue;
    if (decl.id == TSliderId::ShadingAmount && s.AutoBlackShading) {
      args.emplace_back(decl.cliFlag);
      // The automatic shading level is always spelt out, as "--black-shading auto".
      args.emplace_back("auto");
      continue;
    }
    // An outline width set by hand is always given: the command's default is automatic.
    if (s.Slider(decl.id) == decl.start && decl.id != TSliderId::OutlineTrackBar) continue;
    args.emplace_back(decl.cliFlag);
    args.push_back(std::to_string(s.Slider(decl.id)));
  }
  if (s.WhiteBalance) args.emplace_back("--white-balance");
  if (s.BackgroundColour != kStartBackgroundColour) {
    args.emplace_back("--background-colour");
    args.push_back(ColourText(s.BackgroundColour));
  }
  std::string hidden;
  for (const TLayerName& l : kLayerNames)
    if (!s.Visible[l.Layer]) hidden += (hidden.empty() ? "" : ",") + std::string(l.Name);
  if (!hidden.empty()) {
    args.emplace_back("--hide");
    args.push_back(hidden);
  }
  return args;
}

std::string ShellQuote(std::string_view word) {
  // An empty word falls through and becomes ''.
  if (!word.empty() && std::all_of(word.begin(), word.end(), IsPlainShellCharacter)) return std::string(word);
  std::string quoted = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string SuggestedOutput(const std::string& input) {
  const std::filesystem::path path(input);
  // photos/cat.jpg gives photos/cat-inkvale.png; the suffix makes the result never empty, so
  // front() below always has a character.
  const std::string output = (path.parent_path() / (path.stem().string() + "-inkvale.png")).string();
  // A name that begins with a dash would read as an option after -o.
  return output.front() == '-' ? "./" + output : output;
}

std::string StylizeCommandLine(const TStyleSettings& settings, const std::string& input) {
  std::string line = "inkvale stylize";
  for (const std::string& arg : StylizeArguments(settings)) line += " " + ShellQuote(arg);
  line += " -o " + (input.empty() ? std::string("OUTPUT.png") : ShellQuote(SuggestedOutput(input)));
  // The -- ends the options, so an input that starts with a dash is read as a file.
  line += " -- " + (input.empty() ? std::string("INPUT.jpg") : ShellQuote(input));
  return line;
}

} // namespace ink
