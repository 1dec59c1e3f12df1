#pragma once
// The two file-system errors that loads and saves raise to their caller. Everything else a
// load or save meets is reported through the Aborting flag.

#include <stdexcept>
#include <string>

namespace ink {

class EIKFileError : public std::runtime_error {
public:
  EIKFileError(const std::string& message, std::string fullPath, std::string systemText)
      : std::runtime_error(message), m_path(std::move(fullPath)), m_system(std::move(systemText)) {}
  // The expanded full path of the file.
  const std::string& Path() const { return m_path; }
  // The operating system's text for the failure.
  const std::string& SystemText() const { return m_system; }

private:
  std::string m_path;
  std::string m_system;
};

// "Cannot open file "<full path>". <system text>"
class EFOpenError final : public EIKFileError {
public:
  EFOpenError(const std::string& fullPath, const std::string& systemText);
};

// "Cannot create file "<full path>". <system text>"
class EFCreateError final : public EIKFileError {
public:
  EFCreateError(const std::string& fullPath, const std::string& systemText);
};

// The absolute, normalised form of a file name (".." and "." resolved lexically).
std::string ExpandFileName(const std::string& fileName);

} // namespace ink
