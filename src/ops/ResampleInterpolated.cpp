// rfBilinear and rfBicubic, our own interpolating paths. Output pixel centres map onto the
// source as x = (i + 0.5) W / W' - 0.5 (rows alike), positions clamped to the image; the
// pixels around x are weighted in 1/256 per axis (linear weights, or cubic convolution
// with a = -1/2 whose weights are made to sum to 256) and the two axes' products rounded
// once at the end. Edge pixels repeat outward.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ops/ResampleFilters.h"
#include "ops/ResamplePaths.h"

namespace ink {

namespace {

std::vector<TContributorList> InterpolationTaps(int srcLen, int dstLen, bool bicubic) {
  std::vector<TContributorList> lists(static_cast<size_t>(dstLen));
  const double ratio = static_cast<double>(srcLen) / dstLen;
  for (int i = 0; i < dstLen; ++i) {
    const double x = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(srcLen - 1));
    const int x0 = static_cast<int>(std::floor(x));
    const double t = x - x0;
    TContributorList& list = lists[static_cast<size_t>(i)];
    auto at = [&](int j) { return std::clamp(j, 0, srcLen - 1); };
    if (!bicubic) {
      const int w1 = static_cast<int>(std::nearbyint(t * 256));
      list.push_back({at(x0), 256 - w1});
      list.push_back({at(x0 + 1), w1});
      continue;
    }
    int sum = 0;
    for (int k = -1; k <= 2; ++k) {
      const int w = static_cast<int>(std::nearbyint(CubicConvolution(t - k) * 256));
      list.push_back({at(x0 + k), w});
      sum += w;
    }
    list[t < 0.5 ? 1 : 2].weight += 256 - sum;
  }
  return lists;
}

} // namespace

bool ResampleInterpolated(const TChannelSource& src, TIKBitmap& dst, bool bicubic, const TProgressRec& progress) {
  const int h = src.Height(), h2 = dst.Height();
  const int channels = src.Channels();
  const size_t stride = static_cast<size_t>(dst.Width()) * static_cast<size_t>(channels);
  try {
    const TWeightTable columns = MakeWeightTable(InterpolationTaps(src.Width(), dst.Width(), bicubic));
    const TWeightTable rows = MakeWeightTable(InterpolationTaps(h, h2, bicubic));
    // Horizontal sums keep their 1/256 scale and sign until the vertical pass.
    std::vector<int> work(stride * static_cast<size_t>(h));

    TPassProgress horizontalProgress(progress, 0, 50, true);
    RunRowBands(h, src.Parallel(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> scratch(static_cast<size_t>(src.Width()));
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.Row(y, scratch.data());
        int* out = work.data() + static_cast<size_t>(y) * stride;
        for (size_t i = 0; i < columns.windows.size(); ++i) {
          const TWeightWindow& win = columns.windows[i];
          const int16_t* w = columns.weights.data() + win.offset;
          const uint8_t* p = row + static_cast<size_t>(win.first) * channels;
          for (int c = 0; c < channels; ++c) {
            int sum = 0;
            for (int k = 0; k < win.count; ++k) sum += w[k] * p[k * channels + c];
            out[i * channels + c] = sum;
          }
        }
        if (first) horizontalProgress.Row(y - y0, y1 - y0);
      }
    });

    TPassProgress verticalProgress(progress, 50, 50, true);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      std::vector<int> sums(stride);
      std::vector<uint8_t> values(stride);
      for (int y = y0; y < y1; ++y) {
        const TWeightWindow& win = rows.windows[static_cast<size_t>(y)];
        const int16_t* w = rows.weights.data() + win.offset;
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < win.count; ++k) {
          const int* r = work.data() + static_cast<size_t>(win.first + k) * stride;
          for (size_t x = 0; x < stride; ++x) sums[x] += w[k] * r[x];
        }
        for (size_t x = 0; x < stride; ++x) values[x] = ClampByte((sums[x] + 32768) >> 16);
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
