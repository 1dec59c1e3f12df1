#include "cli/LoadImage.h"

#include <cstdio>

#include "io/IOErrors.h"

namespace ink::cli {

bool LoadForCommand(TImageIO& io, TIKBitmap& bitmap, const std::string& fileName) {
  io.SetAttachedBitmap(&bitmap);
  try {
    io.LoadFromFile(fileName);
  } catch (const EIKFileError& e) {
    std::fprintf(stderr, "inkvale: %s\n", e.what());
    return false;
  }
  if (io.Aborting()) {
    std::fprintf(stderr, "inkvale: cannot read \"%s\": %s\n", fileName.c_str(),
                 io.LastError().empty() ? "the file could not be decoded" : io.LastError().c_str());
    return false;
  }
  return true;
}

} // namespace ink::cli
