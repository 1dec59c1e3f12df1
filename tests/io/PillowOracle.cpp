#include "PillowOracle.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace ink::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Exit status 3 means "no Pillow"; 4 "Pillow could not read the file". Prints the size and
// mode on one line, then the RGBA bytes in hex, then the bytes in the file's own mode in hex
// ("-" when Pillow cannot convert the mode to RGBA).
constexpr const char* kScript = R"(
import sys
try:
    from PIL import Image
except ImportError:
    sys.exit(3)
try:
    im = Image.open(sys.argv[1]); im.load()
except Exception as e:
    print(e); sys.exit(4)
print(im.size[0], im.size[1], im.mode)
try:
    print(im.convert('RGBA').tobytes().hex())
except Exception:
    print('-')
print(im.tobytes().hex())
)";

} // namespace

TPillowImage DecodeWithPillow(const std::string& path) {
  TPillowImage r;
  if (::access(kPython, X_OK) != 0) return r;
  const std::string command = std::string(kPython) + " -c \"$INKVALE_PILLOW_SCRIPT\" '" + path + "' 2>&1";
  ::setenv("INKVALE_PILLOW_SCRIPT", kScript, 1);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 3 || code < 0) return r;
  r.available = true;
  if (code != 0) {
    r.error = out;
    return r;
  }
  std::istringstream lines(out);
  std::string hex, raw;
  lines >> r.width >> r.height >> r.mode >> hex >> raw;
  r.raw.resize(raw.size() / 2);
  for (size_t i = 0; i < r.raw.size(); ++i)
    r.raw[i] = static_cast<uint8_t>(std::stoi(raw.substr(2 * i, 2), nullptr, 16));
  if (hex == "-") {
    r.opened = true;
    return r;
  }
  if (hex.size() != 8u * static_cast<size_t>(r.width) * static_cast<size_t>(r.height)) {
    r.error = "unexpected output: " + out.substr(0, 200);
    return r;
  }
  r.rgba.resize(hex.size() / 2);
  for (size_t i = 0; i < r.rgba.size(); ++i)
    r.rgba[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  r.opened = true;
  return r;
}

} // namespace ink::test
