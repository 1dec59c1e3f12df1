/*
 * Gives each CLI test a fresh private folder, made in SetUp and deleted in TearDown. It runs the
 * built inkvale binary through the shell with every argument quoted and standard input taken from
 * m_stdin. Standard output and error are written to files in that folder and read back into a
 * TRun.
 */
#pragma once
// Runs the built inkvale program in a scratch folder of its own, as a user or a script would.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ink::test {

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Wraps s in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so any path reaches the command as one word: it's becomes 'it'\''s'.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string TestData(const std::string& rel) { return std::string(INKVALE_TEST_DATA) + "/" + rel; }

inline std::string InkvaleBinary() { return std::string(INKVALE_BIN_DIR) + "/inkvale"; }

struct TRun {
  int code = -1;
  std::string out, err;
};

class CommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, which is why the template is a writable
    // string and m_dir is copied from it afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkvale-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights are restored first because a test may lock a folder, and remove_all could not
    // delete inside it; errors go to ec instead of failing the teardown.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string File(const std::string& name) const { return m_dir + "/" + name; }

  // Runs inkvale with args; `prefix` is put before the command in the shell line (a ulimit,
  // a change of user).
  TRun Inkvale(const std::vector<std::string>& args, const std::string& prefix = "") {
    std::string cmd = prefix + ShellQuote(InkvaleBinary());
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    const std::string out = m_dir + "/.out", err = m_dir + "/.err";
    // The parentheses apply the redirections to the whole subshell, so a prefix such as a ulimit
    // or setpriv binds only this run and its output is captured too.
    cmd = "(" + cmd + ") <" + ShellQuote(m_stdin) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    const int status = std::system(cmd.c_str());
    TRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }

  std::string m_dir;
  std::string m_stdin = "/dev/null";
};

inline int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

inline bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

} // namespace ink::test
