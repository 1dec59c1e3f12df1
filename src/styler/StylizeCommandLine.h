#pragma once
// The `inkvale stylize` command line that reproduces the window's settings, for the user to
// paste into a shell or a script. Only settings that differ from their start values are
// spelt out; an outline width chosen from the picture's size is left to the command, which
// chooses it the same way.

#include <string>
#include <string_view>
#include <vector>

#include "styler/StyleSettings.h"

namespace ink {

// The options for the settings, one argument per element ("--toon-colours", "8", ...).
std::vector<std::string> StylizeArguments(const TStyleSettings& settings);

// One word for a POSIX shell: as it stands when it holds only characters no shell treats
// specially, otherwise in single quotes (a quote inside becoming '\'').
std::string ShellQuote(std::string_view word);

// The output a copied command writes for an input: beside it, "<stem>-inkvale.png" ("./" put
// before a name that would begin with a dash).
std::string SuggestedOutput(const std::string& input);

// "inkvale stylize <options> -o <output> -- <input>", every word quoted for the shell. With no
// input file (nothing opened, or a picture pasted from the clipboard) the words INPUT.jpg and
// OUTPUT.png stand in for the files.
std::string StylizeCommandLine(const TStyleSettings& settings, const std::string& input);

} // namespace ink
