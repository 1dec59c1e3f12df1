// Sharpen against a literal per-pixel oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/OperationHarness.h"
#include "ops/ImageProc.h"
#include "ops/Sharpen.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

using test::MakeRGB;
using test::Pixel24;
using test::RunOperation;

// Builds a grey pixel by giving all three channels the same value, cast to a byte, so callers pass
// levels in 0..255.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

// Channel c of pixel (x, y) after sharpening, from the picture before.
int OracleChannel(const TIKBitmap& src, int x, int y, int c, int intensity, int neighbourhood) {
  // r is half the neighbourhood, truncated: 2 gives 1 (a 3 x 3 square), 5 gives 2, and 1 and 0
  // give 0. Negative sizes give a negative r.
  const int w = src.Width(), h = src.Height(), r = neighbourhood / 2;
  // The square is clipped to the picture, so edge pixels get a smaller one. With a negative r each
  // lower bound lies above its upper bound, the loops below run zero times, and sum stays 0.
  const int xa = std::max(0, x - r), xd = std::min(w - 1, x + r), ya = std::max(0, y - r), yd = std::min(h - 1, y + r);
  long long sum = 0;
  // Only pixels off both the centre's row and its column are summed, which leaves the four
  // diagonal quadrants of the square.
  for (int yy = ya; yy <= yd; ++yy)
    for (int xx = xa; xx <= xd; ++xx)
      if (yy != y && xx != x) sum += src.Scanline(yy)[3 * xx + c];
  // Each clipped side holds the centre once, so (xd - xa) * (yd - ya) is exactly the number of
  // pixels summed. For neighbourhood 2 away from the edges this is 2 * 2 = 4 corners.
  const long long div = static_cast<long long>(xd - xa) * (yd - ya);
  // A zero or negative count (one pixel wide or high, or r of 0 or less) gives mean 0. The pixel
  // is then scaled by 1 + g. Integer division truncates the mean.
  const long long mean = div > 0 ? sum / div : 0;
  const int v = src.Scanline(y)[3 * x + c];
  // Gain is a tenth of intensity: 5 gives 0.5, 37 gives 3.7 and -7 gives -0.7.
  const double g = intensity / 10.0;
  // Truncation comes before clamping. Level 30 among a mean of 255 with g 0.2 gives 30 - 45 = -15,
  // which clamps to 0.
  const double t = std::trunc(v + (v - mean) * g);
  return static_cast<int>(std::clamp(t, 0.0, 255.0));
}

// Returns a message naming the first mismatching pixel and channel, or "" when all agree, so an
// ASSERT_EQ against "" prints where it failed.
std::string CompareWithOracle(const TIKBitmap& src, const TIKBitmap& out, int intensity, int neighbourhood,
                              int sampleEvery = 1) {
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x) {
      // Picks pixels by row-major index: sampleEvery 1 checks all of them, 7 checks one in seven.
      if ((static_cast<int64_t>(y) * src.Width() + x) % sampleEvery) continue;
      for (int c = 0; c < 3; ++c) {
        const int expected = OracleChannel(src, x, y, c, intensity, neighbourhood);
        const int got = out.Scanline(y)[3 * x + c];
        if (got != expected)
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(got) + " instead of " + std::to_string(expected);
      }
    }
  return "";
}

TEST(Sharpen, MatchesTheOracle) {
  struct Size {
    int w, h;
  };
  // One-pixel rows and columns give a zero divisor. The neighbourhoods cover negative, zero, one,
  // even and odd sizes, and 1000, wider than any size here so the square spans the whole picture.
  // The intensities include negative and zero gains.
  const Size sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 3}, {17, 9}, {40, 31}};
  for (const Size& sz : sizes)
    for (int neighbourhood : {-4, 0, 1, 2, 3, 4, 5, 7, 20, 1000})
      for (int intensity : {-7, 0, 1, 3, 5, 10, 37}) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h) + " neighbourhood " + std::to_string(neighbourhood) +
                     " intensity " + std::to_string(intensity));
        // The seed mixes size and neighbourhood, so the cases get different noise while each run
        // repeats.
        const TIKBitmap src = test::MakeNoise(sz.w, sz.h, ik24RGB, static_cast<uint32_t>(sz.w * 31 + sz.h + neighbourhood));
        // The copy is sharpened in place, and src stays untouched as the oracle's input.
        TIKBitmap b(src);
        RunOperation(b, [&](TImageProc& p) { p.Sharpen(intensity, neighbourhood); });
        ASSERT_EQ(CompareWithOracle(src, b, intensity, neighbourhood), "");
      }
}

// The diagonal neighbourhood (the pipeline's) on every target, on rows several vectors wide
// with odd widths, for gains that clamp at both ends.
TEST(Sharpen, DiagonalNeighbourhoodOnEveryTarget) {
  // Each SIMD target Highway reports is forced in turn, so every vector code path is compared with
  // the oracle, not just the best one.
  for (const int64_t target : test::EveryTarget()) {
    test::TForcedTarget forced(target);
    for (const int w : {3, 6, 23, 64, 131})
      for (const int intensity : {1, 5, 37}) {
        SCOPED_TRACE(std::string(hwy::TargetName(target)) + " width " + std::to_string(w) + " intensity " +
                     std::to_string(intensity));
        const TIKBitmap src = test::MakeNoise(w, 5, ik24RGB, static_cast<uint32_t>(w * 7 + intensity));
        TIKBitmap b(src);
        RunOperation(b, [&](TImageProc& p) { p.Sharpen(intensity, 2); });
        ASSERT_EQ(CompareWithOracle(src, b, intensity, 2), "");
      }
  }
}

TEST(Sharpen, DiagonalExampleAndClamping) {
  // Grey 100 with its four diagonal neighbours at 200, intensity 5, neighbourhood 2:
  // 100 - 100 * 0.5 = 50.
  auto diagonal = [](int centre, int corners) {
    // Pixels off both the middle row and the middle column are the four corners. The middle's row
    // and column neighbours are 77, which the diagonal neighbourhood ignores.
    return MakeRGB(3, 3, [=](int x, int y) { return Grey((x != 1 && y != 1) ? corners : (x == 1 && y == 1 ? centre : 77)); });
  };
  struct Case {
    int centre, corners, intensity, expected;
  };
  // With g = intensity / 10: 255 among 100 gives 255 + 155 * 0.5 = 332.5, clamped to 255; 30 among
  // 255 at g 0.2 gives -15, clamped to 0.
  const Case cases[] = {
      {100, 200, 5, 50},  // the example
      {255, 100, 5, 255}, // white next to darker neighbours stays white
      {80, 120, 5, 60},   // dark next to lighter gets darker: 80 - 40 * 0.5
      {30, 255, 2, 0},    // and clamps at black
      {100, 200, 0, 100}, // no gain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.centre) + " among " + std::to_string(c.corners));
    TIKBitmap b = diagonal(c.centre, c.corners);
    RunOperation(b, [&](TImageProc& p) { p.Sharpen(c.intensity, 2); });
    // Only the centre has its whole 3 x 3 square inside the picture, so it is the only pixel
    // checked.
    EXPECT_EQ(Pixel24(b, 1, 1), Grey(c.expected));
  }
}

TEST(Sharpen, UniformImageIsUnchanged) {
  for (int v : {0, 1, 128, 255})
    for (int neighbourhood : {2, 3, 6})
      for (int intensity : {1, 5, 50}) {
        // Every pixel equals the mean of its corners, so v - mean is 0 and no gain changes it,
        // even for channels at 0 and 255.
        const TIKBitmap src = MakeRGB(13, 8, [&](int, int) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), 7}; });
        TIKBitmap b(src);
        RunOperation(b, [&](TImageProc& p) { p.Sharpen(intensity, neighbourhood); });
        ASSERT_EQ(test::DiffPixels(b, src), "") << v << " " << neighbourhood << " " << intensity;
      }
}

TEST(Sharpen, OnePixelWideOrHighHasNothingToAverage) {
  // Mean 0: each channel becomes trunc(v (1 + g)), clamped.
  for (bool wide : {false, true}) {
    // TRGB holds blue first, so blue is 40 * i, green 100 and red 200. With g 0.5 that gives blue
    // 60 * i (300 at i = 5, clamped to 255), green 150 and red 300, clamped to 255.
    TIKBitmap b = wide ? MakeRGB(6, 1, [](int x, int) { return TRGB{static_cast<uint8_t>(40 * x), 100, 200}; })
                       : MakeRGB(1, 6, [](int, int y) { return TRGB{static_cast<uint8_t>(40 * y), 100, 200}; });
    RunOperation(b, [](TImageProc& p) { p.Sharpen(5, 2); });
    for (int i = 0; i < 6; ++i) {
      const TRGB px = wide ? Pixel24(b, i, 0) : Pixel24(b, 0, i);
      EXPECT_EQ(px.b, std::min(255, static_cast<int>(40 * i * 1.5)));
      EXPECT_EQ(px.g, 150);
      EXPECT_EQ(px.r, 255);
    }
  }
}

TEST(Sharpen, ProgressPerRowThenFinish) {
  // With one thread, progress arrives in row order.
  test::ScopedThreads one(1);
  for (int neighbourhood : {0, 2, 6}) {
    TIKBitmap b = test::MakeNoise(9, 5, ik24RGB, 2);
    const auto ev = RunOperation(b, [&](TImageProc& p) { p.Sharpen(3, neighbourhood); });
    std::vector<int> expected;
    // Each of the 5 rows reports 100 / 5.5 * (row + 1), truncated: 18, 36, 54, 72, 90, then a
    // final 100. Neighbourhood 0, which averages nothing, reports the same.
    for (int row = 0; row < 5; ++row) expected.push_back(static_cast<int>(100.0 / 5.5 * (row + 1)));
    expected.push_back(100);
    EXPECT_EQ(ev.progress, expected) << neighbourhood;
    EXPECT_EQ(ev.finished, 1);
  }
}

TEST(Sharpen, OneBitInputBecomesColourFirst) {
  const TIKBitmap bits = test::MakeBits(11, 7, [](int x, int y) { return (x + y) % 3 == 0; });
  TIKBitmap b(bits);
  RunOperation(b, [](TImageProc& p) { p.Sharpen(4, 2); });
  // The oracle runs on a copy widened to 24 bits by SetPixelFormat, so Sharpen must convert a
  // one-bit picture the same way before working on it.
  TIKBitmap colour(bits);
  colour.SetPixelFormat(ik24RGB);
  ASSERT_EQ(b.PixelFormat(), ik24RGB);
  EXPECT_EQ(CompareWithOracle(colour, b, 4, 2), "");
}

TEST(Sharpen, SameResultForAnyThreadCountAndForFileRows) {
  const TIKBitmap src = test::MakeNoise(190, 230, ik24RGB, 17);
  for (int neighbourhood : {2, 5, 40}) {
    SCOPED_TRACE(neighbourhood);
    TIKBitmap one(src);
    {
      test::ScopedThreads t(1);
      RunOperation(one, [&](TImageProc& p) { p.Sharpen(3, neighbourhood); });
    }
    TIKBitmap many(src);
    {
      test::ScopedThreads t(7);
      RunOperation(many, [&](TImageProc& p) { p.Sharpen(3, neighbourhood); });
    }
    // Seven threads must give the same bytes as one.
    EXPECT_EQ(test::DiffPixels(one, many), "");
    // One pixel in seven is checked, since neighbourhood 40 means a 41 x 41 square for each pixel
    // in the oracle.
    EXPECT_EQ(CompareWithOracle(src, one, 3, neighbourhood, 7), "");
    // A minimum file size of 0 puts the next copy's rows in a file (asserted below), so the
    // file-backed row path must give the same result.
    test::ScopedMinFileSize toFile(0);
    TIKBitmap paged(src);
    ASSERT_EQ(paged.Location(), ikFile);
    RunOperation(paged, [&](TImageProc& p) { p.Sharpen(3, neighbourhood); });
    EXPECT_EQ(test::DiffPixels(one, paged), "");
  }
}

TEST(Sharpen, SquareSumsBeyondThirtyTwoBits) {
  // (xd - xa)(yd - ya) * 255 passes 2^32 for a square this large.
  const TIKBitmap src = test::MakeNoise(4200, 4100, ik24RGB, 5);
  TIKBitmap b(src);
  RunOperation(b, [](TImageProc& p) { p.Sharpen(7, 9000); });
  // Sampling every 3000017th of the 17,220,000 pixels checks 6 of them, each summing about 17
  // million values in the oracle.
  EXPECT_EQ(CompareWithOracle(src, b, 7, 9000, 3000017), "");
}

} // namespace
} // namespace ink

namespace ink {
namespace {

TEST(SharpenArea, WorksInsideTheRectangleOnly) {
  const TIKBitmap src = test::MakeNoise(13, 9, ik24RGB, 23);
  for (int neighbourhood : {2, 5}) {
    TIKBitmap b(src);
    // The rectangle's right and bottom edges are exclusive, as the check below shows: x runs 3..9
    // and y runs 2..6.
    ASSERT_TRUE(SharpenArea(b, {3, 2, 10, 7}, 6, neighbourhood, TProgressRec{}));
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x)
        for (int c = 0; c < 3; ++c) {
          const bool inside = x >= 3 && x < 10 && y >= 2 && y < 7;
          // Pixels inside still read neighbours outside the rectangle, since the oracle sees the
          // whole source. Pixels outside must keep their source bytes.
          const int expected = inside ? OracleChannel(src, x, y, c, 6, neighbourhood) : src.Scanline(y)[3 * x + c];
          ASSERT_EQ(b.Scanline(y)[3 * x + c], expected) << x << "," << y << " " << neighbourhood;
        }
  }
}

} // namespace
} // namespace ink
