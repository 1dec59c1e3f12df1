// Local threshold (ConvertToBWLocalThreshold) against a brute-force window oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/OperationHarness.h"
#include "ops/ImageProc.h"
#include "ops/Threshold.h"
#include "ops/WindowMeans.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

using test::MakeRGB;
using test::PixelBit;
using test::RunOperation;

// Integer luminance with weights 21, 71 and 8 that sum to 100, truncated. For example, (255, 0, 0)
// gives 5355 / 100 = 53.
int GreyAt(const TIKBitmap& b, int x, int y) {
  const TRGB c = test::Pixel24(b, x, y);
  return (21 * c.r + 71 * c.g + 8 * c.b) / 100;
}

// Reads every position of the window (rows y-h+1..y+h, columns x-h+1..x+h, clipped) of a
// grey plane and decides each pixel. Window sizes below 2 act as 2.
// With sampleEvery > 1 only every sampleEvery-th pixel (in row-major order) is decided.
std::vector<bool> OracleBits(const TIKBitmap& src, int winSize, TIKThreshMode mode, int offset, int sampleEvery = 1) {
  // The grey plane is computed once, up front, so each window below reads plain ints rather than
  // converting pixels again.
  const int w = src.Width(), hgt = src.Height();
  std::vector<int> grey(static_cast<size_t>(w * hgt));
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y * w + x)] = GreyAt(src, x, y);
  // Gives the half-size h. A window of 10 gives h = 5, which covers rows y-4..y+5, ten in all.
  // Windows of -3, 0, 1, 2 and 3 all give h = 1, so each covers only rows y..y+1. Odd sizes
  // therefore round down: 5 acts as 4.
  const int h = std::max(1, winSize / 2);
  std::vector<bool> white(grey.size());
  std::vector<int> v;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsampled positions are skipped and keep false. CompareWithOracle skips the same row-major
      // indices, so those entries are never read.
      if ((static_cast<int64_t>(y) * w + x) % sampleEvery) continue;
      v.clear();
      // Clipping at the borders shrinks windows near the edges. Because h >= 1, the pixel itself
      // is always inside its window, so n is at least 1 and the divisions below never divide by
      // zero.
      for (int r = std::max(0, y - h + 1); r <= std::min(hgt - 1, y + h); ++r)
        for (int c = std::max(0, x - h + 1); c <= std::min(w - 1, x + h); ++c) v.push_back(grey[static_cast<size_t>(r * w + c)]);
      const int n = static_cast<int>(v.size());
      int stat = 0;
      switch (mode) {
      case iktMean: {
        long long sum = 0;
        for (int g : v) sum += g;
        // This is a truncating mean. A long long sum holds even a whole-image window.
        stat = static_cast<int>(sum / n);
        break;
      }
      case iktMedian:
        // nth_element takes the upper median. For n = 4 it picks index 2, the third smallest
        // value, and it reorders v, which is cleared for the next pixel anyway.
        std::nth_element(v.begin(), v.begin() + n / 2, v.end());
        stat = v[static_cast<size_t>(n / 2)];
        break;
      case iktMeanMinMax:
        // This is the midpoint of the window's darkest and lightest grey, truncated. For example,
        // min 10 and max 25 give 17.
        stat = (*std::min_element(v.begin(), v.end()) + *std::max_element(v.begin(), v.end())) / 2;
        break;
      }
      const int t = stat - offset;
      // A pixel is black only when strictly below stat minus offset. With stat 99 and offset 4, t
      // is 95, so grey 95 stays white and 94 turns black.
      white[static_cast<size_t>(y * w + x)] = !(grey[static_cast<size_t>(y * w + x)] < t);
    }
  return white;
}

// Returns an empty string on a match; otherwise it describes the wrong shape or the first
// differing pixel in row-major order.
std::string CompareWithOracle(const TIKBitmap& src, const TIKBitmap& result, int winSize, TIKThreshMode mode, int offset,
                              int sampleEvery = 1) {
  // The result must be 1-bit grey at the source's size before any bits are compared.
  if (result.PixelFormat() != ik1g || result.Width() != src.Width() || result.Height() != src.Height())
    return "wrong shape";
  const std::vector<bool> expected = OracleBits(src, winSize, mode, offset, sampleEvery);
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x)
      if ((static_cast<int64_t>(y) * src.Width() + x) % sampleEvery == 0 &&
          PixelBit(result, x, y) != expected[static_cast<size_t>(y * src.Width() + x)])
        return "differs at " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

// Smooth areas with texture: medians and means land on many different levels.
TIKBitmap Picture(int w, int h, uint32_t seed) {
  // The state is derived from the seed and then advanced by xorshift steps of 13, 17 and 5. The
  // picture is therefore the same for the same seed.
  uint32_t s = seed * 747796405u + 2891336453u;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  return MakeRGB(w, h, [&](int x, int y) {
    // A diagonal ramp below 200, shifted by the seed, plus noise in -20..20. Green carries v and
    // blue 255 - v, so grey follows v, while red is random texture.
    const int base = (x * 9 + y * 5 + static_cast<int>(seed) * 31) % 200;
    const int noise = static_cast<int>(next() % 41) - 20;
    const int v = std::clamp(base + noise, 0, 255);
    return TRGB{static_cast<uint8_t>(next() % 256), static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v)};
  });
}

// Used only to label traces.
const char* ModeName(TIKThreshMode m) {
  return m == iktMean ? "mean" : m == iktMedian ? "median" : "minmax";
}

// This sweeps every mode against every size, window and offset. The sizes include 1x1 and single
// rows or columns. The windows include negatives, zero, and 1000, which covers every one of these
// images whole.
TEST(ConvertToBWLocalThreshold, MatchesBruteForceWindowInEveryMode) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {13, 7}, {31, 17}, {40, 33}};
  const int windows[] = {-3, 0, 1, 2, 3, 4, 5, 7, 10, 21, 64, 1000};
  const int offsets[] = {4, 0, -3};
  for (TIKThreshMode mode : {iktMean, iktMedian, iktMeanMinMax})
    for (const Size& sz : sizes)
      for (int win : windows)
        for (int offset : offsets) {
          SCOPED_TRACE(std::string(ModeName(mode)) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h) +
                       " window " + std::to_string(win) + " offset " + std::to_string(offset));
          // The seed depends on the size and the window, so the picture differs across those cases
          // but is shared by all modes and offsets.
          const TIKBitmap src = Picture(sz.w, sz.h, static_cast<uint32_t>(sz.w * 131 + sz.h + win));
          // The copy is thresholded, while src stays untouched as the oracle's input.
          TIKBitmap b(src);
          RunOperation(b, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, mode, offset); });
          ASSERT_EQ(CompareWithOracle(src, b, win, mode, offset), "");
        }
}

TEST(ConvertToBWLocalThreshold, LargeWindowsMatchTheOracleAtSampledPixels) {
  // Windows longer than the suffix chunk of the min-max mode, window counts beyond 16 bits
  // (median) and window sums beyond 32 bits (mean).
  struct Case {
    int w, h, win, sampleEvery;
    std::vector<TIKThreshMode> modes;
  };
  // In the last case, 4200 x 4100 is 17,220,000 pixels. Sampling every 2,100,011th checks nine of
  // them (indices 0 through 16,800,088). A window of 9000 gives h = 4500, so every window is the
  // whole image.
  const Case cases[] = {
      {7, 400, 300, 1, {iktMean, iktMedian, iktMeanMinMax}},
      {9, 700, 257, 1, {iktMeanMinMax}},
      {300, 290, 600, 997, {iktMean, iktMedian, iktMeanMinMax}},
      {4200, 4100, 9000, 2100011, {iktMean}},
  };
  for (const Case& c : cases)
    for (TIKThreshMode mode : c.modes) {
      SCOPED_TRACE(std::string(ModeName(mode)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
      const TIKBitmap src = Picture(c.w, c.h, static_cast<uint32_t>(c.win));
      TIKBitmap b(src);
      RunOperation(b, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(c.win, mode, 4); });
      ASSERT_EQ(CompareWithOracle(src, b, c.win, mode, 4, c.sampleEvery), "");
    }
}

// Grey and every statistic lie in 0..255. An offset of 256 or more puts t at or below -1, so
// everything is white. An offset of -256 or less puts t at 256 or above, so everything is black.
TEST(ConvertToBWLocalThreshold, ExtremeOffsetsMakeEverythingWhiteOrBlack) {
  const TIKBitmap src = test::MakeNoise(17, 11, ik24RGB, 4);
  for (TIKThreshMode mode : {iktMean, iktMedian, iktMeanMinMax})
    for (int offset : {256, 300, 100000, -256, -300, -100000}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + " " + std::to_string(offset));
      TIKBitmap b(src);
      RunOperation(b, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(6, mode, offset); });
      ASSERT_EQ(CompareWithOracle(src, b, 6, mode, offset), "");
      // The bit is white exactly when the offset is positive.
      EXPECT_EQ(PixelBit(b, 5, 5), offset > 0);
    }
}

// On a flat area the mean equals the grey, and grey < grey - 4 never holds, so even grey 0 comes
// out white.
TEST(ConvertToBWLocalThreshold, FlatAreasOfAnyGreyBecomeWhite) {
  for (int grey : {0, 1, 4, 5, 100, 254, 255}) {
    SCOPED_TRACE(grey);
    TIKBitmap b = MakeRGB(23, 19, [&](int, int) { return TRGB{static_cast<uint8_t>(grey), static_cast<uint8_t>(grey), static_cast<uint8_t>(grey)}; });
    RunOperation(b, [](TImageProc& p) { p.ConvertToBWLocalThreshold(10, iktMean, 4); });
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_TRUE(PixelBit(b, x, y));
  }
}

TEST(ConvertToBWLocalThreshold, BlackOnlyWhenAtLeastFiveBelowTheTruncatedMean) {
  // Grey 100 everywhere but one pixel of grey v; window 10 holds 100 positions far from
  // the borders, so the mean is (9900 + v) div 100 = 99 for v in 0..99.
  struct Case {
    int v;
    bool white;
  };
  const Case cases[] = {{99, true}, {96, true}, {95, true}, {94, false}, {60, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    TIKBitmap b = MakeRGB(30, 30, [&](int x, int y) {
      const uint8_t g = (x == 15 && y == 15) ? static_cast<uint8_t>(c.v) : 100;
      return TRGB{g, g, g};
    });
    RunOperation(b, [](TImageProc& p) { p.ConvertToBWLocalThreshold(10, iktMean, 4); });
    // For example, v = 95 gives mean 99 and t = 95, so 95 is not below t and the pixel stays
    // white; v = 94 gives black.
    EXPECT_EQ(PixelBit(b, 15, 15), c.white);
    // The neighbour's window includes the odd pixel. Its mean is still 99 and its own grey of 100
    // is not below 95, so it stays white.
    EXPECT_TRUE(PixelBit(b, 14, 15));
  }
}

// A single black pixel is its own whole window, so stat is 0 and t is -4, and 0 < -4 fails; the
// pixel comes out white in every mode.
TEST(ConvertToBWLocalThreshold, OnePixelImageBecomesWhite) {
  for (TIKThreshMode mode : {iktMean, iktMedian, iktMeanMinMax})
    for (int win : {0, 2, 100}) {
      TIKBitmap b = MakeRGB(1, 1, [](int, int) { return TRGB{0, 0, 0}; });
      const auto ev = RunOperation(b, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, mode, 4); });
      ASSERT_EQ(b.PixelFormat(), ik1g);
      EXPECT_TRUE(PixelBit(b, 0, 0));
      EXPECT_EQ(ev.finished, 1);
    }
}

TEST(ConvertToBWLocalThreshold, ProgressOnlyWhenThePercentageChanges) {
  // One thread, because the expected list below is built row by row in order.
  test::ScopedThreads one(1);
  for (int h : {1, 3, 7, 150, 301}) {
    SCOPED_TRACE(h);
    TIKBitmap b = Picture(5, h, 9);
    const auto ev = RunOperation(b, [](TImageProc& p) { p.ConvertToBWLocalThreshold(4, iktMean, 4); });
    std::vector<int> expected;
    for (int row = 0; row < h; ++row) {
      // Progress is floor(row / h * 100), with repeats dropped. For h = 3, rows give 0, 33 and 66;
      // for h = 150, rows 0 and 1 both give 0.
      const int percent = static_cast<int>(static_cast<double>(row) / h * 100);
      if (expected.empty() || expected.back() != percent) expected.push_back(percent);
    }
    // The final 100 is expected separately from the per-row values.
    expected.push_back(100);
    EXPECT_EQ(ev.progress, expected);
  }
}

// The result must be bitwise equal with one thread, with five threads, and with file-backed rows.
// Window 9 is also checked against the oracle.
TEST(ConvertToBWLocalThreshold, SameBitsForAnyThreadCountAndForFileRows) {
  const TIKBitmap src = Picture(257, 240, 5);
  for (TIKThreshMode mode : {iktMean, iktMedian, iktMeanMinMax})
    for (int win : {2, 9, 40}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + " " + std::to_string(win));
      TIKBitmap one(src);
      {
        test::ScopedThreads t(1);
        RunOperation(one, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, mode, 4); });
      }
      TIKBitmap many(src);
      {
        test::ScopedThreads t(5);
        RunOperation(many, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, mode, 4); });
      }
      EXPECT_EQ(test::DiffPixels(one, many), "");
      test::ScopedMinFileSize toFile(0);
      TIKBitmap paged(src);
      ASSERT_EQ(paged.Location(), ikFile);
      RunOperation(paged, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, mode, 4); });
      EXPECT_EQ(test::DiffPixels(one, paged), "");
      if (win == 9) {
        EXPECT_EQ(CompareWithOracle(src, one, win, mode, 4), "");
      }
    }
}

TEST(ConvertToBWLocalThreshold, OneBitInputIsExpandedFirst) {
  // Stripes three columns wide whose phase flips every row.
  const TIKBitmap bits = test::MakeBits(19, 8, [](int x, int y) { return (x / 3 + y) % 2 == 0; });
  TIKBitmap b(bits);
  RunOperation(b, [](TImageProc& p) { p.ConvertToBWLocalThreshold(4, iktMean, 4); });
  TIKBitmap colour(bits);
  // A 24-bit copy of the same bits is the oracle's input, so the operation's own expansion of
  // 1-bit input is checked against it.
  colour.SetPixelFormat(ik24RGB);
  EXPECT_EQ(CompareWithOracle(colour, b, 4, iktMean, 4), "");
}


// The mean mode on every target, on rows wide enough for several vectors of window means.
TEST(ConvertToBWLocalThreshold, MeanModeOnEveryTarget) {
  // Each target is forced in turn for the rest of its iteration.
  for (const int64_t target : test::EveryTarget()) {
    test::TForcedTarget forced(target);
    for (const int win : {2, 5, 10, 21, 64})
      for (const int w : {97, 150}) {
        SCOPED_TRACE(std::string(hwy::TargetName(target)) + " width " + std::to_string(w) + " window " + std::to_string(win));
        const TIKBitmap src = Picture(w, 23, static_cast<uint32_t>(w + win));
        TIKBitmap b(src);
        RunOperation(b, [&](TImageProc& p) { p.ConvertToBWLocalThreshold(win, iktMean, 4); });
        ASSERT_EQ(CompareWithOracle(src, b, win, iktMean, 4), "");
      }
  }
}

// Window means on every target against integer division, for divisors from 1 to the
// largest window, sums at and next to every multiple of the divisor, and running sums that
// wrap around 2^32.
TEST(WindowMeans, EveryTargetDividesExactly) {
  std::mt19937 random(23);
  for (const uint32_t divisor : {1u, 2u, 3u, 7u, 100u, 255u, 1000u, 4096u, 9999u, 10000u, 65535u}) {
    const size_t count = 150, span = 9;
    std::vector<uint32_t> pre(count + span);
    std::vector<uint32_t> sums(count);
    pre[0] = 0xFFFFF000u; // the running sums wrap
    for (size_t i = 1; i < pre.size(); ++i) pre[i] = pre[i - 1] + random() % (255 * divisor / span + 1);
    // Differences chosen directly for the first span entries' successors: at, just below
    // and just above multiples of the divisor.
    for (size_t i = 0; i < count; ++i) {
      const uint32_t k = static_cast<uint32_t>(random() % 256);
      uint32_t sum = static_cast<uint32_t>(random() % (255 * divisor + 1));
      // Every third sum is an exact multiple of the divisor, and the next is one below a multiple
      // when k > 0. The clamp keeps each mean at 255 or less.
      if (i % 3 == 0) sum = k * divisor;
      if (i % 3 == 1 && k > 0) sum = k * divisor - 1;
      sums[i] = std::min(sum, 255 * divisor);
    }
    // By construction, pre[i + span] - pre[i] equals sums[i] modulo 2^32.
    for (size_t i = 0; i < count; ++i) pre[i + span] = pre[i] + sums[i];
    for (const int64_t target : test::EveryTarget()) {
      SCOPED_TRACE(std::string(hwy::TargetName(target)) + " divisor " + std::to_string(divisor));
      test::TForcedTarget forced(target);
      for (const size_t n : {count, size_t{1}, size_t{17}, size_t{64}}) {
        std::vector<uint8_t> stat(n + 1, 0xAB);
        WindowMeans(pre.data(), span, n, divisor, stat.data());
        // The expected value is the truncated quotient of the wrapped difference.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(stat[i], (pre[i + span] - pre[i]) / divisor) << i;
        ASSERT_EQ(stat[n], 0xAB);
      }
    }
  }
}

} // namespace
} // namespace ink
