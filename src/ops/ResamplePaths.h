#pragma once
// The scaling paths behind ResampleBitmap, and what they share: reading source rows as
// channel bytes, writing output rows, exact clamped division, band running and progress.
//
// Every filtered path is separable: a horizontal pass turns each source row into a row of
// the output width (the work image, output width x source height), and a vertical pass
// combines work rows into output rows. Rows are independent within a pass, so both passes
// run in row bands on the worker threads when the buffers are memory-resident; the result
// never depends on the number of bands.

#include <cstdint>
#include <vector>

#include "core/Bitmap.h"
#include "core/Parallel.h"
#include "core/Progress.h"
#include "ops/OpsTypes.h"

namespace ink {

// Rows of an ik1g, ik8g or ik24RGB buffer as channel bytes: one channel for ik1g (each bit
// read as 0 or 255) and ik8g, three (blue, green, red) for ik24RGB.
class TChannelSource {
public:
  explicit TChannelSource(const TIKBitmap& b);
  int Width() const { return m_b.Width(); }
  int Height() const { return m_b.Height(); }
  int Channels() const { return m_channels; }
  // Rows may be read from several threads at once (the buffer is memory-resident).
  bool Parallel() const { return m_b.IsMemoryResident(); }
  // Row y as Width() * Channels() bytes. scratch (that many bytes) receives the row when it
  // must be expanded. For a file-located buffer the row stays valid until the next call.
  const uint8_t* Row(int y, uint8_t* scratch) const;

private:
  const TIKBitmap& m_b;
  int m_channels;
};

// Writes one output row of channel values into a row of dst (ik24RGB, ik8g or ik1g): one
// channel into ik24RGB becomes grey (blue = green = red), into ik1g a bit set from 128 up.
// Row padding is cleared.
void StoreChannelRow(const uint8_t* values, int channels, const TIKBitmap& dst, uint8_t* row);

// n / d truncated toward zero and clamped to 0..255, for a fixed divisor d != 0. For the
// usual positive divisors up to 65536 it multiplies by a 40-bit reciprocal, which is exact
// for every numerator below 256 d; others divide.
class TClampedDivider {
public:
  explicit TClampedDivider(int d = 256);
  uint8_t operator()(int n) const {
    if (m_fast) {
      if (n <= 0) return 0;
      if (n >= m_limit) return 255;
      return static_cast<uint8_t>((static_cast<uint64_t>(n) * m_multiplier) >> 40);
    }
    return ClampByte(n / m_d);
  }

private:
  int m_d;
  bool m_fast = false;
  int m_limit = 0;
  uint64_t m_multiplier = 0;
};

// Runs fn(y0, y1, first) over [0, count): in bands on the worker threads when parallel,
// else as one band on the calling thread. first marks the band run on the calling thread,
// the only one that may report progress.
template <typename F>
void RunRowBands(int count, bool parallel, F&& fn) {
  if (count <= 0) return;
  if (!parallel) {
    fn(0, count, true);
    return;
  }
  ParallelBands(count, 16, [&](int y0, int y1) { fn(y0, y1, y0 == 0); });
}

// Progress of one pass that covers percentages [base, base + span): after the first band's
// row i of n, base + Trunc(span (i + 1) / (n + 0.5)), reported after every row or only when
// it changes.
class TPassProgress {
public:
  TPassProgress(const TProgressRec& rec, int base, int span, bool onChangeOnly)
      : m_rec(rec), m_reporter(rec), m_base(base), m_span(span), m_onChangeOnly(onChangeOnly) {}
  void Row(int i, int n) {
    const int percent = m_base + static_cast<int>(m_span * (i + 1) / (n + 0.5));
    if (m_onChangeOnly)
      m_reporter.Report(percent);
    else
      m_rec.Report(percent);
  }

private:
  const TProgressRec& m_rec;
  TChangeReporter m_reporter;
  int m_base, m_span;
  bool m_onChangeOnly;
};

// The paths. src and dst differ in size; dst is already allocated at the output size in
// the output format. All return false only when working memory cannot be had.
//
// Nearest neighbour (rfNone), every format; dst has src's format and palette.
bool ResampleNearest(const TIKBitmap& src, TIKBitmap& dst, const TProgressRec& progress);
// The two-pass resampler with a kernel filter.
bool ResampleKernel(const TChannelSource& src, TIKBitmap& dst, TResampleFilter filter,
                    const TProgressRec& progress);
// The fast linear path (rfFastLinear).
bool ResampleFastLinear(const TChannelSource& src, TIKBitmap& dst, const TProgressRec& progress);
// rfBilinear and rfBicubic.
bool ResampleInterpolated(const TChannelSource& src, TIKBitmap& dst, bool bicubic, const TProgressRec& progress);
// rfProjectBW (keepDark) and rfProjectWB.
bool ResampleProject(const TChannelSource& src, TIKBitmap& dst, bool keepDark, const TProgressRec& progress);

} // namespace ink
