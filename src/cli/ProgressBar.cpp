/*
 * Draws one stderr line that is overwritten in place, built from per-slot progress. Update raises
 * a worker slot's fraction, and FileDone adds the finished file to the done count and resets its
 * slot. Draw sums both against the total to fill a 24-cell bar, a percentage and an estimate of
 * the time left. Every public entry point takes the mutex, and Draw runs only under it.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <numeric>

namespace ink::cli {

// Clamping to at least 1 keeps the divisions by m_total defined and gives slot 0 a place even when
// zero slots are asked for.
TProgressBar::TProgressBar(int totalFiles, int slots, bool enabled)
    : m_total(std::max(1, totalFiles)), m_enabled(enabled), m_current(static_cast<size_t>(std::max(1, slots)), 0.0),
      m_start(std::chrono::steady_clock::now()) {}

TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::Update(int slot, std::string_view stage, double fraction) {
  if (!m_enabled) return;
  std::lock_guard lock(m_mutex);
  m_stage = stage;
  // Operations within a stage each count from 0 to 100; the display never goes back.
  double& current = m_current.at(static_cast<size_t>(slot));
  current = std::max(current, std::clamp(fraction, 0.0, 1.0));
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 100 ms; a skipped draw still keeps the new fraction.
  if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  Draw();
}

void TProgressBar::FileDone(int slot) {
  if (!m_enabled) return;
  std::lock_guard lock(m_mutex);
  ++m_done;
  m_current.at(static_cast<size_t>(slot)) = 0;
  Draw();
}

void TProgressBar::Clear() {
  if (!m_enabled) return;
  std::lock_guard lock(m_mutex);
  if (m_lastWidth == 0) return;
  // Overwrites the last drawn line with as many spaces as it had, then returns the cursor to the
  // line's start.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_lastWidth), "");
  std::fflush(stderr);
  m_lastWidth = 0;
}

void TProgressBar::Draw() {
  constexpr int kBarWidth = 24;
  const double done = std::min<double>(m_total, m_done + std::accumulate(m_current.begin(), m_current.end(), 0.0));
  const int filled = static_cast<int>(kBarWidth * done / m_total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  std::string eta = "--:--";
  if (done > 0.02) {
    // Extrapolates the average rate so far: 2 of 10 files done after 60 s gives 60 / 2 × 8 = 240
    // s, shown as "4:00".
    const int left = static_cast<int>(elapsed / done * (m_total - done) + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", left / 60, left % 60);
    eta = buf;
  }
  char line[256];
  const int n = std::snprintf(line, sizeof line, "\r[%s] %3d%%  %d/%d  %-40.40s  left %s", bar.c_str(),
                              static_cast<int>(100 * done / m_total), m_done, m_total, m_stage.c_str(), eta.c_str());
  std::fputs(line, stderr);
  std::fflush(stderr);
  m_lastWidth = n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace ink::cli
