/*
 * Tests the colour operations run through the operation harness: fill, negative, grey conversion,
 * RGB-to-HSL, the automatic white balance and the vectorised 24-bit row fill. Most tests build a
 * small bitmap with the support helpers, run one operation on it through RunOperation, and compare
 * pixels, pixel formats or the reported progress list with values worked out inside the test.
 * Negative and white balance are also checked for a change of pixel format, for the thread count
 * and for file-located buffers. FillRow24 is called directly under each forced vector target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ops/FillRow24.h"
#include "ops/HSL.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

using test::MakeRGB;
using test::Pixel24;
using test::RunOperation;

// TRGB is brace-initialised as blue, green, red, so this helper takes red first and reverses the
// order.
TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

TEST(Fill, PaintsEachFormatItsOwnWay) {
  const TColor colour = 0x2040F0; // red 0xF0, green 0x40, blue 0x20
  // Each case pairs a format with a check of pixel (4, 2). The ik32RGB check reads byte 4*4+2 of
  // row 2, which is the third byte of the fifth four-byte pixel, and expects red there.
  struct Case {
    TIKPixelFormat f;
    void (*check)(const TIKBitmap&);
  } cases[] = {
      {ik24RGB, [](const TIKBitmap& b) { EXPECT_EQ(Pixel24(b, 4, 2), Rgb(0xF0, 0x40, 0x20)); }},
      {ik8g, [](const TIKBitmap& b) { EXPECT_EQ(test::Pixel8(b, 4, 2), GreyLevel(0xF0, 0x40, 0x20)); }},
      {ik1g, [](const TIKBitmap& b) { EXPECT_TRUE(test::PixelBit(b, 4, 2)); }},
      {ik32RGB, [](const TIKBitmap& b) { EXPECT_EQ(b.Scanline(2)[4 * 4 + 2], 0xF0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.f));
    TIKBitmap b = test::MakeNoise(5, 3, c.f, 1);
    // The lambda captures colour by reference, and every format is filled with the same TColor.
    RunOperation(b, [&](TImageProc& p) { p.Fill(colour); });
    EXPECT_EQ(b.PixelFormat(), c.f);
    c.check(b);
  }
  TIKBitmap bits = test::MakeNoise(5, 3, ik1g, 1);
  // With 0xF0 red the bit was set above. Here green and blue are 0xFF but red is 0, and the
  // picture comes out black.
  RunOperation(bits, [&](TImageProc& p) { p.Fill(0xFFFF00); }); // red component 0: every bit 0
  EXPECT_TRUE(bits.IsAllBlack());
}

TEST(Negative, TwiceRestoresTheImage) {
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik1g, ik16g, ik48RGB, ik32RGB}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap b = test::MakeNoise(13, 5, f, 4);
    const TIKBitmap before(b);
    RunOperation(b, [](TImageProc& p) { p.Negative(); });
    // The first Negative must change something, so a no-op would not pass as its own inverse.
    EXPECT_NE(test::DiffPixels(b, before), "");
    RunOperation(b, [](TImageProc& p) { p.Negative(); });
    EXPECT_EQ(test::DiffPixels(b, before), "");
  }
}

TEST(Negative, InvertsBytesBitsAndPalettes) {
  TIKBitmap rgb = MakeRGB(3, 1, [](int x, int) { return Rgb(x * 10, 100, 255); });
  RunOperation(rgb, [](TImageProc& p) { p.Negative(); });
  // Pixel x = 2 is Rgb(20, 100, 255), and each channel becomes 255 minus itself: (235, 155, 0).
  EXPECT_EQ(Pixel24(rgb, 2, 0), Rgb(235, 155, 0));
  // Width 11 spans two bytes with padding bits. Only x < 3 is set, so after negation the set bits
  // must be exactly x >= 3, and no padding may leak into the visible pixels.
  TIKBitmap bits = test::MakeBits(11, 2, [](int x, int) { return x < 3; });
  RunOperation(bits, [](TImageProc& p) { p.Negative(); });
  for (int x = 0; x < 11; ++x) EXPECT_EQ(test::PixelBit(bits, x, 1), x >= 3);
  TIKBitmap pal = test::MakeNoise(4, 4, ik8p, 2);
  const TIKBitmap before(pal);
  RunOperation(pal, [](TImageProc& p) { p.Negative(); });
  // On a palette picture the palette entries are inverted, not the pixel indices.
  EXPECT_EQ(test::DiffPixels(pal, before), ""); // indices unchanged
  const TRGB c = before.PaletteEntry(17);
  EXPECT_EQ(pal.PaletteEntry(17), Rgb(255 - c.r, 255 - c.g, 255 - c.b));
}

TEST(ConvertToGray, UsesTheGreyWeights) {
  const TRGB colours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 255), Rgb(1, 1, 1)};
  const int greys[] = {53, 181, 20, 255, 1};
  TIKBitmap b = MakeRGB(5, 1, [&](int x, int) { return colours[x]; });
  RunOperation(b, [](TImageProc& p) { p.ConvertToGray(); });
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel24(b, x, 0), Rgb(greys[x], greys[x], greys[x]));
  // A grey input is first converted to ik24RGB, and its level 77 is carried into all three
  // channels.
  TIKBitmap grey = test::MakeGrey(3, 3, [](int, int) { return 77; });
  RunOperation(grey, [](TImageProc& p) { p.ConvertToGray(); });
  EXPECT_EQ(grey.PixelFormat(), ik24RGB); // converted by the frame, stays 24-bit
  EXPECT_EQ(Pixel24(grey, 1, 1), Rgb(77, 77, 77));
}

TEST(RGBToHSL, KnownColours) {
  const struct {
    TRGB c;
    double h, s, l;
  } cases[] = {
      {Rgb(255, 0, 0), 0, 1, 0.5},          {Rgb(0, 255, 0), 1.0 / 3, 1, 0.5}, {Rgb(0, 0, 255), 2.0 / 3, 1, 0.5},
      {Rgb(128, 128, 128), 0, 0, 128 / 255.0}, {Rgb(255, 0, 255), 5.0 / 6, 1, 0.5},
  };
  for (const auto& c : cases) {
    // h, s and l are fractions in [0, 1]: green is a third of a turn, blue two thirds, and magenta
    // five sixths. The grey has hue and saturation 0.
    const THSL hsl = RGBToHSL(c.c.r, c.c.g, c.c.b);
    EXPECT_NEAR(hsl.h, c.h, 1e-12);
    EXPECT_NEAR(hsl.s, c.s, 1e-12);
    EXPECT_NEAR(hsl.l, c.l, 1e-12);
  }
}

// Expected white-balance output: v is scaled by 255 over the channel's white average, truncated,
// and capped at 255. 255 / 200 is not exact in binary and rounds just below 1.275, so
// Balanced(200, 200) truncates to 254, not 255.
int Balanced(int v, double average) { return std::min(255, static_cast<int>(std::trunc(v * (255 / average)))); }

TEST(WhiteBalance, ScalesChannelsByTheWhitePixelsAverage) {
  // Row 0 is light and unsaturated (L 0.92, S 0.25, hue 1/6); row 1 is not (L 0.59).
  TIKBitmap b = MakeRGB(4, 2, [](int x, int y) { return y == 0 ? Rgb(240, 240, 230) : Rgb(100 + x, 150, 200); });
  // Only row 0 qualifies as white, so the averages are (240, 240, 230), and every pixel, including
  // the non-white row 1, is scaled by them.
  RunOperation(b, [&](TImageProc& p) { p.WhiteBalance_AutoWhite(); });
  EXPECT_EQ(Pixel24(b, 0, 0), Rgb(Balanced(240, 240), Balanced(240, 240), Balanced(230, 230)));
  EXPECT_EQ(Pixel24(b, 3, 1), Rgb(Balanced(103, 240), Balanced(150, 240), Balanced(200, 230)));
}

TEST(WhiteBalance, AnAverageOf200Maps200To254) {
  // (200, 205, 215): L 0.81, S 0.16, hue 0.61, so it counts as white.
  TIKBitmap b = MakeRGB(1, 1, [](int, int) { return Rgb(200, 205, 215); });
  RunOperation(b, [&](TImageProc& p) { p.WhiteBalance_AutoWhite(); });
  // Red is 200 with an average of 200: 200 * (255 / 200) lands just under 255 and truncates to
  // 254.
  EXPECT_EQ(Pixel24(b, 0, 0).r, 254);
  EXPECT_EQ(Pixel24(b, 0, 0).b, Balanced(215, 215));
}

TEST(WhiteBalance, PixelsOnAHueBandBoundaryAreNotWhite) {
  // Light, unsaturated pixels whose hue is exactly 0.5 (green = blue above red): excluded.
  TIKBitmap b = MakeRGB(2, 1, [](int, int) { return Rgb(200, 215, 215); });
  // The assert pins the hue to exactly 0.5, so the pixel sits on the band edge and is not merely
  // near it.
  ASSERT_EQ(RGBToHSL(200, 215, 215).h, 0.5);
  const TIKBitmap before(b);
  RunOperation(b, [](TImageProc& p) { p.WhiteBalance_AutoWhite(); });
  EXPECT_EQ(test::DiffPixels(b, before), "");
  // A picture without light unsaturated pixels is unchanged.
  TIKBitmap dark = test::MakeNoise(20, 20, ik24RGB, 3);
  // Halves all 60 bytes (20 pixels of 3), so no channel exceeds 127 and lightness stays at most
  // 127/255, below the white cut-off.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) dark.Scanline(y)[x] /= 2;
  const TIKBitmap darkBefore(dark);
  RunOperation(dark, [](TImageProc& p) { p.WhiteBalance_AutoWhite(); });
  EXPECT_EQ(test::DiffPixels(dark, darkBefore), "");
}

// Each case pairs a pixel the classifier must refuse with a near neighbour it must accept, so
// dropping any one of its tests (lightness, saturation, each hue band) fails a row.
TEST(WhiteBalance, ClassifierTable) {
  const struct {
    const char* name;
    TRGB pixel;
    bool white;
  } cases[] = {
      {"light skin tone, hue 0.028 in [0.01, 0.04]", Rgb(200, 185, 182), false},
      {"the same lightness and saturation at hue 0.97", Rgb(200, 182, 185), true},
      {"light pale blue, hue 0.578 in [0.57, 0.59]", Rgb(185, 201, 215), false},
      {"the same lightness and saturation at hue 0.61", Rgb(185, 195, 215), true},
      {"light, saturation 0.308", Rgb(210, 190, 170), false},
      {"light, saturation 0.28", Rgb(210, 190, 175), true},
      {"lightness exactly 0.7", Rgb(180, 180, 177), false},
      {"lightness 0.702", Rgb(180, 180, 178), true},
  };
  // The boundary row must really sit at 0.7 in double arithmetic, or the false/true pair would
  // test nothing.
  ASSERT_EQ((180.0 / 255 + 177.0 / 255) / 2, 0.7);
  const TRGB reference = Rgb(100, 60, 40); // dark: never white itself
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pixel 0 is the candidate. Whether the dark reference at x = 1 gets rescaled shows whether
    // the candidate was counted as white.
    TIKBitmap b = MakeRGB(2, 1, [&](int x, int) { return x == 0 ? c.pixel : reference; });
    RunOperation(b, [&](TImageProc& p) { p.WhiteBalance_AutoWhite(); });
    // With one white pixel the averages are its own channels.
    const TRGB expected = c.white ? Rgb(Balanced(reference.r, c.pixel.r), Balanced(reference.g, c.pixel.g),
                                        Balanced(reference.b, c.pixel.b))
                                  : reference;
    EXPECT_EQ(Pixel24(b, 1, 0), expected);
  }
}

TEST(WhiteBalance, ReportsTheApplyPassRowByRowThenFinishes) {
  // One thread keeps the progress reports in row order.
  test::ScopedThreads oneThread(1);
  TIKBitmap b = test::MakeNoise(5, 7, ik24RGB, 8);
  const std::vector<int> reports = RunOperation(b, [](TImageProc& p) { p.WhiteBalance_AutoWhite(); }).progress;
  // trunc(row * 100 / height) after each row from 0, nothing for the statistics pass.
  std::vector<int> expected;
  // For 7 rows this gives 0, 14, 28, 42, 57, 71 and 85, then the final 100.
  for (int row = 0; row < 7; ++row) expected.push_back(row * 100 / 7);
  expected.push_back(100);
  EXPECT_EQ(reports, expected);
}

TEST(ColourAdjust, ThreadsAndFileLocationDoNotChangeResults) {
  auto run = [](int threads, bool file) {
    test::ScopedThreads t(threads);
    std::unique_ptr<test::ScopedMinFileSize> where;
    // A minimum file size of 0 puts the noise bitmap on file, as the file-location tests check
    // with Location().
    if (file) where = std::make_unique<test::ScopedMinFileSize>(0);
    TIKBitmap b = test::MakeNoise(257, 199, ik24RGB, 6);
    RunOperation(b, [&](TImageProc& p) { p.WhiteBalance_AutoWhite(); p.Negative(); p.ConvertToGray(); });
    TIKBitmap out;
    // The result is copied into a bitmap whose minimum file size is the largest int64, so the
    // returned copy does not take the file setting that b had.
    out.SetMinFileSize(INT64_MAX);
    out.Assign(b);
    return out;
  };
  const TIKBitmap one = run(1, false);
  // The 4-thread run and the file run must both match the single-thread in-memory result pixel for
  // pixel.
  EXPECT_EQ(test::DiffPixels(run(4, false), one), "");
  EXPECT_EQ(test::DiffPixels(run(1, true), one), "");
}


// A fill of every length up to a few vectors on every target, from odd addresses; the bytes
// around the run are untouched.
TEST(FillRow24, EveryTargetWritesTheColourAndNothingElse) {
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    // TForcedTarget limits dispatch to one target for the scope, so each target's FillRow24 path
    // is exercised in turn.
    test::TForcedTarget forced(target);
    for (size_t count = 0; count <= 100; ++count)
      for (const size_t at : {size_t{0}, size_t{1}, size_t{7}}) {
        // The row holds 3*count fill bytes plus the start offset and 4 extra bytes, all preset to
        // 0xEE so a write outside the run shows up.
        std::vector<uint8_t> row(3 * count + at + 4, 0xEE);
        FillRow24(row.data() + at, count, 10, 20, 30);
        for (size_t i = 0; i < row.size(); ++i) {
          const bool inside = i >= at && i < at + 3 * count;
          // Inside the run the bytes cycle 10, 20, 30. For example, with at = 1 and i = 5, (5 - 1)
          // % 3 + 1 = 2, so 20 is expected.
          const uint8_t want = inside ? static_cast<uint8_t>(10 * ((i - at) % 3 + 1)) : 0xEE;
          ASSERT_EQ(row[i], want) << count << " " << at << " " << i;
        }
      }
  }
}

} // namespace
} // namespace ink
