/*
 * Tidies paths and finds the user's data folder from the environment.
 */
#include "styler/DataFolder.h"

#include <cstdlib>
#include <vector>

namespace ink {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    // A ".." cancels the previous part unless that is itself ".."; relative paths keep leading
    // ".." parts, so "../a/../.." gives "../..".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (part == ".." && absolute) continue; // nothing above the root
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // An empty relative result such as "a/.." becomes "."; an absolute one is already "/".
  return out.empty() ? "." : out;
}

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  const std::string folder = home && *home ? CleanPath(home) : "/";
  return folder + "/.local/share";
}

} // namespace ink
