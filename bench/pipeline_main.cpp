// Whole-pipeline benchmark: stylizes a 24-megapixel photo with the default settings and
// reports the wall time of every stage and the peak memory of the process, next to the
// time of reading and writing the same image once.
//
//   build/bin/inkvale_pipeline_bench [--width W --height H] [--format jpg|png] [--runs N]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/Parallel.h"
#include "io/ImageIO.h"
#include "styler/StylizeDocument.h"
#include "support/BenchImages.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

struct Timer {
  std::vector<std::pair<std::string, double>> stages;
  Clock::time_point last = Clock::now();
  std::string current;
  void Next(const std::string& name) {
    const auto now = Clock::now();
    if (!current.empty()) stages.emplace_back(current, Seconds(now - last));
    current = name;
    last = now;
  }
};

} // namespace

int main(int argc, char** argv) {
  int width = 6000, height = 4000, runs = 1;
  std::string format = "jpg";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--format")) format = argv[i + 1];
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  const auto dir = std::filesystem::temp_directory_path() / "inkvale-pipeline-bench";
  std::filesystem::create_directories(dir);
  const std::string input = (dir / ("photo." + format)).string();
  const std::string output = (dir / ("cartoon." + format)).string();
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
  std::printf("photo %d x %d (%.1f megapixels), %s, %d worker threads\n", width, height, width * height / 1e6,
              format.c_str(), ink::WorkerThreadCount());

  // Reference: read the image once and write it once.
  {
    ink::TIKBitmap b;
    ink::TImageIO io;
    io.SetAttachedBitmap(&b);
    const auto t0 = Clock::now();
    io.LoadFromFile(input);
    const auto t1 = Clock::now();
    io.SaveToFile(output);
    const auto t2 = Clock::now();
    std::printf("reference: read %.3f s, write %.3f s, together %.3f s\n", Seconds(t1 - t0), Seconds(t2 - t1),
                Seconds(t2 - t0));
  }

  for (int run = 0; run < runs; ++run) {
    ink::TStylizeDocument doc;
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
    std::printf("run %d: total %.3f s\n", run + 1, Seconds(Clock::now() - start));
    for (const auto& [name, s] : timer.stages) std::printf("  %-45s %8.3f s\n", name.c_str(), s);
  }
  std::printf("peak memory (max resident set): %ld MiB\n", PeakRssMiB());
  std::filesystem::remove_all(dir);
  return 0;
}
