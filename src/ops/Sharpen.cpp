// Sharpen: contrast of each pixel against the mean of its off-axis neighbours.

#include "ops/Sharpen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Parallel.h"
#include "ops/ExactDivider.h"
#include "ops/ImageProc.h"
#include "ops/RowBands.h"

namespace ink {

namespace {

// The picture as it was before the call: rows first..last, packed.
struct Snapshot {
  std::vector<uint8_t> bytes;
  int first = 0;
  size_t rowBytes = 0;
  const uint8_t* Row(int y) const { return bytes.data() + rowBytes * static_cast<size_t>(y - first); }
};

struct Job {
  TIKBitmap* b;
  const Snapshot* src;
  const uint8_t* lut;
  int width, height, h;
  int x1, x2, y1;
};

// h = 1: the four diagonal neighbours, read directly; divisor 4 away from the borders.
void DiagonalBand(const Job& j, int b0, int b1, auto&& rowDone) {
  const int w = j.width;
  for (int i = b0; i < b1; ++i) {
    const int y = j.y1 + i;
    const uint8_t* mid = j.src->Row(y);
    const uint8_t* up = y > 0 ? j.src->Row(y - 1) : nullptr;
    const uint8_t* dn = y + 1 < j.height ? j.src->Row(y + 1) : nullptr;
    uint8_t* out = j.b->Scanline(y);
    const int rowsOff = (up ? 1 : 0) + (dn ? 1 : 0); // yd - ya
    auto clipped = [&](int x) {
      const int xa = std::max(0, x - 1), xd = std::min(w - 1, x + 1);
      const int div = (xd - xa) * rowsOff;
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (const uint8_t* row : {up, dn}) {
          if (!row) continue;
          if (x - 1 >= 0) sum += row[3 * (x - 1) + c];
          if (x + 1 < w) sum += row[3 * (x + 1) + c];
        }
        const int mean = div ? sum / div : 0;
        const int v = mid[3 * x + c];
        out[3 * x + c] = j.lut[v * 256 + mean];
      }
    };
    const int innerBegin = std::max(j.x1, 1), innerEnd = std::min(j.x2, w - 1);
    if (up && dn && innerBegin < innerEnd) {
      for (int x = j.x1; x < innerBegin; ++x) clipped(x);
      for (int x = innerBegin; x < innerEnd; ++x)
        for (int c = 0; c < 3; ++c) {
          const int k = 3 * x + c;
          const int sum = up[k - 3] + up[k + 3] + dn[k - 3] + dn[k + 3];
          out[k] = j.lut[mid[k] * 256 + (sum >> 2)];
        }
      for (int x = innerEnd; x < j.x2; ++x) clipped(x);
    } else {
      for (int x = j.x1; x < j.x2; ++x) clipped(x);
    }
    rowDone(i);
  }
}

// Any h: running column sums over the square's rows, the own row taken out, then a prefix
// sum along the row from which the square's columns without the own column are read. Sum
// is uint32_t when every square sum fits; the running sums may then wrap, but the
// differences read from them are exact.
template <typename Sum>
void SlidingBand(const Job& j, int b0, int b1, auto&& rowDone) {
  const int w = j.width, h = j.h;
  const size_t n = 3 * static_cast<size_t>(w);
  std::vector<Sum> col(n, 0), without(n), pre(n + 3, 0);
  auto addRow = [&](int r, bool add) {
    const uint8_t* p = j.src->Row(r);
    if (add)
      for (size_t k = 0; k < n; ++k) col[k] += p[k];
    else
      for (size_t k = 0; k < n; ++k) col[k] -= p[k];
  };
  const int firstY = j.y1 + b0;
  for (int r = std::max(0, firstY - h); r <= std::min(j.height - 1, firstY + h); ++r) addRow(r, true);
  // Columns whose square is not clipped: xd - xa = 2h.
  const int innerBegin = std::clamp(h, j.x1, j.x2), innerEnd = std::clamp(w - h, innerBegin, j.x2);
  for (int i = b0; i < b1; ++i) {
    const int y = j.y1 + i;
    if (i > b0) {
      if (y + h < j.height) addRow(y + h, true);
      if (y - h - 1 >= 0) addRow(y - h - 1, false);
    }
    const uint8_t* mid = j.src->Row(y);
    for (size_t k = 0; k < n; ++k) without[k] = col[k] - mid[k];
    for (size_t k = 0; k < n; ++k) pre[k + 3] = pre[k] + without[k];
    const uint64_t rowsOff = static_cast<uint64_t>(std::min(j.height - 1, y + h) - std::max(0, y - h)); // yd - ya
    uint8_t* out = j.b->Scanline(y);
    auto clipped = [&](int x) {
      const int xa = std::max(0, x - h), xd = std::min(w - 1, x + h);
      const uint64_t div = static_cast<uint64_t>(xd - xa) * rowsOff;
      for (int c = 0; c < 3; ++c) {
        const size_t k = 3 * static_cast<size_t>(x) + static_cast<size_t>(c);
        const Sum sum = static_cast<Sum>(pre[3 * static_cast<size_t>(xd + 1) + static_cast<size_t>(c)] -
                                         pre[3 * static_cast<size_t>(xa) + static_cast<size_t>(c)] - without[k]);
        const uint64_t mean = div ? static_cast<uint64_t>(sum) / div : 0;
        out[k] = j.lut[mid[k] * 256 + static_cast<int>(mean)];
      }
    };
    for (int x = j.x1; x < innerBegin; ++x) clipped(x);
    if constexpr (sizeof(Sum) == 4) {
      if (rowsOff > 0) {
        const TExactDivider div(2 * static_cast<uint64_t>(h) * rowsOff);
        const size_t span = 6 * static_cast<size_t>(h) + 3; // 3 (2h + 1)
        for (size_t k = 3 * static_cast<size_t>(innerBegin); k < 3 * static_cast<size_t>(innerEnd); ++k) {
          // pre[k - 3h + 3 (2h + 1)] - pre[k - 3h]: the square's columns in this channel.
          const uint32_t sum = pre[k - 3 * static_cast<size_t>(h) + span] - pre[k - 3 * static_cast<size_t>(h)] - without[k];
          out[k] = j.lut[mid[k] * 256 + static_cast<int>(div.Divide(sum))];
        }
      } else {
        for (int x = innerBegin; x < innerEnd; ++x) clipped(x);
      }
    } else {
      for (int x = innerBegin; x < innerEnd; ++x) clipped(x);
    }
    for (int x = innerEnd; x < j.x2; ++x) clipped(x);
    rowDone(i);
  }
}

} // namespace

std::vector<uint8_t> SharpenTable(int intensity) {
  const double gain = intensity / 10.0;
  std::vector<uint8_t> t(256 * 256);
  for (int v = 0; v < 256; ++v)
    for (int mean = 0; mean < 256; ++mean) {
      const double r = v + (v - mean) * gain;
      // Trunc, then clamp: anything in (-1, 1) truncates to 0, anything from 255 up clamps.
      t[static_cast<size_t>(v * 256 + mean)] = r >= 255 ? 255 : (r <= 0 ? 0 : static_cast<uint8_t>(static_cast<int>(r)));
    }
  return t;
}

bool SharpenArea(TIKBitmap& b, const TRectArea& r, int intensity, int neighbourhood, const TProgressRec& progress) {
  const int w = b.Width(), hgt = b.Height();
  const int x1 = std::clamp(r.x1, 0, w), x2 = std::clamp(r.x2, x1, w);
  const int y1 = std::clamp(r.y1, 0, hgt), y2 = std::clamp(r.y2, y1, hgt);
  if (b.IsEmpty() || x1 >= x2 || y1 >= y2) return true;
  const bool parallel = b.IsMemoryResident();
  auto report = [&](int i) { progress.Report(RowPercent(y1 + i, y1, y2)); };
  std::vector<uint8_t> lut;
  try {
    lut = SharpenTable(intensity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A square beyond the whole buffer reads the same pixels as one just covering it.
  const int h = neighbourhood / 2 <= 0 ? 0 : std::min(neighbourhood / 2, std::max(w, hgt));
  if (h == 0) {
    // No neighbours: the mean is 0 everywhere.
    ParallelRows(y1, y2, parallel, [&](int y) {
      uint8_t* p = b.Scanline(y);
      for (int k = 3 * x1; k < 3 * x2; ++k) p[k] = lut[static_cast<size_t>(p[k]) * 256];
    }, [&](int y) { report(y - y1); });
    return true;
  }

  Snapshot snap;
  snap.first = std::max(0, y1 - h);
  const int last = std::min(hgt - 1, y2 - 1 + h);
  snap.rowBytes = 3 * static_cast<size_t>(w);
  try {
    snap.bytes.resize(snap.rowBytes * static_cast<size_t>(last - snap.first + 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  {
    TAccessGuard readOnly(b, ikdRead);
    ParallelRows(snap.first, last + 1, parallel,
                 [&](int y) { std::memcpy(const_cast<uint8_t*>(snap.Row(y)), b.Scanline(y), snap.rowBytes); },
                 [](int) {});
  }

  const Job job{&b, &snap, lut.data(), w, hgt, h, x1, x2, y1};
  const int rows = y2 - y1;
  if (h == 1) {
    RunRowBands(rows, parallel, 16, [&](int b0, int b1, auto&& done) { DiagonalBand(job, b0, b1, done); }, report);
  } else {
    const uint64_t largest = static_cast<uint64_t>(std::min(2 * h, w - 1)) * static_cast<uint64_t>(std::min(2 * h, hgt - 1));
    const int minRows = static_cast<int>(std::clamp<int64_t>(4 * static_cast<int64_t>(h), 16, 1 << 20));
    if (largest * 255 <= UINT32_MAX)
      RunRowBands(rows, parallel, minRows, [&](int b0, int b1, auto&& done) { SlidingBand<uint32_t>(job, b0, b1, done); }, report);
    else
      RunRowBands(rows, parallel, minRows, [&](int b0, int b1, auto&& done) { SlidingBand<uint64_t>(job, b0, b1, done); }, report);
  }
  b.SetFull(false);
  return true;
}

void TImageProc::Sharpen(int intensity, int neighbourhood) {
  int x1, y1, x2, y2;
  const TIKMask* mask;
  TIKBitmap* b;
  if (!BeginImageProcessing(FormatSet({ik24RGB}), x1, y1, x2, y2, mask, b)) return;
  const bool done = SharpenArea(*b, {x1, y1, x2, y2}, intensity, neighbourhood, MakeProgressRec());
  EndImageProcessing(b, mask);
  if (done) FinishWork();
}

} // namespace ink
