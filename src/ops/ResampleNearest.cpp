// Nearest-neighbour scaling (rfNone): output pixel (x, y) is source pixel
// (trunc(x W / W'), trunc(y H / H')), the ratios held as doubles; pixels are copied whole
// in every format (bits for ik1g).

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/ProcessingFrame.h"
#include "ops/ResamplePaths.h"

namespace ink {

namespace {

std::vector<int> NearestMap(int srcLen, int dstLen) {
  const double ratio = static_cast<double>(srcLen) / dstLen;
  std::vector<int> map(static_cast<size_t>(dstLen));
  for (int i = 0; i < dstLen; ++i) map[static_cast<size_t>(i)] = std::min(static_cast<int>(i * ratio), srcLen - 1);
  return map;
}

template <int Bpp>
void GatherBytes(const uint8_t* src, const std::vector<int>& columns, uint8_t* out) {
  const size_t n = columns.size();
  for (size_t x = 0; x < n; ++x) std::memcpy(out + x * Bpp, src + static_cast<size_t>(columns[x]) * Bpp, Bpp);
}

void GatherBits(const uint8_t* src, const std::vector<int>& columns, uint8_t* out) {
  const int n = static_cast<int>(columns.size());
  for (int x0 = 0; x0 < n; x0 += 8) {
    const int count = std::min(8, n - x0);
    unsigned v = 0;
    for (int k = 0; k < count; ++k) v |= static_cast<unsigned>(GetBit(src, columns[static_cast<size_t>(x0 + k)])) << (7 - k);
    out[x0 >> 3] = static_cast<uint8_t>(v);
  }
}

// One output row (RowLen bytes, padding cleared) from one source row.
void GatherRow(TIKPixelFormat f, const uint8_t* src, const std::vector<int>& columns, uint8_t* out, size_t rowLen) {
  std::memset(out, 0, rowLen);
  switch (f == ik1g ? 0 : BitCountOf(f) / 8) {
  case 0: GatherBits(src, columns, out); break;
  case 1: GatherBytes<1>(src, columns, out); break;
  case 2: GatherBytes<2>(src, columns, out); break;
  case 3: GatherBytes<3>(src, columns, out); break;
  case 4: GatherBytes<4>(src, columns, out); break;
  case 6: GatherBytes<6>(src, columns, out); break;
  default: break;
  }
}

} // namespace

bool ResampleNearest(const TIKBitmap& src, TIKBitmap& dst, const TProgressRec& progress) {
  const int h2 = dst.Height();
  const TIKPixelFormat f = src.PixelFormat();
  const size_t rowLen = static_cast<size_t>(dst.RowLen());
  try {
    const std::vector<int> columns = NearestMap(src.Width(), dst.Width());
    const std::vector<int> rows = NearestMap(src.Height(), h2);
    TChangeReporter reporter(progress);
    TAccessGuard writeOnly(dst, ikdWrite);
    RunRowBands(h2, src.IsMemoryResident() && dst.IsMemoryResident(), [&](int y0, int y1, bool first) {
      // Consecutive output rows often read the same source row: the row made last is reused.
      std::vector<uint8_t> made(rowLen);
      int madeFrom = -1;
      for (int y = y0; y < y1; ++y) {
        const int sy = rows[static_cast<size_t>(y)];
        if (sy != madeFrom) {
          GatherRow(f, src.Scanline(sy), columns, made.data(), rowLen);
          madeFrom = sy;
        }
        std::memcpy(dst.Scanline(y), made.data(), rowLen);
        if (first) {
          const int n = y1 - y0;
          const int row = static_cast<int>((static_cast<long long>(y - y0 + 1) * h2) / n) - 1;
          reporter.Report(RowPercent(row, 0, h2));
        }
      }
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

} // namespace ink
