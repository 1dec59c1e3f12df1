// SIGINT and SIGTERM in the middle of a run: no temporary file stays, what was written is
// whole, and the exit status is 130.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/CommandRunner.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

class Interrupts : public test::CommandTest {
protected:
  // Starts inkvale with args, standard error to a file; returns its process id.
  pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int err = ::open(File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>("inkvale")};
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      const std::string bin = test::InkvaleBinary();
      ::execv(bin.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  static bool HasTemporaryFile(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().extension() == ".tmp") return true;
    return false;
  }
};

TEST_F(Interrupts, LeaveNoTemporaryFileAndExitWith130) {
  // Large enough that each of the seven saves takes a while.
  TIKBitmap photo = test::MakeRGB(1600, 1200, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x * 7 ^ y * 3), static_cast<uint8_t>(x * y), static_cast<uint8_t>(x + y)};
  });
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  io.SaveToFile(File("photo.bmp"));
  ASSERT_FALSE(io.Aborting());

  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const fs::path out = File("out" + std::to_string(sig));
    const pid_t pid = Start({"stylize", File("photo.bmp"), "-d", out.string(), "--dump-layers", (out / "layers").string()});
    ASSERT_GT(pid, 0);
    // Wait until a save is under way, then interrupt it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool sawTemporary = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (HasTemporaryFile(out)) {
        sawTemporary = true;
        break;
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(sawTemporary) << "the run ended before any save began";
    ::kill(pid, sig);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(test::Slurp(File("stderr.txt")).ends_with("inkvale stylize: interrupted\n"))
        << test::Slurp(File("stderr.txt"));
    EXPECT_FALSE(HasTemporaryFile(out));
    // Whatever was written is a whole picture.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (!e.is_regular_file()) continue;
      TIKBitmap b;
      TImageIO check;
      check.SetAttachedBitmap(&b);
      check.LoadFromFile(e.path().string());
      EXPECT_FALSE(check.Aborting()) << e.path() << ": " << check.LastError();
    }
  }
}

} // namespace
} // namespace ink
