// rfProjectBW and rfProjectWB, our own reading of "projection" for line art: each output
// pixel covers a box of source pixels (columns floor(i W / W') to ceil((i + 1) W / W') - 1,
// rows alike) and takes, per channel, the darkest value of the box (rfProjectBW: black
// lines on white survive any reduction) or the lightest (rfProjectWB: white lines on
// black). ik1g sources stay ik1g (black wins, or white wins); others become ik24RGB or
// stay ik8g.

#include <algorithm>
#include <new>
#include <vector>

#include "ops/ResamplePaths.h"

namespace ink {

namespace {

struct TBox {
  int first, last;
};

std::vector<TBox> Boxes(int srcLen, int dstLen) {
  std::vector<TBox> boxes(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i) {
    const int64_t first = static_cast<int64_t>(i) * srcLen / dstLen;
    const int64_t last = (static_cast<int64_t>(i + 1) * srcLen + dstLen - 1) / dstLen - 1;
    boxes[static_cast<size_t>(i)] = {static_cast<int>(first), static_cast<int>(std::clamp<int64_t>(last, first, srcLen - 1))};
  }
  return boxes;
}

inline uint8_t Pick(uint8_t a, uint8_t b, bool keepDark) { return keepDark ? std::min(a, b) : std::max(a, b); }

} // namespace

bool ResampleProject(const TChannelSource& src, TIKBitmap& dst, bool keepDark, const TProgressRec& progress) {
  const int h = src.Height(), h2 = dst.Height();
  const int channels = src.Channels();
  const size_t stride = static_cast<size_t>(dst.Width()) * static_cast<size_t>(channels);
  try {
    const std::vector<TBox> columns = Boxes(src.Width(), dst.Width());
    const std::vector<TBox> rows = Boxes(h, h2);
    std::vector<uint8_t> work(stride * static_cast<size_t>(h));

    TPassProgress horizontalProgress(progress, 0, 50, true);
    RunRowBands(h, src.Parallel(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> scratch(static_cast<size_t>(src.Width()));
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src.Row(y, scratch.data());
        uint8_t* out = work.data() + static_cast<size_t>(y) * stride;
        for (size_t i = 0; i < columns.size(); ++i) {
          for (int c = 0; c < channels; ++c) {
            uint8_t v = row[static_cast<size_t>(columns[i].first) * channels + c];
            for (int x = columns[i].first + 1; x <= columns[i].last; ++x) v = Pick(v, row[static_cast<size_t>(x) * channels + c], keepDark);
            out[i * channels + c] = v;
          }
        }
        if (first) horizontalProgress.Row(y - y0, y1 - y0);
      }
    });

    TPassProgress verticalProgress(progress, 50, 50, true);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      std::vector<uint8_t> values(stride);
      for (int y = y0; y < y1; ++y) {
        const TBox& box = rows[static_cast<size_t>(y)];
        const uint8_t* a = work.data() + static_cast<size_t>(box.first) * stride;
        std::copy(a, a + stride, values.begin());
        for (int r = box.first + 1; r <= box.last; ++r) {
          const uint8_t* b = work.data() + static_cast<size_t>(r) * stride;
          for (size_t x = 0; x < stride; ++x) values[x] = Pick(values[x], b[x], keepDark);
        }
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
