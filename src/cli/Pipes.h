#pragma once
// Standard input and output as a picture: "-" in place of a file name.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Checked.h"

namespace ink::cli {

inline constexpr const char* kStandardStream = "-";
// How messages name standard input and output.
inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// All of standard input; the system's reason when it cannot be read.
Result<std::vector<uint8_t>> ReadStandardInput();

// Writes bytes to standard output; the system's reason when it refuses them.
Result<bool> WriteStandardOutput(const std::vector<uint8_t>& bytes);

// The file type the picture's first bytes show; an error naming standard input when none.
Result<int> FileTypeOfPipedPicture(const std::vector<uint8_t>& bytes);

// Keeps bytes in a new file in the temporary folder whose extension selects fileType, for code
// that reads pictures by file name; an interrupt removes it. The caller removes it when done.
Result<std::string> KeepInTemporaryFile(const std::vector<uint8_t>& bytes, int fileType);

} // namespace ink::cli
