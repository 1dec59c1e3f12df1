// Rotate: exact quarter and half turns for every format, the alpha channel turned alike,
// the events, and the paths for other angles.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "GeometryTestUtil.h"
#include "ops/Flip.h"
#include "ops/ImageProc.h"
#include "ops/Rotation.h"

namespace ink::test {
namespace {

using TSourceOf = std::function<void(int x, int y, int w, int h, int& sx, int& sy)>;

// The old pixel that new pixel (x, y) shows, for an old image w x h.
const TSourceOf kCcw = [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - y, sy = x; };
// Half turn: new (x, y) shows old (w - 1 - x, h - 1 - y); for w = 5, new x = 0 reads old x = 4.
const TSourceOf kHalf = [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; };
// Clockwise quarter turn: new (x, y) shows old (y, h - 1 - x); for h = 3, new (0, 0) reads old (0,
// 2), the bottom-left corner.
const TSourceOf kCw = [](int x, int y, int, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; };

// A quarter turn swaps width and height; each new pixel is then compared with the old pixel its
// mapping names, along with the format.
void ExpectTurned(const TIKBitmap& old, const TIKBitmap& turned, const TSourceOf& sourceOf, bool quarter) {
  ASSERT_EQ(turned.PixelFormat(), old.PixelFormat());
  ASSERT_EQ(turned.Width(), quarter ? old.Height() : old.Width());
  ASSERT_EQ(turned.Height(), quarter ? old.Width() : old.Height());
  const auto before = AllPixels(old);
  const auto after = AllPixels(turned);
  for (int y = 0; y < turned.Height(); ++y)
    for (int x = 0; x < turned.Width(); ++x) {
      int sx, sy;
      sourceOf(x, y, old.Width(), old.Height(), sx, sy);
      ASSERT_EQ(after[y][x], before[sy][sx]) << "new pixel (" << x << ", " << y << ")";
    }
}

// Angle in degrees, the mapping expected for it, and whether width and height swap.
struct TurnCase {
  double angle;
  const TSourceOf* sourceOf;
  bool quarter;
};
// Angles equal modulo 360 share a mapping: 90, -270 and 450 turn counterclockwise; -90, 270 and
// -450 turn clockwise.
const TurnCase kTurns[] = {
    {90, &kCcw, true},   {-270, &kCcw, true}, {450, &kCcw, true}, {180, &kHalf, false},
    {-180, &kHalf, false}, {-90, &kCw, true},  {270, &kCw, true},  {-450, &kCw, true},
};

// Sizes with odd widths and heights, so 1-bit rows end inside a byte both before and after.
const int kSizes[][2] = {{1, 1}, {1, 9}, {13, 1}, {13, 7}, {17, 10}, {8, 16}, {33, 5}};

// Every format, size and whole turn, without antialiasing, must move pixels exactly; the alpha
// follows the same mapping and the palette stays.
TEST(Rotate, WholeTurnsMovePixelsExactlyInEveryFormat) {
  for (TIKPixelFormat f : kAllFormats)
    for (const auto& size : kSizes)
      for (const TurnCase& t : kTurns) {
        SCOPED_TRACE(std::string(PixelFormatName(f)) + " " + std::to_string(size[0]) + "x" +
                     std::to_string(size[1]) + " angle " + std::to_string(t.angle));
        TIKBitmap b = NoiseWithAlpha(size[0], size[1], f, 7);
        const TIKBitmap old(b);
        ASSERT_TRUE(RotateBitmap(b, t.angle, false, ikrFast, TRGB{}, TProgressRec{}));
        ExpectTurned(old, b, *t.sourceOf, t.quarter);
        ASSERT_TRUE(b.HasAlphaChannel());
        ExpectTurned(*old.AlphaChannelIfAny(), *b.AlphaChannelIfAny(), *t.sourceOf, t.quarter);
        if (f == ik8p) {
          for (int i = 0; i < 256; ++i) ASSERT_EQ(b.PaletteEntry(i), old.PaletteEntry(i));
        }
      }
}

// 5 x 3 with x and y coded in red and green, so each pixel shows where it came from.
TEST(Rotate, OldTopRowBecomesLeftColumnBottomUpForPlus90AndRightColumnTopDownForMinus90) {
  const TIKBitmap old = MakeRGB(5, 3, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
  TIKBitmap ccw(old), cw(old);
  RotateBitmap(ccw, 90, false, ikrFast, TRGB{}, TProgressRec{});
  RotateBitmap(cw, -90, false, ikrFast, TRGB{}, TProgressRec{});
  ASSERT_EQ(ccw.Width(), 3);
  ASSERT_EQ(ccw.Height(), 5);
  for (int x = 0; x < 5; ++x) {
    // Old (x, 0): +90 puts it in column 0 at row 4 - x, -90 in column 2 at row x.
    EXPECT_EQ(Pixel24(ccw, 0, 4 - x), Pixel24(old, x, 0));
    EXPECT_EQ(Pixel24(cw, 2, x), Pixel24(old, x, 0));
  }
}

// 90 then -90, and four turns of 90, must each give back the original image and alpha.
TEST(Rotate, TurnsUndoEachOther) {
  for (TIKPixelFormat f : {ik1g, ik8g, ik24RGB, ik48RGB}) {
    SCOPED_TRACE(PixelFormatName(f));
    const TIKBitmap old = NoiseWithAlpha(13, 6, f, 3);
    TIKBitmap b(old);
    RotateBitmap(b, 90, false, ikrFast, TRGB{}, TProgressRec{});
    RotateBitmap(b, -90, false, ikrFast, TRGB{}, TProgressRec{});
    EXPECT_EQ(DiffPixels(b, old), "");
    EXPECT_EQ(DiffPixels(*b.AlphaChannelIfAny(), *old.AlphaChannelIfAny()), "");
    for (int i = 0; i < 4; ++i) RotateBitmap(b, 90, false, ikrFast, TRGB{}, TProgressRec{});
    EXPECT_EQ(DiffPixels(b, old), "");
    EXPECT_EQ(DiffPixels(*b.AlphaChannelIfAny(), *old.AlphaChannelIfAny()), "");
  }
}

// A half turn must equal a horizontal flip followed by a vertical flip, alpha included.
TEST(Rotate, HalfTurnEqualsHorizontalThenVerticalFlip) {
  for (TIKPixelFormat f : {ik1g, ik8p, ik8g, ik24RGB})
    for (const auto& size : kSizes) {
      SCOPED_TRACE(std::string(PixelFormatName(f)) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      TIKBitmap turned = NoiseWithAlpha(size[0], size[1], f, 11);
      TIKBitmap flipped(turned);
      RotateBitmap(turned, 180, false, ikrFast, TRGB{}, TProgressRec{});
      FlipBitmap(flipped, fdHorizontal);
      FlipBitmap(flipped, fdVertical);
      EXPECT_EQ(DiffPixels(turned, flipped), "");
      EXPECT_EQ(DiffPixels(*turned.AlphaChannelIfAny(), *flipped.AlphaChannelIfAny()), "");
    }
}

// White is filled and then turned; the row padding after the pixels must still be zero.
TEST(Rotate, QuarterTurnKeepsFullFlagAndClearsPadding) {
  TIKBitmap b(5, 3, ik24RGB);
  b.Fill(clWhite);
  ASSERT_TRUE(b.Full());
  RotateBitmap(b, 90, false, ikrFast, TRGB{}, TProgressRec{});
  EXPECT_TRUE(b.Full());
  // 3 pixels of 3 bytes in a 12-byte row.
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 9; i < b.RowLen(); ++i) EXPECT_EQ(b.Scanline(y)[i], 0);
}

// 30 degrees is included so the free-angle path, with its background fill, is also checked on file
// buffers.
TEST(Rotate, FileLocatedBuffersTurnLikeMemoryOnes) {
  for (TIKPixelFormat f : {ik1g, ik8g, ik24RGB})
    for (double angle : {90.0, -90.0, 180.0, 30.0}) {
      SCOPED_TRACE(std::string(PixelFormatName(f)) + " angle " + std::to_string(angle));
      TIKBitmap inMemory = NoiseWithAlpha(37, 21, f, 5);
      RotateBitmap(inMemory, angle, false, ikrFast, TRGB{1, 2, 3}, TProgressRec{});
      ScopedMinFileSize files(0);
      TIKBitmap inFile = NoiseWithAlpha(37, 21, f, 5);
      ASSERT_EQ(inFile.Location(), ikFile);
      ASSERT_TRUE(RotateBitmap(inFile, angle, false, ikrFast, TRGB{1, 2, 3}, TProgressRec{}));
      EXPECT_EQ(inFile.Location(), ikFile);
      EXPECT_EQ(DiffPixels(inFile, inMemory), "");
      EXPECT_EQ(DiffPixels(*inFile.AlphaChannelIfAny(), *inMemory.AlphaChannelIfAny()), "");
    }
}

// Antialiased bicubic turns, with the free angle 33, must give the same pixels on 1 and on 4
// threads.
TEST(Rotate, ResultDoesNotDependOnThreadCount) {
  for (TIKPixelFormat f : {ik1g, ik24RGB})
    for (double angle : {90.0, 180.0, -90.0, 33.0}) {
      SCOPED_TRACE(std::string(PixelFormatName(f)) + " angle " + std::to_string(angle));
      TIKBitmap one = MakeNoise(301, 203, f, 9), many(one);
      {
        ScopedThreads threads(1);
        RotateBitmap(one, angle, true, ikrBicubic, TRGB{9, 8, 7}, TProgressRec{});
      }
      {
        ScopedThreads threads(4);
        RotateBitmap(many, angle, true, ikrBicubic, TRGB{9, 8, 7}, TProgressRec{});
      }
      EXPECT_EQ(DiffPixels(one, many), "");
    }
}

// --- the operation: frame and events

TEST(Rotate, ZeroAngleReturnsBeforeTheFormatCheck) {
  // An angle of 0 on a 1-bit image raises no event and leaves the pixels as they were.
  TIKBitmap b = MakeNoise(4, 3, ik1g, 1);
  const TIKBitmap old(b);
  const auto log = RunOperation(b, [&](TImageProc& p) { p.Rotate(0); });
  EXPECT_TRUE(log.None());
  EXPECT_EQ(DiffPixels(b, old), "");
}

// Whole turns keep the image but still raise one progress report and one finish.
TEST(Rotate, FullTurnsLeaveTheImageAndFinish) {
  for (double angle : {360.0, -360.0, 720.0}) {
    TIKBitmap b = MakeNoise(4, 3, ik24RGB, 1);
    const TIKBitmap old(b);
    const auto log = RunOperation(b, [&](TImageProc& p) { p.Rotate(angle); });
    log.ExpectFinishedOnce();
    EXPECT_EQ(log.progress.size(), 1u);
    EXPECT_EQ(DiffPixels(b, old), "");
  }
}

// A quarter turn reports progress only once, at 100; the width becomes the old height, 30.
TEST(Rotate, QuarterTurnReportsOnlyTheFinish) {
  TIKBitmap b = MakeNoise(40, 30, ik24RGB, 1);
  const auto log = RunOperation(b, [&](TImageProc& p) { p.Rotate(-90); });
  EXPECT_EQ(log.progress, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(b.Width(), 30);
}

// NaN and infinity raise no event and leave the image unchanged.
TEST(Rotate, NonFiniteAnglesAreRefused) {
  for (double angle : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    TIKBitmap b = MakeNoise(4, 3, ik24RGB, 1);
    const TIKBitmap old(b);
    const auto log = RunOperation(b, [&](TImageProc& p) { p.Rotate(angle); });
    EXPECT_TRUE(log.None());
    EXPECT_EQ(DiffPixels(b, old), "");
  }
}


// --- other angles

// Nearest source pixel under the inverse rotation about both centres, as an oracle.
void ExpectNearestTurn(const TIKBitmap& old, const TIKBitmap& turned, double angle, const std::vector<uint8_t>& background) {
  // Degrees to radians.
  const double a = angle * 3.14159265358979323846 / 180;
  const double c = std::cos(a), s = std::sin(a);
  // The new size is the rounded bounding box: 23 x 14 at 30 degrees gives 0.866 * 23 + 0.5 * 14 =
  // 26.9 -> 27 and 0.5 * 23 + 0.866 * 14 = 23.6 -> 24.
  ASSERT_EQ(turned.Width(), static_cast<int>(std::nearbyint(std::fabs(c) * old.Width() + std::fabs(s) * old.Height())));
  ASSERT_EQ(turned.Height(), static_cast<int>(std::nearbyint(std::fabs(s) * old.Width() + std::fabs(c) * old.Height())));
  const auto before = AllPixels(old);
  const auto after = AllPixels(turned);
  for (int y = 0; y < turned.Height(); ++y)
    for (int x = 0; x < turned.Width(); ++x) {
      // Offset of the new pixel centre from the new image centre.
      const double dx = x + 0.5 - turned.Width() / 2.0, dy = y + 0.5 - turned.Height() / 2.0;
      // The inverse rotation maps that offset back to a position in the old image, measured from
      // its centre.
      const double sx = old.Width() / 2.0 + dx * c - dy * s, sy = old.Height() / 2.0 + dx * s + dy * c;
      // Positions within a hair of a pixel edge may fall either way.
      const double ex = sx - std::floor(sx), ey = sy - std::floor(sy);
      if (ex < 1e-9 || ex > 1 - 1e-9 || ey < 1e-9 || ey > 1 - 1e-9) continue;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      // Positions that land outside the old image must show the background.
      const bool inside = ix >= 0 && iy >= 0 && ix < old.Width() && iy < old.Height();
      ASSERT_EQ(after[y][x], inside ? before[iy][ix] : background) << "new pixel (" << x << ", " << y << ")";
    }
}

// The background is given as TRGB{10, 200, 30} and must appear in each format's own encoding.
TEST(Rotate, OtherAnglesTakeTheNearestPixelOrTheBackground) {
  struct Case {
    TIKPixelFormat format;
    std::vector<uint8_t> background; // TRGB{10, 200, 30} in that format
  };
  const Case cases[] = {
      {ik24RGB, {10, 200, 30}}, {ik8g, {GreyLevel(30, 200, 10)}}, {ik1g, {1}}, {ik48RGB, {30, 30, 200, 200, 10, 10}}};
  for (const Case& k : cases)
    for (double angle : {30.0, -45.0, 100.5, 200.0}) {
      SCOPED_TRACE(std::string(PixelFormatName(k.format)) + " angle " + std::to_string(angle));
      const TIKBitmap old = NoiseWithAlpha(23, 14, k.format, 2);
      TIKBitmap b(old);
      ASSERT_TRUE(RotateBitmap(b, angle, false, ikrFast, TRGB{10, 200, 30}, TProgressRec{}));
      ExpectNearestTurn(old, b, angle, k.background);
      // Outside the old image, the alpha channel is filled with 0.
      ExpectNearestTurn(*old.AlphaChannelIfAny(), *b.AlphaChannelIfAny(), angle, {0});
    }
}

// Under every antialias mode, a uniform colour keeps its value at the centre while the corner (0,
// 0), outside the turned image, takes the black background.
TEST(Rotate, AntialiasedTurnKeepsUniformAreasAndTurnsOneBitIntoGrey) {
  for (TIKAntialiasMode mode : {ikrFast, ikrBilinear, ikrBicubic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TIKBitmap colour = MakeRGB(40, 30, [](int, int) { return TRGB{50, 100, 150}; });
    RotateBitmap(colour, 30, true, mode, TRGB{0, 0, 0}, TProgressRec{});
    EXPECT_EQ(colour.PixelFormat(), ik24RGB);
    EXPECT_EQ(Pixel24(colour, colour.Width() / 2, colour.Height() / 2), (TRGB{50, 100, 150}));
    EXPECT_EQ(Pixel24(colour, 0, 0), (TRGB{0, 0, 0}));

    // A 1-bit half-black image becomes ik24RGB grey, with intermediate values along the turned
    // edge.
    TIKBitmap bits = MakeBits(40, 30, [](int x, int) { return x < 20; });
    RotateBitmap(bits, 10, true, mode, TRGB{255, 255, 255}, TProgressRec{});
    ASSERT_EQ(bits.PixelFormat(), ik24RGB);
    bool sawBetween = false;
    for (int y = 0; y < bits.Height(); ++y)
      for (int x = 0; x < bits.Width(); ++x) {
        const TRGB p = Pixel24(bits, x, y);
        ASSERT_TRUE(p.r == p.g && p.g == p.b);
        sawBetween |= p.r > 0 && p.r < 255;
      }
    EXPECT_TRUE(sawBetween);
  }
}

// With antialiasing on, a quarter turn still moves pixels exactly and keeps the 1-bit format.
TEST(Rotate, AntialiasedQuarterTurnIsExact) {
  const TIKBitmap old = MakeNoise(9, 5, ik1g, 4);
  TIKBitmap b(old);
  RotateBitmap(b, 90, true, ikrBicubic, TRGB{}, TProgressRec{});
  ExpectTurned(old, b, kCcw, true);
}

// Rotate with no background argument uses the one set with SetBackground; at 45 degrees the corner
// (0, 0) lies outside the old image.
TEST(Rotate, BackgroundMinusOneTakesTheComponentBackground) {
  TIKBitmap b = MakeRGB(10, 10, [](int, int) { return TRGB{1, 1, 1}; });
  RunOperation(b, [&](TImageProc& p) {
    p.SetBackground(0x0000FF); // red
    p.Rotate(45);
  });
  EXPECT_EQ(Pixel24(b, 0, 0), (TRGB{0, 0, 255}));
}

// A free turn reports progress more than ten times, each value greater than the previous one.
TEST(Rotate, FreeTurnReportsRowsWhenTheyChange) {
  TIKBitmap b = MakeNoise(50, 40, ik24RGB, 1);
  const auto log = RunOperation(b, [&](TImageProc& p) { p.Rotate(20); });
  log.ExpectFinishedOnce();
  EXPECT_GT(log.progress.size(), 10u);
  for (size_t i = 0; i + 1 < log.progress.size(); ++i) EXPECT_LT(log.progress[i], log.progress[i + 1]);
}

} // namespace
} // namespace ink::test
