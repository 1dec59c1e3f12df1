#include "cli/Interrupts.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "io/common/SafeFile.h"

namespace ink::cli {

namespace {
struct TOwnFiles {
  std::mutex mutex;
  std::set<std::string> paths;
};
TOwnFiles& OwnFiles() {
  static TOwnFiles files;
  return files;
}
} // namespace

void RemoveOnInterrupt(const std::string& path) {
  std::lock_guard lock(OwnFiles().mutex);
  OwnFiles().paths.insert(path);
}

void ForgetOnInterrupt(const std::string& path) {
  std::lock_guard lock(OwnFiles().mutex);
  OwnFiles().paths.erase(path);
}

void EndCleanlyOnInterrupt(std::string_view command) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads started later inherit the mask, so only the waiting thread ever takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, name = std::string(command)] {
    int sig = 0;
    while (sigwait(&signals, &sig) != 0) {
    }
    io::AbandonTemporaryFiles();
    {
      std::lock_guard lock(OwnFiles().mutex);
      for (const std::string& path : OwnFiles().paths) ::unlink(path.c_str());
    }
    // A progress line may be on the terminal: the message starts a line of its own.
    const std::string text = (::isatty(STDERR_FILENO) ? "\n" : "") + std::string("inkvale ") + name + ": interrupted\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(kExitInterrupted);
  }).detach();
}

} // namespace ink::cli
