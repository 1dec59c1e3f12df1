// Gaussian blur: kernel construction, the two convolution passes and TImageProc::Blur.
//
// The convolution is integer arithmetic (acc = 32768 + sum of weight * pixel, output acc >> 16)
// carried out in single-precision floats so that the inner loops vectorise. That is exact:
// every weight and pixel is a whole number, and every product and partial sum is a whole
// number no larger than the final acc <= 32768 + (65536 + 100) * 255 < 2^24, the range in
// which floats hold integers exactly. Hence the order of the additions does not matter, the
// symmetric taps may be paired (w(k) = w(-k)), and the result equals the integer sum bit
// for bit.
//
// Edge pixels repeated outwards give the same sums as folding the outside weights onto the
// border pixel, so each line is padded with R copies of its end pixels and convolved
// without any bounds checks.

#include "ops/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Parallel.h"
#include "ops/BlurLines.h"
#include "ops/ImageProc.h"

namespace ink {

TBlurKernel MakeBlurKernel(double radius) {
  TBlurKernel k;
  constexpr int M = TBlurKernel::kMaxHalfWidth;
  if (!(radius > 0)) {
    k.Weights[M] = 65536;
    return k;
  }
  double g[2 * M + 1];
  double sum = 0;
  for (int i = -M; i <= M; ++i) {
    const double a = i / radius;
    g[i + M] = std::exp(-a * a / 2);
    sum += g[i + M];
  }
  for (int i = 0; i <= 2 * M; ++i)
    k.Weights[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(g[i] * 65536 / sum));
  int r = M;
  while (r > 1 && k.Weight(r) == 0 && k.Weight(-r) == 0) --r;
  k.HalfWidth = r;
  return k;
}

namespace {

// Width of the column strips of the vertical pass over memory, in bytes: a multiple of
// kStripBytes, and as wide as the window budget allows up to kMaxStripBytes. A strip's
// window of about 2R + 1 rows should stay in the second-level cache, and a strip should
// span whole cache lines of many rows at once so that walking down the rows is not
// dominated by cache and page misses.
constexpr size_t kStripWindowFloats = size_t{32} << 10;
constexpr int kStripBytes = 64;
constexpr int kMaxStripBytes = 4096;
// Bound on the row window of the vertical pass over a file-located buffer, in floats. Such a
// buffer is read row by row, so a strip is as wide as this allows.
constexpr size_t kFileWindowFloats = size_t{8} << 20;

// Output rows the vertical pass computes together (see ConvolveRowGroup).
constexpr int kRowGroup = kBlurRowGroup;

// The taps of the kernel as floats, in the two layouts the convolutions use.
struct Taps {
  std::vector<float> w; // w[k] = w(k) = w(-k), k = 0..R
  // All 2R + 1 weights with kRowGroup - 1 zeros on either side: full[kRowGroup - 1 + R + k]
  // is w(k) for |k| <= R and 0 beyond.
  std::vector<float> full;
  int R = 1;
};

Taps MakeTaps(const TBlurKernel& kernel) {
  Taps t;
  t.R = kernel.HalfWidth;
  t.w.resize(static_cast<size_t>(t.R) + 1);
  for (int k = 0; k <= t.R; ++k) t.w[static_cast<size_t>(k)] = static_cast<float>(kernel.Weight(k));
  t.full.assign(static_cast<size_t>(2 * t.R + 1 + 2 * (kRowGroup - 1)), 0.0f);
  for (int k = -t.R; k <= t.R; ++k)
    t.full[static_cast<size_t>(kRowGroup - 1 + t.R + k)] = static_cast<float>(kernel.Weight(k));
  return t;
}

// Runs work(i, scratch) for i in [0, count), in bands on the worker threads when parallel.
// report(i) is called on the calling thread after each item of the first band with the item
// of the whole range that the band's progress stands for (every item when single-threaded).
template <typename Work, typename Report>
void BandedLoop(int count, int minPerBand, bool parallel, Work&& work, Report&& report) {
  auto band = [&](int b0, int b1) {
    std::vector<float> scratch;
    for (int i = b0; i < b1; ++i) {
      work(i, scratch);
      if (b0 == 0) report(static_cast<int>(static_cast<long long>(i + 1) * count / b1) - 1);
    }
  };
  if (parallel)
    ParallelBands(count, minPerBand, band);
  else
    band(0, count);
}

// One row of the horizontal pass, in place. ch bytes per pixel.
void BlurRow(uint8_t* row, int width, int ch, const Taps& t, std::vector<float>& ext) {
  const int R = t.R;
  ext.resize(static_cast<size_t>(width + 2 * R) * ch);
  float* e = ext.data();
  for (int k = 0; k < R; ++k)
    for (int c = 0; c < ch; ++c) e[k * ch + c] = row[c];
  float* mid = e + R * ch;
  const int len = width * ch;
  BytesToFloats(row, mid, len);
  const uint8_t* last = row + (width - 1) * ch;
  for (int k = 0; k < R; ++k)
    for (int c = 0; c < ch; ++c) mid[len + k * ch + c] = last[c];
  ConvolveLine(mid, ch, t.w.data(), R, len, row);
}

// The vertical pass over the byte columns [c0, c1) of every row, top to bottom, in place.
// The window of 2R + kRowGroup source rows (edge rows repeated) lives in a ring that is
// stored twice over, so the window is always one contiguous run of rows. A source row is read before the
// output row R rows above it is written, so the ring only ever holds unchanged pixels; this
// also holds for file-located buffers, which map one row at a time.
void BlurColumns(TIKBitmap& b, int c0, int c1, const Taps& t, std::vector<float>& ring) {
  const int h = b.Height(), R = t.R, win = 2 * R + kRowGroup, len = c1 - c0;
  ring.resize(static_cast<size_t>(2 * win) * len);
  float* base = ring.data();
  auto row = [&](int slot) { return base + static_cast<ptrdiff_t>(slot) * len; };
  // Virtual row v (-R .. h - 1 + R) is image row clamp(v) and lives in slot (v + R) mod win.
  int next = -R; // next virtual row to load
  auto loadUpTo = [&](int last) {
    for (; next <= last; ++next) {
      float* d = row((next + R) % win);
      BytesToFloats(b.Scanline(std::clamp(next, 0, h - 1)) + c0, d, len);
      std::memcpy(d + static_cast<ptrdiff_t>(win) * len, d, static_cast<size_t>(len) * sizeof(float));
    }
  };
  int y = 0;
  // Groups of rows while whole groups remain (a file-located buffer maps one row at a time,
  // so it goes row by row).
  if (b.IsMemoryResident()) {
    for (; y + kRowGroup <= h; y += kRowGroup) {
      loadUpTo(y + kRowGroup - 1 + R);
      uint8_t* out[kRowGroup];
      for (int o = 0; o < kRowGroup; ++o) out[o] = b.Scanline(y + o) + c0;
      ConvolveRowGroup(row(y % win), len, t.full.data(), R, len, out); // top: virtual row y - R
    }
  }
  for (; y < h; ++y) {
    loadUpTo(y + R);
    ConvolveLine(row(y % win + R), len, t.w.data(), R, len, b.Scanline(y) + c0);
  }
}

} // namespace

void GaussianBlur(TIKBitmap& b, const TBlurKernel& kernel, const TProgressRec& progress) {
  if (b.IsEmpty() || (b.PixelFormat() != ik8g && b.PixelFormat() != ik24RGB)) return;
  const int w = b.Width(), h = b.Height();
  const int ch = b.PixelFormat() == ik24RGB ? 3 : 1;
  const Taps t = MakeTaps(kernel);
  const bool parallel = b.IsMemoryResident();
  const double factor = 100.0 / (static_cast<double>(w) + h);

  BandedLoop(
      h, 8, parallel, [&](int y, std::vector<float>& ext) { BlurRow(b.Scanline(y), w, ch, t, ext); },
      [&](int row) { progress.Report(static_cast<int>(row * factor)); });

  // Column strips: narrow ones over memory, as wide as the window budget allows over a file.
  const int64_t rowBytes = static_cast<int64_t>(w) * ch;
  const size_t window = 2 * static_cast<size_t>(t.R) + 1;
  int64_t strip = static_cast<int64_t>((parallel ? kStripWindowFloats : kFileWindowFloats / 2) / window);
  strip = std::max<int64_t>(kStripBytes, strip / kStripBytes * kStripBytes);
  if (parallel) strip = std::min<int64_t>(strip, kMaxStripBytes);
  const int strips = static_cast<int>((rowBytes + strip - 1) / strip);
  int reported = -1; // last column reported
  BandedLoop(
      strips, 2, parallel,
      [&](int s, std::vector<float>& ring) {
        const int c0 = static_cast<int>(s * strip);
        const int c1 = static_cast<int>(std::min(rowBytes, (s + 1) * strip));
        BlurColumns(b, c0, c1, t, ring);
      },
      [&](int s) {
        // Columns whose bytes all lie in the strips done so far.
        const int done = static_cast<int>(std::min<int64_t>(w, (s + 1) * strip / ch));
        for (int c = reported + 1; c < done; ++c) progress.Report(static_cast<int>((static_cast<double>(h) + c) * factor));
        reported = std::max(reported, done - 1);
      });
}

void TImageProc::Blur(double radius) {
  TProcessingScope op(*this, FormatSet({ik8g, ik24RGB}));
  if (!op) return;
  if (radius > 0) GaussianBlur(op.Bitmap(), MakeBlurKernel(radius), MakeProgressRec());
  op.Done();
}

} // namespace ink
