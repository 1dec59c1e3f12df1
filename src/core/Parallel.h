#pragma once
// Row-band parallelism. Work is split into contiguous bands, one per worker thread; each
// band is independent, so results never depend on the number of threads.

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace ink {

// Number of worker threads used by parallel loops: the process-wide setting, or one per
// logical processor when it is 0 (the default); never below 1.
int WorkerThreadCount();
// Sets the number of worker threads (0: one per logical processor).
void SetWorkerThreadCount(int n);

// Runs fn(begin, end) over [0, count) in at most WorkerThreadCount() bands of at least
// minPerBand items. The calling thread runs the first band and joins the others; an
// exception thrown in any band is rethrown here after all bands finished.
template <typename F>
void ParallelBands(int count, int minPerBand, F&& fn) {
  if (count <= 0) return;
  const int maxBands = std::max(1, count / std::max(1, minPerBand));
  const int bands = std::min(WorkerThreadCount(), maxBands);
  if (bands <= 1) {
    fn(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(static_cast<size_t>(bands));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(bands - 1));
  auto bandBegin = [&](int b) { return static_cast<int>(static_cast<long long>(count) * b / bands); };
  for (int b = 1; b < bands; ++b) {
    threads.emplace_back([&, b] {
      try {
        fn(bandBegin(b), bandBegin(b + 1));
      } catch (...) {
        errors[static_cast<size_t>(b)] = std::current_exception();
      }
    });
  }
  try {
    fn(0, bandBegin(1));
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

} // namespace ink

namespace ink {

// Runs rowFn(y) for every row y of [y1, y2), in bands when parallel is true. report(row) is
// called on the calling thread only, after each row of the first band, with the row of the
// whole range that the first band's progress stands for; so progress advances smoothly
// from 0 to the last row whatever the number of bands.
template <typename RowFn, typename ReportFn>
void ParallelRows(int y1, int y2, bool parallel, RowFn&& rowFn, ReportFn&& report) {
  const int count = y2 - y1;
  if (count <= 0) return;
  if (!parallel) {
    for (int y = y1; y < y2; ++y) {
      rowFn(y);
      report(y);
    }
    return;
  }
  ParallelBands(count, 32, [&](int b0, int b1) {
    if (b0 != 0) {
      for (int y = y1 + b0; y < y1 + b1; ++y) rowFn(y);
      return;
    }
    const int n = b1 - b0;
    for (int i = 0; i < n; ++i) {
      rowFn(y1 + i);
      report(y1 + static_cast<int>((static_cast<long long>(i + 1) * count) / n) - 1);
    }
  });
}

} // namespace ink
