// Sharpen: contrast of each pixel against the mean of its off-axis neighbours.

#include "ops/Sharpen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/Parallel.h"
#include "ops/ExactDivider.h"
#include "ops/ImageProc.h"
#include "ops/SharpenRow.h"

namespace ink {

namespace {

// The original rows one band of output rows reads. The band's own rows are copied into a
// ring when the band first needs them (they are still unchanged then) and stay there while
// later output rows read them; the rows just above and below the band, which neighbouring
// bands overwrite, are copied before any band starts.
class BandSource {
public:
  BandSource(TIKBitmap& b, int first, int end, int h, bool sequential)
      : m_b(b), m_first(first), m_end(end), m_rowBytes(3 * static_cast<size_t>(b.Width())), m_sequential(sequential) {
    const int height = b.Height();
    m_aboveFirst = std::max(0, first - h);
    const int belowLast = std::min(height - 1, end + h - 1);
    m_above.resize(m_rowBytes * static_cast<size_t>(first - m_aboveFirst));
    m_below.resize(m_rowBytes * static_cast<size_t>(std::max(0, belowLast - end + 1)));
    TAccessGuard readOnly(b, ikdRead);
    for (int r = m_aboveFirst; r < first; ++r) std::memcpy(Above(r), b.Scanline(r), m_rowBytes);
    for (int r = end; r <= belowLast; ++r) std::memcpy(Below(r), b.Scanline(r), m_rowBytes);
    // Rows y-h-1 .. y+h are read around output row y.
    m_slots = std::min(2 * h + 2, end - first);
    m_ring.resize(m_rowBytes * static_cast<size_t>(m_slots));
  }

  // Copies row r of the picture into the ring when it belongs to the band.
  void Load(int r) {
    if (r < m_first || r >= m_end) return;
    if (m_sequential) {
      // File-located rows: map this one for reading only, so it is not written back.
      TAccessGuard readOnly(m_b, ikdRead);
      std::memcpy(Slot(r), m_b.Scanline(r), m_rowBytes);
    } else {
      std::memcpy(Slot(r), m_b.Scanline(r), m_rowBytes);
    }
  }
  const uint8_t* Row(int r) {
    if (r < m_first) return Above(r);
    if (r >= m_end) return Below(r);
    return Slot(r);
  }

private:
  uint8_t* Above(int r) { return m_above.data() + m_rowBytes * static_cast<size_t>(r - m_aboveFirst); }
  uint8_t* Below(int r) { return m_below.data() + m_rowBytes * static_cast<size_t>(r - m_end); }
  uint8_t* Slot(int r) { return m_ring.data() + m_rowBytes * static_cast<size_t>((r - m_first) % m_slots); }

  TIKBitmap& m_b;
  int m_first, m_end, m_aboveFirst = 0, m_slots = 1;
  size_t m_rowBytes;
  bool m_sequential;
  std::vector<uint8_t> m_above, m_below, m_ring;
};

struct Job {
  TIKBitmap* b;
  const uint8_t* lut;
  int width, height, h;
  int x1, x2;
};

// h = 1: the four diagonal neighbours, read directly; divisor 4 away from the borders.
void DiagonalBand(const Job& j, BandSource& src, int first, int end, auto&& rowDone) {
  const int w = j.width;
  src.Load(first);
  for (int y = first; y < end; ++y) {
    src.Load(y + 1);
    const uint8_t* mid = src.Row(y);
    const uint8_t* up = y > 0 ? src.Row(y - 1) : nullptr;
    const uint8_t* dn = y + 1 < j.height ? src.Row(y + 1) : nullptr;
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
      const ptrdiff_t k = 3 * static_cast<ptrdiff_t>(innerBegin);
      SharpenDiagonalBytes(up + k, mid + k, dn + k, 3 * static_cast<size_t>(innerEnd - innerBegin), j.lut, out + k);
      for (int x = innerEnd; x < j.x2; ++x) clipped(x);
    } else {
      for (int x = j.x1; x < j.x2; ++x) clipped(x);
    }
    rowDone(y);
  }
}

// Any h: running column sums over the square's rows, the own row taken out, then a prefix
// sum along the row from which the square's columns without the own column are read. Sum
// is uint32_t when every square sum fits; the running sums may then wrap, but the
// differences read from them are exact.
template <typename Sum>
void SlidingBand(const Job& j, BandSource& src, int first, int end, auto&& rowDone) {
  const int w = j.width, h = j.h;
  const size_t n = 3 * static_cast<size_t>(w);
  std::vector<Sum> col(n, 0), without(n), pre(n + 3, 0);
  auto addRow = [&](int r, bool add) {
    const uint8_t* p = src.Row(r);
    if (add)
      for (size_t k = 0; k < n; ++k) col[k] += p[k];
    else
      for (size_t k = 0; k < n; ++k) col[k] -= p[k];
  };
  for (int r = first; r <= first + h; ++r) src.Load(r);
  for (int r = std::max(0, first - h); r <= std::min(j.height - 1, first + h); ++r) addRow(r, true);
  // Columns whose square is not clipped: xd - xa = 2h.
  const int innerBegin = std::clamp(h, j.x1, j.x2), innerEnd = std::clamp(w - h, innerBegin, j.x2);
  for (int y = first; y < end; ++y) {
    if (y > first) {
      src.Load(y + h);
      if (y + h < j.height) addRow(y + h, true);
      if (y - h - 1 >= 0) addRow(y - h - 1, false);
    }
    const uint8_t* mid = src.Row(y);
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
    rowDone(y);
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
    lut.resize(lut.size() + kSharpenTableSlack);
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

  // Bands of output rows, each with the original rows it reads around it.
  const int rows = y2 - y1;
  const int minRows = static_cast<int>(std::clamp<int64_t>(4 * static_cast<int64_t>(h), 16, 1 << 20));
  const int bands = parallel ? std::max(1, std::min(WorkerThreadCount(), rows / minRows)) : 1;
  auto bandStart = [&](int k) { return y1 + static_cast<int>(static_cast<int64_t>(rows) * k / bands); };
  std::vector<std::unique_ptr<BandSource>> sources;
  try {
    for (int k = 0; k < bands; ++k)
      sources.push_back(std::make_unique<BandSource>(b, bandStart(k), bandStart(k + 1), h, !parallel));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const Job job{&b, lut.data(), w, hgt, h, x1, x2};
  const uint64_t largest = static_cast<uint64_t>(std::min(2 * h, w - 1)) * static_cast<uint64_t>(std::min(2 * h, hgt - 1));
  ParallelBands(bands, 1, [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
      const int first = bandStart(k), end = bandStart(k + 1);
      // The first band runs on the calling thread and speaks for the whole range.
      auto rowDone = [&](int y) {
        if (k == 0) report(static_cast<int>(static_cast<int64_t>(y - first + 1) * rows / (end - first)) - 1);
      };
      BandSource& src = *sources[static_cast<size_t>(k)];
      if (h == 1)
        DiagonalBand(job, src, first, end, rowDone);
      else if (largest * 255 <= UINT32_MAX)
        SlidingBand<uint32_t>(job, src, first, end, rowDone);
      else
        SlidingBand<uint64_t>(job, src, first, end, rowDone);
    }
  });
  b.SetFull(false);
  return true;
}

void TImageProc::Sharpen(int intensity, int neighbourhood) {
  TProcessingScope op(*this, FormatSet({ik24RGB}));
  if (!op) return;
  if (SharpenArea(op.Bitmap(), {op.X1(), op.Y1(), op.X2(), op.Y2()}, intensity, neighbourhood, MakeProgressRec()))
    op.Done();
}

} // namespace ink
