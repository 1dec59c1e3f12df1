#pragma once
// The user's data folder, the one that holds the "Morrowfen" folder with the settings and
// presets files. The window asks its toolkit; the command line, which has none, finds the same
// folder by the same rules: $XDG_DATA_HOME as it stands when set and not empty, else the home
// folder ($HOME, tidied; the root when unset) followed by "/.local/share".

#include <string>
#include <string_view>

namespace ink {

std::string UserDataFolder();

// A path with repeated and trailing slashes, "." and resolvable ".." parts removed, the way
// the toolkit tidies the home folder ("/home/u//" -> "/home/u", "/a/../b" -> "/b").
std::string CleanPath(std::string_view path);

} // namespace ink
