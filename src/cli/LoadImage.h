#pragma once
// Loading a file for a command, with the command line's error reporting.

#include <string>

#include "core/Bitmap.h"
#include "io/ImageIO.h"

namespace ink::cli {

// Loads fileName into bitmap through io. On failure prints one line on standard error
// naming the file and the reason and returns false.
bool LoadForCommand(TImageIO& io, TIKBitmap& bitmap, const std::string& fileName);

} // namespace ink::cli
