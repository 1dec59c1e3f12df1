/*
 * Tests the per-pixel HSL shift: ShiftHSL with offsets from MakeHSLOffsets is compared with a
 * long-double oracle of the HSL-to-RGB conversion, published examples, hue wrap-around and the
 * clamping of saturation and lightness. Further tests run the HSLvar operation, which must give
 * ShiftHSL's result for each pixel on any thread count, on file and on every vector target, and
 * report per-row progress. The colour cache is tested through MapCachedColours, the vector look-up
 * that maps cached packed colours from the key/value slot arrays and stops before a miss.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ops/ColourCacheRow.h"
#include "ops/HSL.h"
#include "ops/HSLShift.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

using test::RunOperation;

TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

std::string Str(TRGB c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Packs a colour as blue in bits 0-7, green in 8-15 and red in 16-23, the key format of the colour
// cache.
uint32_t PackedKey(TRGB c) { return uint32_t{c.b} | uint32_t{c.g} << 8 | uint32_t{c.r} << 16; }

TRGB Shift(TRGB c, int hue, int sat, int light) { return ShiftHSL(c, MakeHSLOffsets(hue, sat, light)); }

// Oracle of the HSL-to-RGB conversion, written out from its definition with the type of the
// thirds as a parameter: Third = long double is the conversion as defined, Third = double a
// plain-double variant that must differ somewhere (or the tests below would not see the
// extended precision at all).
template <typename Third>
double OracleChannel(double m1, double m2, double x) {
  // x is wrapped by one turn at most. Below 1/6 the channel rises from m1 to m2, up to 1/2 it
  // stays m2, up to 2/3 it falls, and after that it is m1. Only the falling segment uses Third.
  const Third twoThirds = Third{2} / Third{3};
  if (x < 0)
    x += 1;
  else if (x > 1)
    x -= 1;
  if (6 * x < 1) return m1 + (m2 - m1) * x * 6;
  if (2 * x < 1) return m2;
  if (3 * x < 2) return static_cast<double>(m1 + (m2 - m1) * (twoThirds - x) * 6);
  return m1;
}

template <typename Third>
TRGB OracleHSLToRGB(double h, double s, double l) {
  // h - third and h + third are computed in Third before they are cast back, so long double keeps
  // the extended precision of the thirds.
  const Third third = Third{1} / Third{3};
  if (h < 0)
    h += 1;
  else if (h > 1)
    h -= 1;
  s = std::fmin(std::fmax(s, 0.0), 1.0);
  l = std::fmin(std::fmax(l, 0.0), 1.0);
  // nearbyint rounds by the current rounding mode, which is to nearest with ties to even by
  // default, and the result is clamped to 0-255.
  auto byte = [](double v) { return static_cast<uint8_t>(std::fmin(std::fmax(std::nearbyint(v * 255), 0.0), 255.0)); };
  if (s == 0) return TRGB{byte(l), byte(l), byte(l)};
  // For example, grey 128 at full saturation has l = 128/255, just above 0.5, so m2 = l + 1 - l =
  // 1 and m1 = 2l - 1 = 1/255, which gives (255, 1, 1).
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  return TRGB{byte(OracleChannel<Third>(m1, m2, static_cast<double>(h - third))), byte(OracleChannel<Third>(m1, m2, h)),
              byte(OracleChannel<Third>(m1, m2, static_cast<double>(h + third)))};
}

TEST(HSLToRGB, PublishedExamples) {
  EXPECT_EQ(Str(Shift(Rgb(128, 128, 128), 0, 10, 0)), "(141,115,115)");
  // Extended-precision thirds decide exact halves when saturation rises.
  EXPECT_EQ(Str(Shift(Rgb(1, 6, 21), 0, 10, 0)), "(0,6,22)");
  EXPECT_EQ(Str(Shift(Rgb(1, 9, 9), 0, 10, 0)), "(0,10,10)");
}

TEST(HSLToRGB, HueWrapsPastRed) {
  const TRGB magenta = Rgb(255, 0, 255); // hue 300 degrees
  ASSERT_NEAR(RGBToHSL(255, 0, 255).h * 360, 300, 1e-9);
  // 300 + 179 = 479 degrees, and one turn is subtracted to give 119.
  const TRGB c = Shift(magenta, 179, 0, 0);
  const THSL out = RGBToHSL(c.r, c.g, c.b);
  EXPECT_EQ(std::lround(out.h * 360), 119);
  EXPECT_EQ(Str(c), "(4,255,0)"); // hue 119.06: red (2/3 - x) * 6 of full, green full
}

TEST(HSLToRGB, ZeroOffsetsGiveBackEveryColour) {
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; g += 3)
      for (int b = (r + g) % 2; b < 256; b += 2) {
        const TRGB c = Rgb(r, g, b);
        ASSERT_EQ(Shift(c, 0, 0, 0), c) << Str(c);
      }
}

TEST(HSLToRGB, GreysKeepTheirValueUnderAHueShift) {
  for (int v = 0; v < 256; ++v)
    for (int hue : {1, 90, 179, -45, 359}) ASSERT_EQ(Shift(Rgb(v, v, v), hue, 0, 0), Rgb(v, v, v)) << v << " " << hue;
}

TEST(HSLToRGB, SaturationAndLightnessClampRatherThanWrap) {
  const struct {
    TRGB in;
    int hue, sat, light;
    TRGB out;
  } cases[] = {
      {Rgb(30, 200, 90), 0, 0, 1000, Rgb(255, 255, 255)},
      {Rgb(30, 200, 90), 0, 0, -1000, Rgb(0, 0, 0)},
      {Rgb(30, 200, 90), 0, -1000, 0, Rgb(115, 115, 115)}, // L = (200 + 30) / 510
      {Rgb(128, 128, 128), 0, 1000, 0, Rgb(255, 1, 1)},    // hue 0, full saturation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(c.in));
    EXPECT_EQ(Str(Shift(c.in, c.hue, c.sat, c.light)), Str(c.out));
  }
}

TEST(HSLToRGB, MatchesTheOracleOverASampledSet) {
  const int offsets[][3] = {{0, 10, 0}, {0, 0, 0}, {179, 0, 0}, {37, -20, 15}, {-90, 35, -10}, {0, 100, 0}};
  int oracleDiffersFromDoubles = 0;
  for (const auto& o : offsets) {
    const THSLOffsets d = MakeHSLOffsets(o[0], o[1], o[2]);
    for (int r = 0; r < 256; r += 3)
      for (int g = 1; g < 256; g += 4)
        for (int b = 2; b < 256; b += 5) {
          const THSL x = RGBToHSL(r, g, b);
          const TRGB expected = OracleHSLToRGB<long double>(x.h + d.dh, x.s + d.ds, x.l + d.dl);
          ASSERT_EQ(Str(ShiftHSL(Rgb(r, g, b), d)), Str(expected)) << Str(Rgb(r, g, b)) << " offsets " << o[0] << ","
                                                                 << o[1] << "," << o[2];
          // Counts the sampled colours where the double thirds would give a different byte. The
          // final check needs at least one, so the sample really tests the precision.
          if (!(expected == OracleHSLToRGB<double>(x.h + d.dh, x.s + d.ds, x.l + d.dl))) ++oracleDiffersFromDoubles;
        }
  }
  EXPECT_GT(oracleDiffersFromDoubles, 0);
}

// ---------------------------------------------------------------------------------------
// The operation

TEST(HSLvar, ChangesEveryPixelOnAnyNumberOfThreadsAndOnFile) {
  const TIKBitmap src = test::MakeNoise(97, 71, ik24RGB, 5);
  TIKBitmap expected(src);
  const THSLOffsets d = MakeHSLOffsets(25, 10, -5);
  for (int y = 0; y < 71; ++y)
    for (int x = 0; x < 97; ++x) test::SetPixel24(expected, x, y, ShiftHSL(test::Pixel24(src, x, y), d));
  for (int threads : {1, 3}) {
    test::ScopedThreads t(threads);
    TIKBitmap b(src);
    RunOperation(b, [&](TImageProc& p) { p.HSLvar(25, 10, -5); });
    EXPECT_EQ(test::DiffPixels(b, expected), "") << threads;
  }
  test::ScopedMinFileSize onFile(0);
  TIKBitmap f(src);
  ASSERT_EQ(f.Location(), ikFile);
  RunOperation(f, [&](TImageProc& p) { p.HSLvar(25, 10, -5); });
  EXPECT_EQ(test::DiffPixels(f, expected), "");
}

TEST(HSLvar, ProgressPerRowThenHundred) {
  test::ScopedThreads one(1);
  TIKBitmap b = test::MakeNoise(5, 7, ik24RGB, 1);
  const std::vector<int> reports = RunOperation(b, [](TImageProc& p) { p.HSLvar(0, 10, 0); }).progress;
  std::vector<int> expected;
  // For 7 rows the reports are 13, 26, 40, 53, 66, 80 and 93, then 100.
  for (int row = 0; row < 7; ++row) expected.push_back(static_cast<int>(100 / 7.5 * (row + 1)));
  expected.push_back(100);
  EXPECT_EQ(reports, expected);
}

TEST(HSLvar, GreyBufferBecomesColour) {
  TIKBitmap b = test::MakeGrey(4, 3, [](int, int) { return uint8_t{128}; });
  RunOperation(b, [&](TImageProc& p) { p.HSLvar(0, 10, 0); });
  ASSERT_EQ(b.PixelFormat(), ik24RGB);
  // The grey buffer is first made ik24RGB, and then grey 128 with saturation +10 gives the same
  // (141, 115, 115) as the published example.
  EXPECT_EQ(Str(test::Pixel24(b, 3, 2)), "(141,115,115)");
}


// A reduced picture: few colours, repeated, so that most vectors find all their colours
// cached; two of them share a cache slot and keep replacing each other. Every target, rows
// of many widths.
TEST(HSLvar, FewColoursOnEveryTarget) {
  const TRGB colours[] = {Rgb(200, 30, 40), Rgb(10, 120, 250), Rgb(128, 128, 128), Rgb(0, 0, 0), Rgb(255, 255, 255)};
  // Two colours in one slot: keys k and k' with ColourCacheSlot(k) == ColourCacheSlot(k').
  uint32_t first = PackedKey(colours[0]), second = first + 1;
  while (ColourCacheSlot(second) != ColourCacheSlot(first)) ++second;
  // Unpacks the found key back into a colour, with the low byte as blue, matching PackedKey.
  const TRGB rival{static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second >> 16)};
  const THSLOffsets d = MakeHSLOffsets(40, 10, 0);
  for (const int width : {1, 7, 16, 33, 97, 300}) {
    const TIKBitmap src = test::MakeRGB(width, 9, [&](int x, int y) {
      // The rival colour is scattered sparsely and in a pattern that changes with the row, so it
      // keeps displacing colours[0] from the shared slot.
      if ((x * 7 + y) % 53 == 0) return rival;
      return colours[static_cast<size_t>((x / 5 + y) % 5)];
    });
    TIKBitmap expected(src);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < width; ++x) test::SetPixel24(expected, x, y, ShiftHSL(test::Pixel24(src, x, y), d));
    for (const int64_t target : test::EveryTarget()) {
      SCOPED_TRACE(std::string(hwy::TargetName(target)) + " width " + std::to_string(width));
      test::TForcedTarget forced(target);
      TIKBitmap b(src);
      RunOperation(b, [&](TImageProc& p) { p.HSLvar(40, 10, 0); });
      EXPECT_EQ(test::DiffPixels(b, expected), "");
    }
  }
}

// The vector look-up stops before the first vector with a colour not cached and leaves the
// rest of the row alone.
TEST(MapCachedColours, StopsBeforeTheFirstMissOnEveryTarget) {
  // Each cached key sits in its own slot, and its value is the key XOR 0x5A5A5A, so a mapped pixel
  // has every byte XOR 0x5A.
  std::vector<uint32_t> keys(kColourCacheSlots, kColourCacheEmpty), values(kColourCacheSlots, 0);
  const uint32_t cached[] = {0x102030, 0xFFFFFF, 0x000000, 0x7F8081};
  for (const uint32_t k : cached) {
    keys[ColourCacheSlot(k)] = k;
    values[ColourCacheSlot(k)] = k ^ 0x5A5A5A;
  }
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    for (size_t count = 0; count <= 80; ++count)
      for (const size_t miss : {size_t{0}, size_t{3}, size_t{17}, size_t{40}, size_t{1000}}) {
        std::vector<uint8_t> row(3 * count + 3, 0xEE);
        for (size_t x = 0; x < count; ++x) {
          // 0x010101 is the one uncached colour, put at index miss. A miss of 1000 lies past every
          // count, so those rows have no miss.
          const uint32_t k = x == miss ? 0x010101 : cached[x % 4];
          row[3 * x] = static_cast<uint8_t>(k);
          row[3 * x + 1] = static_cast<uint8_t>(k >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(k >> 16);
        }
        const std::vector<uint8_t> before = row;
        const size_t done = MapCachedColours(row.data(), count, keys.data(), values.data());
        // The look-up may stop earlier than the miss, but never past it or past the row.
        ASSERT_LE(done, std::min(count, miss)) << count << " " << miss;
        if (miss >= count) {
          // With no miss, fewer than 16 pixels may be left unmapped at the end.
          ASSERT_LT(count - done, 16u) << count;
        }
        for (size_t x = 0; x < done; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(row[3 * x + static_cast<size_t>(c)], before[3 * x + static_cast<size_t>(c)] ^ 0x5A) << x;
        // Everything from the first unmapped pixel on, including the 3 sentinel bytes after the
        // row, must keep its old value.
        for (size_t i = 3 * done; i < row.size(); ++i) ASSERT_EQ(row[i], before[i]) << count << " " << i;
      }
  }
}

} // namespace
} // namespace ink
