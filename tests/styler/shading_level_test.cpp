/*
 * Checks the automatic shading level: the level AutoShadingLevel picks from a grey histogram, that
 * PictureGreyHistogram counts 24-bit, 8-bit grey and one-bit pixels alike, and that a document
 * picks the level again on each Open while auto is on but keeps a level set by hand.
 */
#include <gtest/gtest.h>

#include "styler/ShadingLevel.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"
#include "support/TempDir.h"

namespace ink {
namespace {

// Builds a histogram with the given counts at the given grey levels and zero elsewhere; a level
// listed twice keeps its last count.
TGreyHistogram Levels(std::initializer_list<std::pair<int, uint64_t>> counts) {
  TGreyHistogram h{};
  for (auto [level, n] : counts) h[static_cast<size_t>(level)] = n;
  return h;
}

// Puts one pixel at each level from `from` to `to` inclusive, so Ramp(0, 99) holds 100 pixels;
// `from` above `to` gives an empty histogram.
TGreyHistogram Ramp(int from, int to) {
  TGreyHistogram h{};
  for (int v = from; v <= to; ++v) h[static_cast<size_t>(v)] = 1;
  return h;
}

TEST(ShadingLevelTest, AimsAtAQuarterOfThePixelsAndNeverAbove128) {
  const struct {
    const char* name;
    TGreyHistogram h;
    int level;
  } cases[] = {
      {"empty", TGreyHistogram{}, 128},
      {"bright: nothing below 128, so the start value", Levels({{200, 50}, {240, 50}}), 128},
      {"flat grey 100: any level up to 100 blackens nothing", Levels({{100, 10}}), 100},
      {"all 256 levels once: 64 pixels lie below 64", Ramp(0, 255), 64},
      {"dark ramp 0..99: 25 below 25", Ramp(0, 99), 25},
      {"a quarter exactly at 0, the rest bright", Levels({{0, 25}, {230, 75}}), 128},
      {"closest share wins: 20 % below 40, 45 % below 41", Levels({{39, 20}, {40, 25}, {180, 55}}), 40},
      {"mostly black: blackening nothing more is closest", Levels({{0, 90}, {200, 10}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AutoShadingLevel(c.h), c.level);
  }
}

TEST(ShadingLevelTest, EveryPixelFormatCountsTheSameGreyLevels) {
  const TIKBitmap colour = test::MakeNoise(37, 11, ik24RGB, 7);
  // The expected counts come from GreyLevel on each pixel, so the 24-bit case checks that the
  // histogram uses that same grey formula.
  TGreyHistogram expected{};
  for (int y = 0; y < colour.Height(); ++y)
    for (int x = 0; x < colour.Width(); ++x) {
      const TRGB p = test::Pixel24(colour, x, y);
      ++expected[GreyLevel(p.r, p.g, p.b)];
    }
  EXPECT_EQ(PictureGreyHistogram(colour), expected);

  const TIKBitmap grey = test::MakeNoise(37, 11, ik8g, 3);
  TGreyHistogram greyExpected{};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) ++greyExpected[test::Pixel8(grey, x, y)];
  EXPECT_EQ(PictureGreyHistogram(grey), greyExpected);

  const TIKBitmap bits = test::MakeBits(37, 11, [](int x, int) { return x < 10; }); // 10 white columns
  const TGreyHistogram b = PictureGreyHistogram(bits);
  // The 10 true columns of 11 rows give 110 pixels at 255; the other 27 columns give 27 * 11 = 297
  // at 0.
  EXPECT_EQ(b[255], 110u);
  EXPECT_EQ(b[0], 27u * 11);
}

// A dark picture: a quarter of it black, the rest grey 60, which 128 would all blacken.
TEST(ShadingLevelTest, TheDocumentsAutoLevelFollowsEachOpenUntilTheSliderMoves) {
  test::TTempDir dir;
  // Saves a 40 x 20 grey picture whose first 10 columns are black and the rest grey `rest`, and
  // returns its path.
  auto write = [&](uint8_t rest, const char* name) {
    TIKBitmap b = test::MakeRGB(40, 20, [rest](int x, int) {
      const uint8_t v = x < 10 ? 0 : rest;
      return TRGB{v, v, v};
    });
    TImageIO io;
    io.SetAttachedBitmap(&b);
    const std::string path = dir.Path() + "/" + name;
    io.SaveToFile(path);
    return path;
  };
  const std::string dark = write(60, "dark.bmp"), bright = write(220, "bright.bmp");
  TStylizeDocument doc;
  doc.SetShadingAuto(true); // before any picture: "AUTO", the level stays
  EXPECT_EQ(doc.ShadingNumber.Text, "AUTO");
  EXPECT_EQ(doc.ShadingAmount.Position(), 128);
  ASSERT_TRUE(doc.Open(dark));
  EXPECT_EQ(doc.ShadingAmount.Position(), 60); // up to 60 only the black quarter is below
  EXPECT_EQ(doc.ShadingNumber.Text, "AUTO");
  EXPECT_EQ(doc.ApplySettings()[TSliderId::ShadingAmount], 60);
  ASSERT_TRUE(doc.Open(bright));
  // The bright picture matches the quarter-at-0 case above, so 128 is chosen.
  EXPECT_EQ(doc.ShadingAmount.Position(), 128);
  EXPECT_EQ(doc.ShadingNumber.Text, "AUTO");
  doc.ShadingAmount.SetPosition(90); // a level chosen by hand ends "AUTO"
  EXPECT_FALSE(doc.ShadingAuto());
  EXPECT_EQ(doc.ShadingNumber.Text, "90");
  ASSERT_TRUE(doc.Open(dark));
  // With auto off, reopening the dark picture keeps the hand-set 90 instead of choosing 60.
  EXPECT_EQ(doc.ShadingAmount.Position(), 90);
}

} // namespace
} // namespace ink
