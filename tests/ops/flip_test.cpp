// Flip: both directions, every format, 1-bit rows of any width, alpha flipped alike.

#include <gtest/gtest.h>

#include "GeometryTestUtil.h"
#include "ops/Flip.h"
#include "ops/ImageProc.h"

namespace ink::test {
namespace {

// Widths around 8 and 16 cross byte boundaries for the packed one-bit format, and the alpha
// channel must move exactly like the colour pixels.
TEST(Flip, MirrorsEveryPixelInEveryFormat) {
  for (TIKPixelFormat f : kAllFormats)
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 31})
      for (TFlipDir dir : {fdHorizontal, fdVertical}) {
        SCOPED_TRACE(std::string(PixelFormatName(f)) + " width " + std::to_string(w) + " dir " + std::to_string(dir));
        TIKBitmap b = NoiseWithAlpha(w, 5, f, 3);
        const TIKBitmap old(b);
        FlipBitmap(b, dir);
        const auto before = AllPixels(old), after = AllPixels(b);
        const auto alphaBefore = AllPixels(*old.AlphaChannelIfAny()), alphaAfter = AllPixels(*b.AlphaChannelIfAny());
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < w; ++x) {
            // The expected source pixel for (x, y): a horizontal flip takes column w-1-x, and a
            // vertical flip takes row 4-y of the 5 rows.
            const int sx = dir == fdHorizontal ? w - 1 - x : x;
            const int sy = dir == fdVertical ? 4 - y : y;
            ASSERT_EQ(after[y][x], before[sy][sx]) << "(" << x << ", " << y << ")";
            ASSERT_EQ(alphaAfter[y][x], alphaBefore[sy][sx]) << "alpha (" << x << ", " << y << ")";
          }
      }
}

TEST(Flip, TwiceRestoresOneBitImagesOfAnyWidth) {
  for (int w = 1; w <= 40; ++w)
    for (TFlipDir dir : {fdHorizontal, fdVertical}) {
      SCOPED_TRACE("width " + std::to_string(w));
      // The seed changes with the width so each width flips different bits.
      const TIKBitmap old = NoiseWithAlpha(w, 3, ik1g, static_cast<uint32_t>(w));
      TIKBitmap b(old);
      FlipBitmap(b, dir);
      FlipBitmap(b, dir);
      EXPECT_EQ(DiffPixels(b, old), "");
      EXPECT_EQ(DiffPixels(*b.AlphaChannelIfAny(), *old.AlphaChannelIfAny()), "");
    }
}

TEST(Flip, OneBitRowShiftsOutTheBitsPastTheWidth) {
  // Width 11: pixels a..k = 1 0 1 1 0 0 0 1 | 1 1 0, padding bits set.
  uint8_t row[4] = {0b10110001, 0b11011111, 0xFF, 0xFF};
  // Reversing the 11 visible pixels gives 0 1 1 1 0 0 0 1 | 1 0 1. The padding bits after them in
  // the second byte come out 0, shifted out rather than reversed into view.
  FlipRowHorizontal(row, 11, ik1g);
  EXPECT_EQ(row[0], 0b01110001);
  EXPECT_EQ(row[1], 0b10100000);
}

TEST(Flip, FileLocatedBuffersFlipLikeMemoryOnes) {
  for (TIKPixelFormat f : {ik1g, ik8g, ik24RGB})
    for (TFlipDir dir : {fdHorizontal, fdVertical}) {
      TIKBitmap inMemory = NoiseWithAlpha(19, 7, f, 5);
      FlipBitmap(inMemory, dir);
      ScopedMinFileSize files(0);
      TIKBitmap inFile = NoiseWithAlpha(19, 7, f, 5);
      // ScopedMinFileSize(0) makes the second copy file-located, and its flip must match the
      // in-memory one, alpha included.
      ASSERT_EQ(inFile.Location(), ikFile);
      FlipBitmap(inFile, dir);
      EXPECT_EQ(DiffPixels(inFile, inMemory), "");
      EXPECT_EQ(DiffPixels(*inFile.AlphaChannelIfAny(), *inMemory.AlphaChannelIfAny()), "");
    }
}

TEST(Flip, ResultDoesNotDependOnThreadCount) {
  for (TFlipDir dir : {fdHorizontal, fdVertical}) {
    // The width and height are odd and not multiples of a power of two, so rows split unevenly
    // between threads.
    TIKBitmap one = MakeNoise(333, 257, ik24RGB, 2), many(one);
    {
      ScopedThreads threads(1);
      FlipBitmap(one, dir);
    }
    {
      ScopedThreads threads(3);
      FlipBitmap(many, dir);
    }
    EXPECT_EQ(DiffPixels(one, many), "");
  }
}

TEST(Flip, OperationAcceptsEveryFormatAndFinishes) {
  TIKBitmap b = MakeNoise(6, 4, ik8p, 1);
  // No such direction: nothing changes, nothing is reported.
  EXPECT_TRUE(RunOperation(b, [](TImageProc& p) { p.Flip(static_cast<TFlipDir>(7)); }).None());
  const auto log = RunOperation(b, [](TImageProc& p) { p.Flip(fdVertical); });
  EXPECT_EQ(b.PixelFormat(), ik8p);
  // A palette picture is flipped in its own format, without conversion.
  log.ExpectFinishedOnce();
}

} // namespace
} // namespace ink::test
