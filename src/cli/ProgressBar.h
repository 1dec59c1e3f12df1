#pragma once
// A one-line progress display for batch commands on a terminal: the share done in percent,
// files done, the current stage and an estimate of the time left; for one large picture as
// for a batch. Safe to call from several worker threads; each
// worker reports through its own slot, so files in flight add up instead of overwriting
// each other.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ink::cli {

class TProgressBar {
public:
  // Draws only when enabled (standard error is a terminal and the user did not ask for quiet).
  TProgressBar(int totalFiles, int slots, bool enabled);
  ~TProgressBar();

  // The file of worker `slot` moved on; fraction is that file's own progress 0..1.
  void Update(int slot, std::string_view stage, double fraction);
  void FileDone(int slot);
  // Clears the line so that a message can be printed cleanly.
  void Clear();

private:
  void Draw();

  std::mutex m_mutex;
  const int m_total;
  const bool m_enabled;
  int m_done = 0;
  std::vector<double> m_current; // progress of the file in flight, per worker slot
  std::string m_stage;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
  size_t m_lastWidth = 0;
};

} // namespace ink::cli
