#include "support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace ink::test {

TTempDir::TTempDir() {
  // mkdtemp makes a folder no other test (or test process) can have.
  std::string name = (std::filesystem::temp_directory_path() / "inkvale-test-XXXXXX").string();
  if (::mkdtemp(name.data())) m_path = name;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

} // namespace ink::test
