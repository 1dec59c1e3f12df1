#pragma once
// Row bands with per-band state. ParallelRows suits work that is independent row by row;
// kernels that slide a window down the image (running column sums, column histograms) keep
// state from one row to the next, so they take a whole band [b0, b1) at a time and start
// their state afresh at b0. Every band computes the same rows the same way, so the result
// does not depend on how the rows are split.

#include "core/Parallel.h"

namespace ink {

// Runs band(b0, b1, rowDone) over rows [0, count): one band when parallel is false, else
// bands of at least minPerBand rows on the worker threads. The band calls rowDone(y) after
// each of its rows; only the first band's calls reach report(row), on the calling thread,
// mapped onto the whole range (its last row reports count - 1), as ParallelRows does.
template <typename Band, typename Report>
void RunRowBands(int count, bool parallel, int minPerBand, Band&& band, Report&& report) {
  if (count <= 0) return;
  if (!parallel) {
    band(0, count, [&](int y) { report(y); });
    return;
  }
  ParallelBands(count, minPerBand, [&](int b0, int b1) {
    if (b0 != 0) {
      band(b0, b1, [](int) {});
      return;
    }
    const int n = b1 - b0;
    band(b0, b1, [&](int y) { report(static_cast<int>((static_cast<long long>(y + 1) * count) / n) - 1); });
  });
}

} // namespace ink
