/*
 * Checks how TIKBitmap::SetPixelFormat converts pixels between formats: the grey weights, the
 * expansion of one-bit pictures, the colour rules of the wide and CMYK formats, round trips, grey
 * stretching through the black and white values, thresholding, ordered dithering and palette
 * handling. Each test builds a small bitmap with the support helpers, converts a copy and compares
 * samples against arithmetic written out in the test. The helpers Rgb and Word let the
 * expectations name colours red-first and read 16-bit samples straight from a scanline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cstring>

#include "core/Bitmap.h"
#include "core/OrderedDither.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::MakeRGB;
using test::Pixel24;

// TRGB stores its fields blue, green, red, so this takes arguments red-first and reverses them for
// the braced initialiser.
TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

// Reads the i-th 16-bit sample of pixel x: byte offset x * (BitCount / 8) + 2 * i, so in a 48-bit
// row pixel 2, sample 2 starts at 2 * 6 + 4 = 16; memcpy avoids an unaligned load.
uint16_t Word(const TIKBitmap& b, int x, int y, int i = 0) {
  uint16_t v;
  std::memcpy(&v, b.Scanline(y) + x * (b.BitCount() / 8) + 2 * i, 2);
  return v;
}

// Truncated (21 r + 71 g + 8 b) / 100: red 255 gives 5355 / 100 = 53, green 18105 / 100 = 181,
// blue 2040 / 100 = 20, and (10, 20, 30) gives 1870 / 100 = 18.
TEST(Conversion, GreyLevelUsesWeights21_71_8) {
  const struct {
    TRGB c;
    int grey;
  } cases[] = {{Rgb(255, 255, 255), 255}, {Rgb(255, 0, 0), 53}, {Rgb(0, 255, 0), 181},
               {Rgb(0, 0, 255), 20},      {Rgb(1, 1, 1), 1},     {Rgb(10, 20, 30), (210 + 1420 + 240) / 100}};
  for (const auto& c : cases) {
    TIKBitmap b = MakeRGB(1, 1, [&](int, int) { return c.c; });
    b.SetPixelFormat(ik8g);
    EXPECT_EQ(test::Pixel8(b, 0, 0), c.grey);
  }
}

// Even columns are set, and a set bit must come out white: 255, 65535 or 1.0, palette index 1 with
// entry 1 white, while the ik32RGB case expects its fourth byte to be 255 for both the white and
// the black pixel.
TEST(Conversion, OneBitToEveryFormat) {
  TIKBitmap bits = test::MakeBits(9, 2, [](int x, int) { return x % 2 == 0; });
  const struct {
    TIKPixelFormat f;
    void (*check)(const TIKBitmap&);
  } cases[] = {
      {ik24RGB, [](const TIKBitmap& b) { EXPECT_EQ(Pixel24(b, 0, 0), Rgb(255, 255, 255)); EXPECT_EQ(Pixel24(b, 1, 0), Rgb(0, 0, 0)); }},
      {ik8g, [](const TIKBitmap& b) { EXPECT_EQ(test::Pixel8(b, 8, 1), 255); EXPECT_EQ(test::Pixel8(b, 7, 1), 0); }},
      {ik8p, [](const TIKBitmap& b) {
         EXPECT_EQ(test::Pixel8(b, 0, 0), 1);
         EXPECT_EQ(test::Pixel8(b, 1, 0), 0);
         EXPECT_EQ(b.PaletteEntry(0), Rgb(0, 0, 0));
         EXPECT_EQ(b.PaletteEntry(1), Rgb(255, 255, 255));
       }},
      {ik16g, [](const TIKBitmap& b) { EXPECT_EQ(Word(b, 0, 0), 65535); EXPECT_EQ(Word(b, 1, 0), 0); }},
      {ik48RGB, [](const TIKBitmap& b) { EXPECT_EQ(Word(b, 2, 0, 2), 65535); EXPECT_EQ(Word(b, 3, 0, 0), 0); }},
      {ik32RGB, [](const TIKBitmap& b) { EXPECT_EQ(b.Scanline(0)[3], 255); EXPECT_EQ(b.Scanline(0)[7], 255); EXPECT_EQ(b.Scanline(0)[4], 0); }},
      {ik32f, [](const TIKBitmap& b) {
         float v;
         std::memcpy(&v, b.Scanline(0), 4);
         EXPECT_FLOAT_EQ(v, 1.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.f));
    TIKBitmap b(bits);
    b.SetPixelFormat(c.f);
    // ASSERT stops the case before its check reads a buffer laid out for another format.
    ASSERT_EQ(b.PixelFormat(), c.f);
    c.check(b);
  }
}

// The 16-bit weights add up to 257000, so white 255 reaches 65535; here 10896800 + 18324100 +
// 578250 = 29799150, and / 1000 gives 29799.
TEST(Conversion, ColourRulesOfTheOtherFormats) {
  const TRGB c = Rgb(200, 100, 30);
  TIKBitmap colour = MakeRGB(2, 2, [&](int, int) { return c; });
  TIKBitmap g16(colour);
  g16.SetPixelFormat(ik16g);
  EXPECT_EQ(Word(g16, 1, 1), (200 * 54484 + 100 * 183241 + 30 * 19275) / 1000);
  TIKBitmap f32(colour);
  f32.SetPixelFormat(ik32f);
  float v;
  std::memcpy(&v, f32.Scanline(0), 4);
  EXPECT_FLOAT_EQ(v, static_cast<float>((0.2126 * 200 + 0.7152 * 100 + 0.0722 * 30) / 255));
  TIKBitmap w48(colour);
  w48.SetPixelFormat(ik48RGB);
  // Multiplying by 257 maps 255 to 65535; going back keeps the high byte, 51400 >> 8 = 200.
  EXPECT_EQ(Word(w48, 0, 0, 0), 200 * 257); // red first
  EXPECT_EQ(Word(w48, 0, 0, 2), 30 * 257);
  w48.SetPixelFormat(ik24RGB); // high bytes back
  EXPECT_EQ(Pixel24(w48, 1, 1), c);
  // The stored samples multiply by k' / 255 per channel: 200 * 128 / 255 = 100, 100 * 128 / 255 =
  // 50, 50 * 128 / 255 = 25.
  TIKBitmap cmyk(2, 1, ikCMYK);
  const uint8_t stored[4] = {200, 100, 50, 128}; // c', m', y', k'
  std::memcpy(cmyk.Scanline(0), stored, 4);
  cmyk.SetPixelFormat(ik24RGB);
  EXPECT_EQ(Pixel24(cmyk, 0, 0), Rgb(200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255));
}

TEST(Conversion, LosslessRoundTripsThroughWiderFormats) {
  const TIKBitmap src = test::MakeNoise(13, 7, ik24RGB, 4);
  for (TIKPixelFormat f : {ik48RGB, ik32RGB, ikCMYK}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap b(src);
    b.SetPixelFormat(f);
    b.SetPixelFormat(ik24RGB);
    // CMYK is allowed one level of error per channel, the wider RGB formats none.
    if (f == ikCMYK) { // device CMYK is exact up to one level per channel
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
          for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(b.Scanline(y)[3 * x + i], src.Scanline(y)[3 * x + i], 1);
    } else {
      EXPECT_EQ(test::DiffPixels(b, src), "");
    }
  }
}

TEST(Conversion, EveryPairKeepsTheShapeAndAlpha) {
  // All 100 ordered pairs of these ten formats, the identity included, must keep the size and an
  // alpha plane whose 99 survives.
  const TIKPixelFormat formats[] = {ik1g, ik8p, ik8g, ik16g, ik24RGB, ik32f, ikCMYK, ik48RGB, ikCIELab, ik32RGB};
  for (TIKPixelFormat from : formats)
    for (TIKPixelFormat to : formats) {
      SCOPED_TRACE(std::string(PixelFormatName(from)) + " -> " + PixelFormatName(to));
      TIKBitmap b = test::MakeNoise(11, 5, from, 7);
      b.AlphaChannel()->Fill(99);
      b.SetPixelFormat(to);
      ASSERT_EQ(b.PixelFormat(), to);
      ASSERT_EQ(b.Width(), 11);
      ASSERT_EQ(b.Height(), 5);
      ASSERT_TRUE(b.HasAlphaChannel());
      EXPECT_EQ(test::Pixel8(*b.AlphaChannel(), 10, 4), 99);
    }
}

TEST(Conversion, ThresholdToOneBitAtTheMeanColoursGreyLevel) {
  auto colour = [](int x, int y) { return Rgb((x * 37 + y * 11) % 256, (x * 5 + y * 90) % 256, (x * y * 3) % 256); };
  TIKBitmap b = MakeRGB(23, 9, colour);
  // Oracle: per channel, each row's sum div width, summed, div height.
  long mr = 0, mg = 0, mb = 0;
  for (int y = 0; y < 9; ++y) {
    long sr = 0, sg = 0, sb = 0;
    for (int x = 0; x < 23; ++x) {
      sr += colour(x, y).r;
      sg += colour(x, y).g;
      sb += colour(x, y).b;
    }
    mr += sr / 23;
    mg += sg / 23;
    mb += sb / 23;
  }
  const int t = GreyLevel(static_cast<int>(mr / 9), static_cast<int>(mg / 9), static_cast<int>(mb / 9));
  b.SetPixelFormat(ik1g);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(test::PixelBit(b, x, y), GreyLevel(colour(x, y)) >= t) << x << "," << y;
}

TEST(Conversion, OrderedDitherToOneBit) {
  auto colour = [](int x, int y) { return Rgb((x * 29 + y * 7) % 256, (x * 13) % 256, (y * 41) % 256); };
  TIKBitmap b = MakeRGB(19, 17, colour);
  b.SetDefaultDitherMethod(ikOrdered);
  b.SetPixelFormat(ik1g);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 19; ++x)
      ASSERT_EQ(test::PixelBit(b, x, y), kOrderedDither[x % 8][y % 8] < (GreyLevel(colour(x, y)) >> 2)) << x << "," << y;
}

TEST(Conversion, GreyStretchMapsTheRangeAndIsReset) {
  TIKBitmap g = test::MakeGrey(6, 1, [](int x, int) { return static_cast<uint8_t>(x * 50); }); // 0..250
  g.SetBlackValue(50);
  g.SetWhiteValue(150);
  g.SetPixelFormat(ik24RGB);
  // Sample 100 gives (100 - 50) / 100 * 255 = 127.5, truncated to 127; samples at or past 150
  // clamp to 255.
  const int expected[6] = {0, 0, 127, 255, 255, 255}; // Trunc((clamp(s) - 50) / 100 * 255)
  for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel24(g, x, 0).g, expected[x]) << x;
  // The conversion clears both stretch values, so a later conversion does not stretch again.
  EXPECT_EQ(g.BlackValue(), 0);
  EXPECT_EQ(g.WhiteValue(), 0);
}

TEST(Conversion, SixteenBitGreyToColourTakesTheHighByteOrTheStretch) {
  const uint16_t words[6] = {0x0000, 0x00FF, 0x0100, 0x7FFF, 0xFF00, 0xFFFF};
  auto make = [](const uint16_t (&w)[6]) {
    TIKBitmap g(6, 1, ik16g);
    std::memcpy(g.Scanline(0), w, sizeof w);
    return g;
  };
  TIKBitmap plain = make(words);
  plain.SetPixelFormat(ik24RGB);
  // Without a stretch only the high byte counts: 0x00FF gives 0, 0x0100 gives 1, 0x7FFF gives 127.
  const int high[6] = {0, 0, 1, 127, 255, 255};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel24(plain, x, 0), Rgb(high[x], high[x], high[x])) << x;

  // The stretch works on the whole word: Trunc((clamp(s, 1000, 61000) - 1000) / 60000 * 255).
  const uint16_t samples[6] = {0, 1000, 31000, 60999, 61000, 65535};
  TIKBitmap stretched = make(samples);
  stretched.SetBlackValue(1000);
  stretched.SetWhiteValue(61000);
  stretched.SetPixelFormat(ik24RGB);
  // 31000 gives 30000 / 60000 * 255 = 127.5, so 127; 60999 gives 254.99, so 254.
  const int expected[6] = {0, 0, 127, 254, 255, 255};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel24(stretched, x, 0), Rgb(expected[x], expected[x], expected[x])) << x;
  EXPECT_EQ(stretched.BlackValue(), 0);
  EXPECT_EQ(stretched.WhiteValue(), 0);
}

TEST(Conversion, PaletteToGreyWeighsThePaletteColours) {
  // Indices 0..3 whose colours' grey levels are far from the indices themselves.
  const TRGB colours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(10, 20, 30)};
  TIKBitmap p(4, 1, ik8p);
  for (int i = 0; i < 4; ++i) {
    p.SetPaletteEntry(i, colours[i]);
    p.Scanline(0)[i] = static_cast<uint8_t>(i);
  }
  p.SetPixelFormat(ik8g);
  // The grey of index 2 must be 20, blue's weight, not anything derived from the index 2.
  const int grey[4] = {53, 181, 20, (21 * 10 + 71 * 20 + 8 * 30) / 100};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(test::Pixel8(p, x, 0), grey[x]) << x;
}

// Each case is set through the public setters with no check first, so NaN, infinities and huge or
// reversed bounds reach the conversion as they are.
TEST(Conversion, GreyStretchSurvivesValuesFromAnyStream) {
  const struct {
    double black, white;
    int expected[3]; // samples 0, 125, 250
  } cases[] = {
      {std::nan(""), 200, {0, 125, 250}},  // not a number: no stretch
      {0, std::numeric_limits<double>::infinity(), {0, 125, 250}},
      {-2e9, 2e9, {127, 127, 127}},          // far beyond any sample: all mid-grey
      {2e9, -2e9, {255, 255, 255}},          // reversed: every sample clamps to the white end
  };
  for (const auto& c : cases) {
    TIKBitmap g = test::MakeGrey(3, 1, [](int x, int) { return static_cast<uint8_t>(x * 125); });
    g.SetBlackValue(c.black);
    g.SetWhiteValue(c.white);
    g.SetPixelFormat(ik24RGB);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel24(g, x, 0).g, c.expected[x]) << c.black << " " << c.white << " " << x;
  }
}

TEST(Conversion, ColourToPaletteKeepsTheSize) {
  TIKBitmap b = test::MakeNoise(40, 30, ik24RGB, 11);
  b.SetPixelFormat(ik8p);
  ASSERT_EQ(b.PixelFormat(), ik8p);
  // A noisy colour picture fills all 256 palette entries.
  EXPECT_EQ(b.PaletteLength(), 256);
  // x * 16 + y covers each level 0..255 once, so going through the palette and back to grey must
  // lose nothing.
  TIKBitmap grey = test::MakeGrey(16, 16, [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); });
  const TIKBitmap expected(grey);
  grey.SetPixelFormat(ik8p);
  grey.SetPixelFormat(ik8g);
  EXPECT_EQ(test::DiffPixels(grey, expected), "");
}

TEST(Conversion, ThreadsDoNotChangeTheResult) {
  // The odd size keeps row counts from dividing evenly among four threads, and the result must
  // match one thread exactly.
  TIKBitmap src = test::MakeNoise(301, 203, ik24RGB, 8);
  TIKBitmap one(src), many(src);
  {
    test::ScopedThreads t(1);
    one.SetPixelFormat(ik1g);
  }
  {
    test::ScopedThreads t(4);
    many.SetPixelFormat(ik1g);
  }
  EXPECT_EQ(test::DiffPixels(one, many), "");
}

} // namespace
} // namespace ink
