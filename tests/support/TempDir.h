#pragma once
// A fresh temporary folder for one test, removed with everything in it by the destructor.

#include <string>

namespace ink::test {

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder's path; empty when no folder could be made (the test then fails on its files).
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

} // namespace ink::test
