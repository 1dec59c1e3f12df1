// Global threshold (ConvertToBWThreshold) and the way back to 24 bits (ConvertTo24Bit).

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ops/ColourReduction.h"
#include "ops/ImageProc.h"
#include "ops/Threshold.h"
#include "ops/ThresholdBits.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

using test::MakeNoise;
using test::MakeRGB;
using test::PixelBit;
using test::RunOperation;

// Grey level as these tests compute it: red, green and blue weighted 21, 71 and 8 hundredths, then
// truncated. Red 0, green 141, blue 0 gives 10011 / 100 = 100.
int Grey(const TIKBitmap& b, int x, int y) {
  const TRGB c = test::Pixel24(b, x, y);
  return (21 * c.r + 71 * c.g + 8 * c.b) / 100;
}

// A colour (not a grey) whose grey level is exactly g: blue 0, red and green solved for it.
TRGB ColourOfGrey(int g) {
  // Tries green from 255 down. For each it takes the least red that can reach g, the ceiling of
  // (100g - 71 * green) / 21 or 0. It keeps the first pair whose truncated grey is g and whose red
  // differs from green, so the colour is not a grey. For g 100, green 141 with red 0 already
  // qualifies.
  for (int gr = 255; gr >= 0; --gr) {
    const int need = 100 * g - 71 * gr;
    const int r = need <= 0 ? 0 : (need + 20) / 21;
    if (r <= 255 && r != gr && (21 * r + 71 * gr) / 100 == g)
      return TRGB{0, static_cast<uint8_t>(gr), static_cast<uint8_t>(r)};
  }
  // If no pair qualifies, a plain grey of level g is returned instead.
  return TRGB{static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)};
}

TEST(ConvertToBWThreshold, ComparesEachGreyLevelWithTheThreshold) {
  // Every grey level 0..255 once per row, against thresholds at and around the edges.
  const TIKBitmap src = MakeRGB(256, 3, [](int x, int y) {
    const TRGB c = ColourOfGrey(x);
    // Row 0 holds the colour; rows 1 and 2 hold grey x, whose level is x exactly.
    return y == 0 ? c : TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x)};
  });
  // Thresholds at or below 0 must make every pixel white (bit set) and thresholds above 255 every
  // pixel black. 1, 2, 254 and 255 sit at the edges of the range.
  for (int t : {-7, 0, 1, 2, 77, 128, 254, 255, 256, 1000}) {
    SCOPED_TRACE(t);
    TIKBitmap b(src);
    const auto ev = RunOperation(b, [&](TImageProc& p) { p.ConvertToBWThreshold(t); });
    ASSERT_EQ(b.PixelFormat(), ik1g);
    ASSERT_EQ(b.Width(), 256);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_EQ(PixelBit(b, x, y), Grey(src, x, y) >= t) << x << "," << y;
    EXPECT_EQ(ev.finished, 1);
  }
}

TEST(ConvertToBWThreshold, GreyEqualToThresholdIsWhiteAndThresholdZeroIsAllWhite) {
  // With threshold 100, levels 98 and 99 fall below, and 100 itself counts as white.
  TIKBitmap b = MakeRGB(5, 1, [](int x, int) { return ColourOfGrey(98 + x); }); // 98..102
  RunOperation(b, [](TImageProc& p) { p.ConvertToBWThreshold(100); });
  const bool expected[5] = {false, false, true, true, true};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelBit(b, x, 0), expected[x]) << x;

  // Black is grey 0, and at threshold 0 the test 0 >= 0 makes it white.
  TIKBitmap black = MakeRGB(9, 4, [](int, int) { return TRGB{0, 0, 0}; });
  RunOperation(black, [](TImageProc& p) { p.ConvertToBWThreshold(0); });
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_TRUE(PixelBit(black, x, y));
}

TEST(ConvertToBWThreshold, RandomImagesOfOddWidthsMatchTheFormula) {
  // Widths below, at and around multiples of 8 leave partial last bytes.
  for (int w : {1, 7, 8, 9, 31, 33, 100}) {
    SCOPED_TRACE(w);
    const TIKBitmap src = MakeNoise(w, 13, ik24RGB, static_cast<uint32_t>(w));
    TIKBitmap b(src);
    RunOperation(b, [](TImageProc& p) { p.ConvertToBWThreshold(117); });
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(PixelBit(b, x, y), Grey(src, x, y) >= 117);
    // Bits past the width are cleared, so results compare byte for byte.
    if (w % 8) {
      const uint8_t last = b.Scanline(0)[(w - 1) / 8];
      // Bits run most significant first, so a row's last w % 8 pixels use the top bits and 0xFF >>
      // (w % 8) masks the rest. Width 9 leaves one pixel in the second byte, with mask 0x7F.
      EXPECT_EQ(last & (0xFF >> (w % 8)), 0);
    }
  }
}

TEST(ConvertToBWThreshold, ProgressPerRowThenFinish) {
  // One thread, so progress arrives in row order.
  test::ScopedThreads one(1);
  const int h = 7;
  TIKBitmap b = MakeNoise(10, h, ik24RGB, 3);
  const auto ev = RunOperation(b, [](TImageProc& p) { p.ConvertToBWThreshold(100); });
  std::vector<int> expected;
  // For 7 rows, 100 / 7.5 * (row + 1) truncated gives 13, 26, 40, 53, 66, 80, 93, then 100.
  for (int row = 0; row < h; ++row) expected.push_back(static_cast<int>(100.0 / (h + 0.5) * (row + 1)));
  expected.push_back(100);
  EXPECT_EQ(ev.progress, expected);
  EXPECT_EQ(ev.finished, 1);
}

TEST(ConvertToBWThreshold, OneBitImageComesBackUnchanged) {
  // A picture already at one bit per pixel must come out the same for any threshold.
  const TIKBitmap bits = test::MakeBits(21, 6, [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; });
  for (int t : {1, 128, 255}) {
    SCOPED_TRACE(t);
    TIKBitmap b(bits);
    RunOperation(b, [&](TImageProc& p) { p.ConvertToBWThreshold(t); });
    EXPECT_EQ(test::DiffPixels(b, bits), "");
  }
}

TEST(ConvertToBWThreshold, AutomaticMeanColourLevelBinarisesLikeTheBufferConversion) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const TIKBitmap src = MakeRGB(37, 11, [&](int x, int y) {
      return TRGB{static_cast<uint8_t>(x * 5 + seed), static_cast<uint8_t>(y * 20 + x), static_cast<uint8_t>(x * y * seed)};
    });
    TIKBitmap viaThreshold(src);
    // The automatic mean-colour level must give the same bits as converting the buffer with
    // SetPixelFormat(ik1g).
    RunOperation(viaThreshold, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdMeanColour); });
    TIKBitmap viaConversion(src);
    viaConversion.SetPixelFormat(ik1g);
    EXPECT_EQ(test::DiffPixels(viaThreshold, viaConversion), "");
  }
}

// Otsu by its definition: the first level maximising w0 w1 (mu0 - mu1)^2.
int OtsuOracle(const TGreyHistogram& hist) {
  // total is the pixel count; sum weights each level by its count.
  double total = 0, sum = 0;
  for (int v = 0; v < 256; ++v) {
    total += static_cast<double>(hist[v]);
    sum += static_cast<double>(hist[v]) * v;
  }
  double best = -1;
  int bestT = -1;
  // Class 0 holds levels below t and class 1 the rest, so t runs 1..255. The class sums are
  // rebuilt for each t, which costs at most 256 * 256 steps.
  for (int t = 1; t < 256; ++t) {
    double n0 = 0, s0 = 0;
    for (int v = 0; v < t; ++v) {
      n0 += static_cast<double>(hist[v]);
      s0 += static_cast<double>(hist[v]) * v;
    }
    const double n1 = total - n0;
    // Splits that leave a class empty are skipped. If every split is skipped, bestT stays -1.
    if (n0 == 0 || n1 == 0) continue;
    const double m0 = s0 / n0, m1 = (sum - s0) / n1;
    // The between-class variance, with class weights as fractions of the total.
    const double var = n0 / total * n1 / total * (m0 - m1) * (m0 - m1);
    // A gain must exceed a relative 1e-12, so equal variances that differ only by rounding keep
    // the first, lowest level.
    if (var > best * (1 + 1e-12)) {
      best = var;
      bestT = t;
    }
  }
  return bestT;
}

TEST(ConvertToBWThreshold, AutomaticOtsuLevel) {
  // Two clusters: the split lands between them.
  TIKBitmap twoLevels = MakeRGB(20, 10, [](int x, int) { return x < 6 ? TRGB{50, 50, 50} : TRGB{200, 200, 200}; });
  // Any level in 51..200 separates 50 from 200 equally well, so only that range is checked.
  const int t = OtsuThreshold(GreyHistogram(twoLevels));
  EXPECT_GT(t, 50);
  EXPECT_LE(t, 200);
  RunOperation(twoLevels, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdOtsu); });
  // Columns under 6 (grey 50) become black and the rest white.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(PixelBit(twoLevels, x, 4), x >= 6);

  // Against the definition on a few histograms.
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    const TIKBitmap noise = MakeNoise(23, 17, ik24RGB, seed);
    const TGreyHistogram hist = GreyHistogram(noise);
    // Noise histograms must match the oracle's first maximum exactly.
    EXPECT_EQ(OtsuThreshold(hist), OtsuOracle(hist));
  }

  // A flat picture has no split and becomes white.
  TIKBitmap flat = MakeRGB(4, 4, [](int, int) { return TRGB{9, 9, 9}; });
  RunOperation(flat, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdOtsu); });
  // A single level cannot be split, so the picture comes out white.
  EXPECT_TRUE(PixelBit(flat, 2, 2));
  TGreyHistogram empty{};
  // An all-zero histogram yields level 0.
  EXPECT_EQ(OtsuThreshold(empty), 0);
}

TEST(ConvertToBWThreshold, KeepsTheAlphaChannelAndBufferSettings) {
  TIKBitmap b = MakeNoise(12, 5, ik24RGB, 8);
  TIKBitmap* alpha = b.AlphaChannel();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) alpha->Scanline(y)[x] = static_cast<uint8_t>(x * 20 + y);
  // Non-default buffer settings, which the conversion must carry over.
  b.SetMinFileSize(123456789);
  b.SetDefaultDitherMethod(ikOrdered);
  RunOperation(b, [](TImageProc& p) { p.ConvertToBWThreshold(100); });
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->Width(), 12);
  EXPECT_EQ(test::Pixel8(*b.AlphaChannel(), 7, 3), 7 * 20 + 3);
  EXPECT_TRUE(b.AlphaChannel()->IsAlpha());
  EXPECT_EQ(b.MinFileSize(), 123456789);
  EXPECT_EQ(b.DefaultDitherMethod(), ikOrdered);
}

TEST(ConvertToBWThreshold, SameBitsForAnyThreadCountAndForFileRows) {
  // Otsu on 301 x 203 noise must give the same bits with one thread, four threads and rows kept in
  // a file, so the histogram must come out the same each way.
  const TIKBitmap src = MakeNoise(301, 203, ik24RGB, 42);
  TIKBitmap one(src);
  {
    test::ScopedThreads t(1);
    RunOperation(one, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdOtsu); });
  }
  TIKBitmap many(src);
  {
    test::ScopedThreads t(4);
    RunOperation(many, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdOtsu); });
  }
  EXPECT_EQ(test::DiffPixels(one, many), "");
  test::ScopedMinFileSize toFile(0);
  TIKBitmap paged(src);
  ASSERT_EQ(paged.Location(), ikFile);
  RunOperation(paged, [](TImageProc& p) { p.ConvertToBWThreshold(kAutoThresholdOtsu); });
  EXPECT_EQ(test::DiffPixels(one, paged), "");
}

// ---------------------------------------------------------------------------------------

TEST(ConvertTo24Bit, LeavesOtherFormatsAloneWithoutEvents) {
  // Formats other than one bit pass through unchanged, with no progress or finish event.
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik8p}) {
    SCOPED_TRACE(PixelFormatName(f));
    const TIKBitmap src = MakeNoise(9, 4, f, 5);
    TIKBitmap b(src);
    const auto ev = RunOperation(b, [](TImageProc& p) { p.ConvertTo24Bit(); });
    EXPECT_TRUE(ev.None());
    EXPECT_EQ(test::DiffPixels(b, src), "");
  }
}

TEST(ConvertTo24Bit, ExpandsBitsToBlackAndWhite) {
  // Widths around byte boundaries, so partial last bytes get expanded too.
  for (int w : {1, 5, 8, 9, 16, 23, 64, 65}) {
    SCOPED_TRACE(w);
    const TIKBitmap bits = MakeNoise(w, 6, ik1g, static_cast<uint32_t>(w));
    TIKBitmap b(bits);
    test::ScopedThreads one(1);
    const auto ev = RunOperation(b, [](TImageProc& p) { p.ConvertTo24Bit(); });
    ASSERT_EQ(b.PixelFormat(), ik24RGB);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = PixelBit(bits, x, y) ? 255 : 0;
        ASSERT_EQ(test::Pixel24(b, x, y), (TRGB{v, v, v})) << x << "," << y;
      }
    std::vector<int> expected;
    // For 6 rows the reports are 15, 30, 46, 61, 76, 92, then 100.
    for (int row = 0; row < 6; ++row) expected.push_back(static_cast<int>(100.0 / 6.5 * (row + 1)));
    expected.push_back(100);
    EXPECT_EQ(ev.progress, expected);
    EXPECT_EQ(ev.finished, 1);
  }
}

TEST(ConvertTo24Bit, TableMapsEachByteMostSignificantBitFirst) {
  // The table has one entry per byte value, holding 24 bytes: eight 3-byte pixels.
  const auto& t = BitExpansionTable();
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(t[v][3 * k + c], ((v << k) & 0x80) ? 255 : 0);
}

TEST(ConvertTo24Bit, ThresholdResultRoundTripsAndIsThreadAndFileIndependent) {
  const TIKBitmap src = MakeNoise(211, 150, ik24RGB, 77);
  TIKBitmap one(src);
  {
    test::ScopedThreads t(1);
    RunOperation(one, [](TImageProc& p) {
      p.ConvertToBWThreshold(128);
      p.ConvertTo24Bit();
    });
  }
  // Thresholding and widening again must give white for grey >= 128 and black otherwise.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 211; ++x) {
      const uint8_t v = Grey(src, x, y) >= 128 ? 255 : 0;
      ASSERT_EQ(test::Pixel24(one, x, y), (TRGB{v, v, v}));
    }
  TIKBitmap many(src);
  {
    test::ScopedThreads t(3);
    RunOperation(many, [](TImageProc& p) {
      p.ConvertToBWThreshold(128);
      p.ConvertTo24Bit();
    });
  }
  EXPECT_EQ(test::DiffPixels(one, many), "");
  test::ScopedMinFileSize toFile(0);
  TIKBitmap paged(src);
  RunOperation(paged, [](TImageProc& p) {
    p.ConvertToBWThreshold(128);
    p.ConvertTo24Bit();
  });
  EXPECT_EQ(test::DiffPixels(one, paged), "");
}


// The threshold bytes on every target against the plain comparison, for rows of every
// length up to a few vectors and limits from the least to the greatest, including sums
// equal to the limit.
TEST(ThresholdBytes, EveryTargetSetsThePlainBits) {
  // A fixed seed keeps the random rows the same on every run.
  std::mt19937 random(13);
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    // Rows of 0 to 40 output bytes, that is 0 to 320 pixels, including the empty row.
    for (size_t bytes = 0; bytes <= 40; ++bytes)
      for (const int limit : {1, 100, 2550, 12800, 12801, 25499, 25500}) {
        // Each pixel takes 3 bytes, and each output byte holds 8 pixels.
        std::vector<uint8_t> row(24 * bytes);
        for (uint8_t& v : row) v = static_cast<uint8_t>(random());
        // Some pixels grey at exactly limit / 100 when that is a whole level.
        for (size_t x = 0; x < 8 * bytes; x += 5)
          if (limit % 100 == 0) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(limit / 100);
        // One sentinel byte, 0xAB, past the last output byte catches any write beyond `bytes`.
        std::vector<uint8_t> d(bytes + 1, 0xAB);
        ThresholdBytes(row.data(), bytes, limit, d.data());
        for (size_t x = 0; x < 8 * bytes; ++x) {
          const uint8_t* p = row.data() + 3 * x;
          // p[0] is blue and p[2] red, the TRGB order.
          const int sum = 21 * p[2] + 71 * p[1] + 8 * p[0];
          // Pixel x is bit 7 - x % 8 of byte x / 8.
          ASSERT_EQ((d[x / 8] >> (7 - x % 8)) & 1, sum >= limit ? 1 : 0) << bytes << " " << limit << " " << x;
        }
        ASSERT_EQ(d[bytes], 0xAB);
      }
  }
}

} // namespace
} // namespace ink
