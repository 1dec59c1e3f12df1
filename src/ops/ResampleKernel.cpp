// The two-pass resampler of the kernel filters: integer weights from the filter function,
// reflected edges, and each output divided by the sum of its weights.

#include <algorithm>
#include <new>
#include <vector>

#include "ops/ResampleFilters.h"
#include "ops/ResamplePaths.h"

namespace ink {

namespace {

// Work values handled per chunk of the vertical pass, so the sums stay in the first-level
// cache while the work rows stream past.
constexpr size_t kChunk = 2048;

// One source row into one work row: for each output column the weighted sum of its window
// divided by the weight sum (truncating toward zero), clamped to 0..255.
template <int C>
void HorizontalRow(const uint8_t* src, const TWeightTable& t, const std::vector<TClampedDivider>& divide,
                   uint8_t* out) {
  const size_t n = t.windows.size();
  for (size_t i = 0; i < n; ++i) {
    const TWeightWindow& win = t.windows[i];
    const int16_t* w = t.weights.data() + win.offset;
    const uint8_t* p = src + static_cast<size_t>(win.first) * C;
    int sum[C] = {};
    for (int k = 0; k < win.count; ++k)
      for (int c = 0; c < C; ++c) sum[c] += w[k] * p[k * C + c];
    for (int c = 0; c < C; ++c) out[i * C + c] = divide[i](sum[c]);
  }
}

// One output row from the work rows of its window.
void VerticalRow(const uint8_t* work, size_t stride, const TWeightWindow& win, const int16_t* w,
                 const TClampedDivider& divide, uint8_t* out, int* sums) {
  for (size_t x0 = 0; x0 < stride; x0 += kChunk) {
    const size_t n = std::min(kChunk, stride - x0);
    std::fill(sums, sums + n, 0);
    for (int k = 0; k < win.count; ++k) {
      const uint8_t* row = work + static_cast<size_t>(win.first + k) * stride + x0;
      const int wk = w[k];
      if (wk == 0) continue;
      for (size_t x = 0; x < n; ++x) sums[x] += wk * row[x];
    }
    for (size_t x = 0; x < n; ++x) out[x0 + x] = divide(sums[x]);
  }
}

} // namespace

bool ResampleKernel(const TChannelSource& src, TIKBitmap& dst, TResampleFilter filter,
                    const TProgressRec& progress) {
  const int w = src.Width(), h = src.Height(), w2 = dst.Width(), h2 = dst.Height();
  const int channels = src.Channels();
  const size_t stride = static_cast<size_t>(w2) * static_cast<size_t>(channels);
  try {
    // Contributor lists are built once per call, for every column and every row.
    const TWeightTable columns = MakeWeightTable(BuildContributors(w, w2, filter));
    const TWeightTable rows = MakeWeightTable(BuildContributors(h, h2, filter));
    // A weight sum of 0 divides by 256. (The vertical pass shifts such sums right by 8
    // bits instead; after clamping to 0..255 both give the same byte.)
    std::vector<TClampedDivider> columnDivide;
    columnDivide.reserve(columns.windows.size());
    for (const TWeightWindow& win : columns.windows) columnDivide.emplace_back(win.sum);

    std::vector<uint8_t> work(stride * static_cast<size_t>(h));

    TPassProgress horizontalProgress(progress, 0, 50, true);
    RunRowBands(h, src.Parallel(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> scratch(static_cast<size_t>(w));
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.Row(y, scratch.data());
        uint8_t* out = work.data() + static_cast<size_t>(y) * stride;
        if (channels == 3)
          HorizontalRow<3>(row, columns, columnDivide, out);
        else
          HorizontalRow<1>(row, columns, columnDivide, out);
        if (first) horizontalProgress.Row(y - y0, y1 - y0);
      }
    });

    TPassProgress verticalProgress(progress, 50, 50, true);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      std::vector<int> sums(std::min(kChunk, stride));
      std::vector<uint8_t> values(stride);
      for (int y = y0; y < y1; ++y) {
        const TWeightWindow& win = rows.windows[static_cast<size_t>(y)];
        VerticalRow(work.data(), stride, win, rows.weights.data() + win.offset, TClampedDivider(win.sum),
                    values.data(), sums.data());
        StoreChannelRow(values.data(), channels, dst, dst.Scanline(y));
        if (first) verticalProgress.Row(y - y0, y1 - y0);
      }
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

} // namespace ink
