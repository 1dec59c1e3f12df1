/*
 * Builds the messages of the two file errors, and expands a file name to an absolute, lexically
 * normalised path for those messages.
 */
#include "io/IOErrors.h"

#include <filesystem>

namespace ink {

EFOpenError::EFOpenError(const std::string& fullPath, const std::string& systemText)
    : EIKFileError("Cannot open file \"" + fullPath + "\". " + systemText, fullPath, systemText) {}

EFCreateError::EFCreateError(const std::string& fullPath, const std::string& systemText)
    : EIKFileError("Cannot create file \"" + fullPath + "\". " + systemText, fullPath, systemText) {}

std::string ExpandFileName(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fileName, ec);
  // If the absolute path cannot be formed, the name comes back as given rather than throwing.
  if (ec) return fileName;
  return p.lexically_normal().string();
}

} // namespace ink
