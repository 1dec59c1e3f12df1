// Whole-pipeline benchmark: stylizes a 24-megapixel photo with the default settings and
// reports the wall time and resident memory after every stage, next to the time of reading
// and writing the same image once.
//
// Every run happens in a fresh process, as a user's `inkvale stylize` does: the first touch
// of fresh memory (page faults, the kernel zeroing pages) is a large share of the cost, and a
// warm process that has already mapped its buffers hides it. For each run the parent reports
// the child's CPU time (user and system), its page faults and its peak resident set.
//
//   build/bin/inkvale_pipeline_bench [--width W --height H] [--format jpg|png] [--runs N]
//                                    [--threads N]
//
// The parent writes the photo once; each child (the same program with --child FILE) runs
// Open, Apply and Save on it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/Parallel.h"
#include "io/ImageIO.h"
#include "styler/StylizeDocument.h"
#include "support/BenchImages.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Resident set of this process now, in MiB (0 when /proc is not there).
long ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

struct Timer {
  struct Stage {
    std::string name;
    double seconds;
    long residentMiB; // at the stage's end
  };
  std::vector<Stage> stages;
  Clock::time_point last = Clock::now();
  std::string current;
  void Next(const std::string& name) {
    const auto now = Clock::now();
    if (!current.empty()) stages.push_back({current, Seconds(now - last), ResidentMiB()});
    current = name;
    last = now;
  }
};

// One stylize of input in this process: Open, Apply, Save, with stage times.
int RunChild(const std::string& input, const std::string& output) {
  ink::TStylizeDocument doc;
  doc.History().SetBudget(0); // as the command line runs it
  Timer timer;
  doc.OnStage = [&](std::string_view text) { timer.Next(std::string(text)); };
  const auto start = Clock::now();
  timer.Next("Open (two loads)");
  if (!doc.Open(input)) {
    std::fprintf(stderr, "cannot open %s: %s\n", input.c_str(), doc.LastError().c_str());
    return 1;
  }
  doc.Apply();
  timer.Next("Save (flatten onto white, write)");
  if (!doc.Save(output)) {
    std::fprintf(stderr, "cannot save %s: %s\n", output.c_str(), doc.LastError().c_str());
    return 1;
  }
  timer.Next("");
  std::printf("  total %.3f s wall\n", Seconds(Clock::now() - start));
  std::printf("  %-45s %8s %10s\n", "stage", "wall", "resident");
  for (const auto& s : timer.stages)
    std::printf("  %-45s %6.3f s %6ld MiB\n", s.name.c_str(), s.seconds, s.residentMiB);
  std::fflush(stdout);
  return 0;
}

// Runs this program again with args and reports the child's resource use.
bool RunFresh(const char* self, const std::vector<std::string>& args, const char* label) {
  std::vector<char*> argv{const_cast<char*>(self)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::printf("%s\n", label);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  const auto t0 = Clock::now();
  int status = 0;
  rusage u{};
  if (::wait4(pid, &status, 0, &u) != pid) return false;
  const double wall = Seconds(Clock::now() - t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::printf("  process: wall %.3f s, cpu %.3f s (user %.3f, system %.3f), page faults %ld minor + %ld major, "
              "peak %ld MiB\n",
              wall, Seconds(u.ru_utime) + Seconds(u.ru_stime), Seconds(u.ru_utime), Seconds(u.ru_stime),
              u.ru_minflt, u.ru_majflt, u.ru_maxrss / 1024);
  return true;
}

// Reads the image once and writes it once (in a child of its own).
int RunReference(const std::string& input, const std::string& output) {
  ink::TIKBitmap b;
  ink::TImageIO io;
  io.SetAttachedBitmap(&b);
  const auto t0 = Clock::now();
  io.LoadFromFile(input);
  const auto t1 = Clock::now();
  io.SaveToFile(output);
  const auto t2 = Clock::now();
  std::printf("  read %.3f s, write %.3f s, together %.3f s\n", Seconds(t1 - t0), Seconds(t2 - t1),
              Seconds(t2 - t0));
  return io.Aborting() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  int width = 6000, height = 4000, runs = 1, threads = 0;
  std::string format = "jpg", child, reference;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--format")) format = argv[i + 1];
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--child")) child = argv[i + 1];
    else if (!std::strcmp(argv[i], "--reference")) reference = argv[i + 1];
  }
  if (threads > 0) ink::SetWorkerThreadCount(threads);
  const auto dir = std::filesystem::temp_directory_path() / "inkvale-pipeline-bench";
  const std::string output = (dir / ("cartoon." + format)).string();
  if (!child.empty()) return RunChild(child, output);
  if (!reference.empty()) return RunReference(reference, output);

  std::filesystem::create_directories(dir);
  const std::string input = (dir / ("photo." + format)).string();
  {
    ink::TIKBitmap photo = ink::bench::UpscaledPhoto(width, height);
    ink::TImageIO io;
    io.SetAttachedBitmap(&photo);
    io.SaveToFile(input);
    if (io.Aborting()) {
      std::fprintf(stderr, "cannot write %s: %s\n", input.c_str(), io.LastError().c_str());
      return 1;
    }
  }
  std::printf("photo %d x %d (%.1f megapixels), %s, %d worker threads, every run in a fresh process\n", width,
              height, width * height / 1e6, format.c_str(), ink::WorkerThreadCount());
  const std::vector<std::string> common{"--format", format, "--threads", std::to_string(ink::WorkerThreadCount())};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--reference", input});
  bool ok = RunFresh(argv[0], args, "reference (read and write once)");
  for (int run = 0; ok && run < runs; ++run) {
    args = common;
    args.insert(args.end(), {"--child", input});
    const std::string label = "run " + std::to_string(run + 1) + " (open, apply, save)";
    ok = RunFresh(argv[0], args, label.c_str());
  }
  std::filesystem::remove_all(dir);
  if (!ok) std::fprintf(stderr, "a child process failed\n");
  return ok ? 0 : 1;
}
