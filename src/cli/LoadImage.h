#pragma once
// Loading a file for a command, with the command line's error reporting.

#include <optional>
#include <string>
#include <string_view>

#include "core/Bitmap.h"
#include "io/ImageIO.h"

namespace ink::cli {

struct TLoadChecks {
  bool autoOrient = false; // turn the picture upright from its EXIF orientation
  bool strict = false;     // damaged data the decoder got past fails the load
};

// Loads fileName into bitmap through io. On failure prints one line on standard error naming
// the file and the reason and returns false; damaged data the decoder got past is reported as a
// warning (a failure under checks.strict).
bool LoadForCommand(std::string_view command, TImageIO& io, TIKBitmap& bitmap, const std::string& fileName,
                    const TLoadChecks& checks = {});

// The reason of a failed load of fileName as the command line gives it: the decoder's reason,
// and what the first bytes look like when they show another format than the extension.
std::string LoadFailureReason(const std::string& fileName, const std::string& reason);

// The decoder's text for damaged data it got past (a cut file, corrupt segments), or nothing.
std::optional<std::string> DamageWarning(const TIOParams& params);

} // namespace ink::cli
