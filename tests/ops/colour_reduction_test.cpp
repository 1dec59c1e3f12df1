/*
 * Tests ConvertTo(n, dither), which reduces a colour picture to at most n colours. It checks the
 * grey ramp for grey pictures, leaving pictures with few enough colours alone, matching
 * TIKQuantizer's palette, one-bit output below three colours by ordered dither or by the
 * mean-colour threshold, progress reports, and equal results across thread counts and file-located
 * buffers. Expected pixels are recomputed in the test from the same helpers (GreyLevel,
 * kOrderedDither, TIKQuantizer). Results are then compared through Pixel24, PixelBit or
 * DiffPixels.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/OrderedDither.h"
#include "core/Quantizer.h"
#include "ops/ColourReduction.h"
#include "ops/Threshold.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

// A deterministic test picture whose channels vary with both x and y, giving many distinct
// colours.
TIKBitmap Photo(int w, int h) {
  return test::MakeRGB(w, h, [&](int x, int y) {
    return Rgb(x * 255 / w, (y * 255 / h + x * 7) % 256, (x * y / 3 + 40) % 256);
  });
}

test::OperationEvents ConvertTo(TIKBitmap& b, int n, TIKDitherMethod dither = ikOrdered) {
  return test::RunOperation(b, [&](TImageProc& p) { p.ConvertTo(n, dither); });
}

// Collects the grey levels in b and fails the test on any pixel whose three channels differ.
std::set<int> GreysOf(const TIKBitmap& b) {
  std::set<int> greys;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = test::Pixel24(b, x, y);
      EXPECT_TRUE(c.r == c.g && c.g == c.b);
      greys.insert(c.r);
    }
  return greys;
}

TEST(ConvertTo, GreyPictureGetsTheFiveGreys) {
  TIKBitmap b = test::MakeRGB(256, 3, [](int x, int) { return Rgb(x, x, x); });
  ConvertTo(b, 5);
  ASSERT_EQ(b.PixelFormat(), ik24RGB);
  EXPECT_EQ(GreysOf(b), (std::set<int>{0, 51, 102, 153, 204}));
  // Level = 256 * (x * 5 / 256) / 5 with integer division. For example, x = 100 gives 1 and then
  // 51, and x = 255 gives 4 and then 204, so the top of the ramp is 204, not 255.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(test::Pixel24(b, x, 1).r, 256 * (x * 5 / 256) / 5) << x;
}

TEST(ConvertTo, BlackAndWhiteBecome0And204) {
  // A black-and-white checkerboard is grey, so it goes through the same ramp: 255 maps to 204 and
  // 0 stays 0.
  TIKBitmap b = test::MakeRGB(8, 8, [](int x, int y) { return (x + y) % 2 ? Rgb(255, 255, 255) : Rgb(0, 0, 0); });
  ConvertTo(b, 5);
  EXPECT_EQ(GreysOf(b), (std::set<int>{0, 204}));
  EXPECT_EQ(test::Pixel24(b, 1, 0), Rgb(204, 204, 204));
}

TEST(ConvertTo, FewColoursAreLeftUnchanged) {
  const TIKBitmap src = test::MakeRGB(31, 17, [](int x, int y) {
    const TRGB colours[5] = {Rgb(255, 0, 0), Rgb(1, 2, 3), Rgb(250, 251, 252), Rgb(0, 128, 64), Rgb(33, 33, 34)};
    return colours[(x * 3 + y) % 5];
  });
  for (int n : {5, 6, 32, 1024}) {
    TIKBitmap b(src);
    ConvertTo(b, n);
    // Five colours fit every n tried, up to 1024, so no pixel may change.
    EXPECT_EQ(test::DiffPixels(b, src), "") << n;
  }
}

TEST(ConvertTo, Above1024ColoursNothingChangesButTheOperationFinishes) {
  const TIKBitmap src = Photo(40, 30);
  TIKBitmap b(src);
  const auto r = ConvertTo(b, 1025);
  EXPECT_EQ(test::DiffPixels(b, src), "");
  // An n above 1024 leaves the pixels alone but still reports a single 100 and one finish event.
  EXPECT_EQ(r.progress, std::vector<int>{100});
  EXPECT_EQ(r.finished, 1);
}

TEST(ConvertTo, PixelsBecomeTheirPaletteColour) {
  const TIKBitmap src = Photo(70, 45);
  for (int n : {3, 5, 32, 127, 128, 300}) {
    SCOPED_TRACE(n);
    TIKBitmap b(src);
    ConvertTo(b, n);
    const TIKQuantizer q(src, n);
    std::set<uint32_t> distinct;
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 70; ++x) {
        const TRGB c = test::Pixel24(b, x, y);
        // Each output pixel must equal the quantizer's palette entry for the matching source
        // pixel, with the quantizer built from the same picture and n.
        ASSERT_EQ(c, q.Palette()[static_cast<size_t>(q.ColorIndex(test::Pixel24(src, x, y)))]) << x << "," << y;
        // Packs red, green and blue into one integer so the set counts distinct output colours.
        distinct.insert(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
      }
    EXPECT_LE(static_cast<int>(distinct.size()), n);
    if (n < 128) {
      for (uint32_t c : distinct) EXPECT_EQ(c & 0x070707u, 0u); // box means: multiples of 8
    }
  }
}

TEST(ConvertTo, DitherMethodDoesNotMatterFromThreeColours) {
  const TIKBitmap src = Photo(50, 20);
  TIKBitmap ordered(src), threshold(src);
  ConvertTo(ordered, 5, ikOrdered);
  ConvertTo(threshold, 5, ikThreshold);
  // At n = 5 the dither method makes no difference to any pixel.
  EXPECT_EQ(test::DiffPixels(ordered, threshold), "");
}

TEST(ConvertTo, SameOnAnyNumberOfThreadsAndOnFile) {
  const TIKBitmap src = Photo(257, 131);
  for (int n : {2, 5, 32, 200}) {
    SCOPED_TRACE(n);
    for (TIKDitherMethod dither : {ikOrdered, ikThreshold}) {
      TIKBitmap one(src), many(src);
      {
        test::ScopedThreads t(1);
        ConvertTo(one, n, dither);
      }
      {
        test::ScopedThreads t(4);
        ConvertTo(many, n, dither);
      }
      EXPECT_EQ(test::DiffPixels(one, many), "");
      test::ScopedMinFileSize onFile(0);
      TIKBitmap f(src);
      // Under ScopedMinFileSize(0) the copy is file-located, which the assert confirms before the
      // conversion runs.
      ASSERT_EQ(f.Location(), ikFile);
      ConvertTo(f, n, dither);
      EXPECT_EQ(test::DiffPixels(f, one), "");
    }
  }
}

TEST(ConvertTo, ProgressPerRowThenHundred) {
  // One thread keeps the progress order fixed.
  test::ScopedThreads one(1);
  for (int n : {2, 5, 6}) { // black and white, box-split, exact colours (the picture has 6)
    SCOPED_TRACE(n);
    TIKBitmap b = test::MakeRGB(6, 9, [](int x, int) { return Rgb(x * 40, 10, 255 - x); });
    const auto r = ConvertTo(b, n);
    std::vector<int> expected;
    // For 9 rows the reports are trunc(100 / 9.5 * (row + 1)): 10, 21, 31, 42, 52, 63, 73, 84 and
    // 94, then 100. This holds for all three n.
    for (int row = 0; row < 9; ++row) expected.push_back(static_cast<int>(100 / 9.5 * (row + 1)));
    expected.push_back(100);
    EXPECT_EQ(r.progress, expected);
    EXPECT_EQ(r.finished, 1);
  }
}

// ---------------------------------------------------------------------------------------
// Below three colours: black and white

TEST(ConvertTo, OrderedDitherToBlackAndWhite) {
  auto colour = [](int x, int y) {
    // Every channel in column 3 is at least 251, so these pixels take the expected level 64 in the
    // check below.
    if (x == 3) return Rgb(251, 251, 251 + y % 5); // bright enough to be white everywhere
    return Rgb((x * 29 + y * 7) % 256, (x * 13) % 256, (y * 41) % 256);
  };
  // Every n below 3, including 0 and negatives, must give the same one-bit ordered result.
  for (int n : {2, 1, 0, -5}) {
    SCOPED_TRACE(n);
    TIKBitmap b = test::MakeRGB(19, 17, colour);
    ConvertTo(b, n, ikOrdered);
    ASSERT_EQ(b.PixelFormat(), ik1g);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x) {
        const TRGB c = colour(x, y);
        // The bit is set where the 8x8 matrix entry at (x % 8, y % 8) is below the level. The
        // level is 64 for pixels with all channels at least 251, otherwise the grey level divided
        // by 4.
        const int level = (c.r >= 251 && c.g >= 251 && c.b >= 251) ? 64 : GreyLevel(c) / 4;
        ASSERT_EQ(test::PixelBit(b, x, y), kOrderedDither[x % 8][y % 8] < level) << x << "," << y;
      }
  }
}

TEST(ConvertTo, ThresholdToBlackAndWhiteAtTheMeanColoursGrey) {
  auto colour = [](int x, int y) { return Rgb((x * 37 + y * 11) % 256, (x * 5 + y * 90) % 256, (x * y * 3) % 256); };
  TIKBitmap b = test::MakeRGB(23, 9, colour);
  // Per channel: each row's sum div width, summed over the rows, div height.
  long m[3] = {0, 0, 0};
  for (int y = 0; y < 9; ++y) {
    long s[3] = {0, 0, 0};
    for (int x = 0; x < 23; ++x) {
      s[0] += colour(x, y).r;
      s[1] += colour(x, y).g;
      s[2] += colour(x, y).b;
    }
    // Per-row integer division by the width truncates before the rows are summed, matching the
    // rounding the expected threshold must reproduce.
    for (int c = 0; c < 3; ++c) m[c] += s[c] / 23;
  }
  const int t = GreyLevel(static_cast<int>(m[0] / 9), static_cast<int>(m[1] / 9), static_cast<int>(m[2] / 9));
  EXPECT_EQ(MeanColourThreshold(b), t);
  // The alpha is filled before the conversion so the test can check that it survives with its
  // values.
  b.AlphaChannel()->Fill(77);
  ConvertTo(b, 2, ikThreshold);
  ASSERT_EQ(b.PixelFormat(), ik1g);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(test::PixelBit(b, x, y), GreyLevel(colour(x, y)) >= t) << x << "," << y;
  ASSERT_TRUE(b.HasAlphaChannel()); // the alpha channel is the picture's, not its colours'
  EXPECT_EQ(test::Pixel8(*b.AlphaChannel(), 5, 5), 77);
}

TEST(ConvertTo, OtherFormatsAreConvertedFirst) {
  // A one-bit picture becomes black-and-white colour, which is grey: the ramp applies.
  TIKBitmap b = test::MakeBits(10, 4, [](int x, int) { return x % 2 == 0; });
  ConvertTo(b, 5);
  ASSERT_EQ(b.PixelFormat(), ik24RGB);
  // The set one-bit pixels become white, which the five-grey ramp maps to 204, and the clear ones
  // become 0.
  EXPECT_EQ(test::Pixel24(b, 0, 0), Rgb(204, 204, 204));
  EXPECT_EQ(test::Pixel24(b, 1, 0), Rgb(0, 0, 0));
}

TEST(ConvertTo, TinyPictures) {
  for (int n : {1, 3, 5, 200, 2000}) {
    TIKBitmap one = test::MakeRGB(1, 1, [](int, int) { return Rgb(10, 20, 30); });
    ConvertTo(one, n);
    // A 1x1 picture has one colour, so any n of 3 or more keeps it. For n = 1 the test only
    // requires the call to return.
    if (n >= 3) {
      EXPECT_EQ(test::Pixel24(one, 0, 0), Rgb(10, 20, 30)) << n;
    }
  }
}

TEST(ConvertTo, WithoutAutoConvertANonColourPictureIsLeftAlone) {
  TIKBitmap b = test::MakeGrey(6, 6, [](int x, int) { return static_cast<uint8_t>(x * 40); });
  const TIKBitmap before(b);
  const auto ev = test::RunOperation(b, [](TImageProc& p) {
    p.SetAutoConvertFormat(false);
    p.ConvertTo(5, ikOrdered);
  });
  // With auto-conversion off, a grey picture is not a format ConvertTo accepts: no progress, no
  // finish and no pixel change.
  EXPECT_TRUE(ev.None());
  EXPECT_EQ(test::DiffPixels(b, before), "");
}

} // namespace
} // namespace ink
