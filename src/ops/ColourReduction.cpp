// Colour reduction: TImageProc::ConvertTo.

#include "ops/ColourReduction.h"
#include "ops/Threshold.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/OrderedDither.h"
#include "core/Parallel.h"
#include "core/ProcessingFrame.h"
#include "core/Quantizer.h"
#include "ops/ImageProc.h"

namespace ink {

namespace {
// Fewer colours than this give a black-and-white picture; more than kMaxReduction leave the
// picture alone.
constexpr int kMinPaletteReduction = 3;
constexpr int kMaxReduction = 1024;

// Row loop of the black-and-white reductions: src and dst may both be file-located, each
// with its own mapped row, so one row of each is held at a time.
template <typename RowFn>
void ForBWRows(const TIKBitmap& src, TIKBitmap& dst, const TProgressRec& progress, RowFn&& rowFn) {
  const int h = src.Height();
  ParallelRows(0, h, src.IsMemoryResident() && dst.IsMemoryResident(),
               [&](int y) { rowFn(y, src.Scanline(y), dst.Scanline(y)); },
               [&](int row) { progress.Report(RowPercent(row, 0, h)); });
}
} // namespace

void ReduceColours(TIKBitmap& b, int numColors, const TProgressRec& progress) {
  if (b.PixelFormat() != ik24RGB || b.IsEmpty()) return;
  std::unique_ptr<TIKQuantizer> q;
  {
    TAccessGuard readOnly(b, ikdRead); // the scans change no row
    q = std::make_unique<TIKQuantizer>(b, numColors);
  }
  const int w = b.Width(), h = b.Height();
  if (q->Kind() == TIKQuantizer::TKind::Exact) {
    // Every pixel's palette colour is its own colour: nothing to write.
    for (int y = 0; y < h; ++y) progress.Report(RowPercent(y, 0, h));
    return;
  }
  ParallelRows(0, h, b.IsMemoryResident(), [&](int y) { q->MapRowToColors(b.Scanline(y), w); },
               [&](int row) { progress.Report(RowPercent(row, 0, h)); });
  b.SetFull(false);
}

namespace {
// Packs white(x) for x = 0..w-1 into an ik1g row, most significant bit first, and clears
// the padding after the last pixel.
template <typename White>
void PackBits(uint8_t* d, int w, int rowLen, White&& white) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i) byte = (byte << 1) | (white(x + i) ? 1u : 0u);
    d[x >> 3] = static_cast<uint8_t>(byte);
  }
  int used = x >> 3;
  if (x < w) {
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x + i < w && white(x + i) ? 1u : 0u);
    d[used++] = static_cast<uint8_t>(byte);
  }
  std::memset(d + used, 0, static_cast<size_t>(rowLen - used));
}
} // namespace

void DitherToBW(const TIKBitmap& src, TIKBitmap& dst, const TProgressRec& progress) {
  const int w = src.Width(), rowLen = dst.RowLen();
  ForBWRows(src, dst, progress, [&](int y, const uint8_t* s, uint8_t* d) {
    PackBits(d, w, rowLen, [&](int x) {
      const uint8_t* p = s + 3 * static_cast<ptrdiff_t>(x);
      const int c = (p[0] >= 251 && p[1] >= 251 && p[2] >= 251) ? 64 : GreyLevel(p[2], p[1], p[0]) / 4;
      return kOrderedDither[x & 7][y & 7] < c;
    });
  });
}

void TImageProc::ConvertTo(int numColors, TIKDitherMethod ditherMethod) {
  TProcessingScope op(*this, FormatSet({ik24RGB}), TFrameUse::WholeImage);
  if (!op) return;
  TIKBitmap& b = op.Bitmap();
  const TProgressRec progress = MakeProgressRec();
  if (!b.IsEmpty() && numColors < kMinPaletteReduction) {
    TIKBitmap bw;
    bw.SetMinFileSize(b.MinFileSize());
    // No memory for the black-and-white picture: the image stays as it was, and nothing is
    // reported, as with every operation that could not run.
    if (!bw.Allocate(b.Width(), b.Height(), ik1g)) return;
    {
      TAccessGuard readOnly(b, ikdRead);
      if (ditherMethod == ikOrdered)
        DitherToBW(b, bw, progress);
      else
        ThresholdToBits(b, bw, kAutoThresholdMeanColour, progress);
    }
    b.AssignImage(bw);
  } else if (numColors <= kMaxReduction) {
    ReduceColours(b, numColors, progress);
  }
  op.Done();
}

} // namespace ink
