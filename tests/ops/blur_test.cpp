/*
 * Checks the blur operation and the line convolution routines behind it. MakeBlurKernel is checked
 * against fixed 16.16 fixed-point weights and for symmetry, near-unit sum and trimming. OracleBlur
 * then blurs in plain integer arithmetic, rows first and then columns, and folds taps that fall
 * off the edge onto the border pixel. The operation, run through RunOperation, must match
 * OracleBlur byte for byte on any thread count, every forced SIMD target and file-located bitmaps.
 * Further tests cover uniform images, borders, radii that change nothing, format conversion and
 * the order of progress reports. The last test checks ConvolveLine and ConvolveRowGroup on each
 * target against exact integer sums.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ops/Blur.h"
#include "ops/BlurLines.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

using test::RunOperation;

// ---------------------------------------------------------------------------------------
// Kernel

TEST(BlurKernel, PublishedWeightsAndHalfWidths) {
  // Weights are in units of 1/65536; w(0) is the centre tap.
  const struct {
    double radius;
    int halfWidth;
    int32_t w[4]; // w(0) .. w(3)
  } cases[] = {
      {1, 4, {26145, 15858, 3538, 290}},
      {2, 9, {13073, 11536, 7929, 4244}},
      {5, 21, {5229, 5125, 4827, 4368}},
      {10, 41, {2615, 2601, 2563, 2499}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const TBlurKernel k = MakeBlurKernel(c.radius);
    EXPECT_EQ(k.HalfWidth, c.halfWidth);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.Weight(i), c.w[i]) << i;
  }
}

TEST(BlurKernel, TinyRadiiGiveThreeTaps) {
  const struct {
    double radius;
    int32_t side, centre;
  } cases[] = {{0.1, 0, 65536}, {0.2, 0, 65536}, {0.3, 251, 65033}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const TBlurKernel k = MakeBlurKernel(c.radius);
    EXPECT_EQ(k.HalfWidth, 1);
    EXPECT_EQ(k.Weight(-1), c.side);
    EXPECT_EQ(k.Weight(0), c.centre);
    EXPECT_EQ(k.Weight(1), c.side);
  }
}

// Over a wide range of radii: symmetric weights, a sum within 100 of 65536 (the bound the
// fixed-point arithmetic relies on), and the half-width at the last non-zero weight.
TEST(BlurKernel, SymmetricNearUnitSumAndTrimmed) {
  // The list runs from tiny radii to 1e9, so the cap of 100 on HalfWidth is checked at extreme
  // input.
  const double radii[] = {0.25, 0.5, 0.7, 1, 1.5, 2, 3, 4, 5, 7.5, 10, 20, 33.3, 50, 100, 1e3, 1e9};
  for (double r : radii) {
    SCOPED_TRACE(r);
    const TBlurKernel k = MakeBlurKernel(r);
    int64_t sum = 0;
    for (int i = -100; i <= 100; ++i) {
      EXPECT_EQ(k.Weight(i), k.Weight(-i));
      EXPECT_GE(k.Weight(i), 0);
      sum += k.Weight(i);
    }
    // A sum within 100 of 65536 keeps a uniform 255 row at 255: (65636*255 + 32768) >> 16 is 255,
    // and 100*255 = 25500 stays below the 32768 used for rounding.
    EXPECT_LE(std::llabs(sum - 65536), 100);
    ASSERT_GE(k.HalfWidth, 1);
    ASSERT_LE(k.HalfWidth, 100);
    if (k.HalfWidth > 1) {
      EXPECT_NE(k.Weight(k.HalfWidth), 0);
    }
    if (k.HalfWidth < 100) {
      // Trimming means no non-zero weight lies beyond HalfWidth.
      EXPECT_EQ(k.Weight(k.HalfWidth + 1), 0);
    }
  }
}

TEST(BlurKernel, NonPositiveRadiusIsTheIdentity) {
  // NaN takes the same path as zero and negative radii.
  for (double r : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const TBlurKernel k = MakeBlurKernel(r);
    EXPECT_EQ(k.HalfWidth, 1);
    EXPECT_EQ(k.Weight(0), 65536);
    EXPECT_EQ(k.Weight(1), 0);
  }
}

// ---------------------------------------------------------------------------------------
// Oracle: the plain algorithm, one line at a time, integer arithmetic, the edge weights
// summed onto the border pixels.

std::vector<uint8_t> OracleLine(const std::vector<uint8_t>& p, const TBlurKernel& k) {
  // Blurs one line with clamp-to-edge handling: weights of taps before 0 or after n-1 are
  // collected and applied to p[0] or p[n-1]. This holds even when the kernel is wider than the
  // whole line.
  const int n = static_cast<int>(p.size()), R = k.HalfWidth;
  std::vector<uint8_t> out(p.size());
  for (int x = 0; x < n; ++x) {
    // Starting at 32768, half of 65536, makes the final >> 16 round to nearest instead of
    // truncating.
    int64_t acc = 32768, left = 0, right = 0;
    for (int j = -R; j <= R; ++j) {
      if (x + j < 0)
        left += k.Weight(j);
      else if (x + j > n - 1)
        right += k.Weight(j);
      else
        acc += int64_t{k.Weight(j)} * p[static_cast<size_t>(x + j)];
    }
    acc += left * p[0] + right * p[static_cast<size_t>(n - 1)];
    // acc is never negative, since every weight is at least 0. With the sum bound above, the
    // result stays at or below 255, so the byte cast does not wrap.
    out[static_cast<size_t>(x)] = static_cast<uint8_t>(static_cast<uint64_t>(acc) >> 16);
  }
  return out;
}

// Works on a copy. Only ik24RGB (3 interleaved channels) and single-byte formats are handled.
TIKBitmap OracleBlur(const TIKBitmap& src, double radius) {
  TIKBitmap b(src);
  const TBlurKernel k = MakeBlurKernel(radius);
  const int w = b.Width(), h = b.Height(), ch = b.PixelFormat() == ik24RGB ? 3 : 1;
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < ch; ++c) {
      std::vector<uint8_t> line(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = b.Scanline(y)[x * ch + c];
      line = OracleLine(line, k);
      for (int x = 0; x < w; ++x) b.Scanline(y)[x * ch + c] = line[static_cast<size_t>(x)];
    }
  // Columns read the bytes already rounded by the row pass, matching a two-pass blur with an 8-bit
  // intermediate.
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < ch; ++c) {
      std::vector<uint8_t> line(static_cast<size_t>(h));
      for (int y = 0; y < h; ++y) line[static_cast<size_t>(y)] = b.Scanline(y)[x * ch + c];
      line = OracleLine(line, k);
      for (int y = 0; y < h; ++y) b.Scanline(y)[x * ch + c] = line[static_cast<size_t>(y)];
    }
  return b;
}

void RunBlur(TIKBitmap& b, double radius) {
  RunOperation(b, [&](TImageProc& p) { p.Blur(radius); });
}

struct OracleCase {
  int w, h;
  TIKPixelFormat format;
  double radius;
};

class BlurMatchesOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(BlurMatchesOracle, InMemoryOnFileAndOnAnyNumberOfThreads) {
  const OracleCase c = GetParam();
  // The seed is derived from the size, so each case gets different but repeatable noise.
  const TIKBitmap src = test::MakeNoise(c.w, c.h, c.format, static_cast<uint32_t>(c.w * 31 + c.h));
  const TIKBitmap expected = OracleBlur(src, c.radius);
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    test::ScopedThreads t(threads);
    TIKBitmap b(src);
    RunBlur(b, c.radius);
    EXPECT_EQ(test::DiffPixels(b, expected), "");
  }
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    TIKBitmap b(src);
    RunBlur(b, c.radius);
    EXPECT_EQ(test::DiffPixels(b, expected), "");
  }
  // A minimum file size of 0 makes the next copy file-located; the ASSERT confirms this before
  // blurring.
  test::ScopedMinFileSize onFile(0);
  TIKBitmap f(src);
  ASSERT_EQ(f.Location(), ikFile);
  RunBlur(f, c.radius);
  EXPECT_EQ(test::DiffPixels(f, expected), "") << "file-located";
}

// The cases include single rows and columns, 1x1, and kernels much wider than the image (radius 50
// on 3x2), where the folded edge weights carry most of the sum.
INSTANTIATE_TEST_SUITE_P(Cases, BlurMatchesOracle,
                         ::testing::Values(OracleCase{37, 29, ik24RGB, 1}, OracleCase{64, 80, ik24RGB, 2},
                                           OracleCase{23, 41, ik8g, 2.5}, OracleCase{50, 33, ik24RGB, 0.3},
                                           OracleCase{30, 70, ik8g, 10}, // kernel wider than the rows
                                           OracleCase{1, 40, ik24RGB, 3}, OracleCase{40, 1, ik24RGB, 3},
                                           OracleCase{1, 1, ik8g, 5}, OracleCase{3, 2, ik24RGB, 50},
                                           OracleCase{130, 9, ik24RGB, 4.5}, OracleCase{211, 13, ik8g, 1.5}));

TEST(Blur, UniformImageStaysUniform) {
  // A uniform image can only stay uniform because the weights sum close enough to 65536 that
  // rounding returns v; see the bound in SymmetricNearUnitSumAndTrimmed.
  for (double r : {0.3, 1.0, 2.0, 5.0, 10.0, 37.0}) {
    for (uint8_t v : {0, 1, 127, 254, 255}) {
      SCOPED_TRACE(std::to_string(r) + " value " + std::to_string(v));
      TIKBitmap b = test::MakeRGB(45, 31, [&](int, int) { return TRGB{v, v, v}; });
      const TIKBitmap before(b);
      RunBlur(b, r);
      EXPECT_EQ(test::DiffPixels(b, before), "");
    }
  }
}

// Outside taps take the border pixel: a picture whose border columns differ from the rest
// keeps the border colour's share and does not darken; a one-pixel-wide picture is left to
// the vertical pass alone.
TEST(Blur, BordersRepeatTheEdgePixel) {
  // With radius 2 the kernel has a half-width of 9. Column 0 then sees only columns 0..9, which
  // are 200, plus the folded left taps, so it stays 200. Column 19 likewise stays 100.
  TIKBitmap b = test::MakeGrey(20, 6, [](int x, int) { return static_cast<uint8_t>(x < 10 ? 200 : 100); });
  RunBlur(b, 2);
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(test::Pixel8(b, 0, y), 200);
    EXPECT_EQ(test::Pixel8(b, 19, y), 100);
  }
  TIKBitmap column = test::MakeGrey(1, 9, [](int, int y) { return static_cast<uint8_t>(y == 4 ? 255 : 0); });
  TIKBitmap rowOnly = test::MakeGrey(9, 1, [](int x, int) { return static_cast<uint8_t>(x == 4 ? 255 : 0); });
  // The 9-pixel lines hold the radius-1 kernel, whose half-width is 4, with the spike at the
  // centre. The folded edge taps fall on zeros and add nothing.
  RunBlur(column, 1);
  RunBlur(rowOnly, 1);
  // Both directions use the same kernel: the spike spreads as w(k) / 65536 * 255.
  for (int i = 0; i < 9; ++i) {
    const int expected = static_cast<int>((32768 + int64_t{MakeBlurKernel(1).Weight(i - 4)} * 255) >> 16);
    EXPECT_EQ(test::Pixel8(column, 0, i), expected) << i;
    EXPECT_EQ(test::Pixel8(rowOnly, i, 0), expected) << i;
  }
}

TEST(Blur, RadiiThatChangeNothing) {
  for (double r : {0.0, -3.0, 0.2, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(r);
    TIKBitmap b = test::MakeNoise(17, 13, ik24RGB, 4);
    const TIKBitmap before(b);
    // Radius 0.2 is included because its side weights round to 0 (see TinyRadiiGiveThreeTaps).
    const auto ev = RunOperation(b, [&](TImageProc& p) { p.Blur(r); });
    EXPECT_EQ(test::DiffPixels(b, before), "");
    // Even when nothing changes, the finished event is reported exactly once.
    EXPECT_EQ(ev.finished, 1);
  }
}

// ik1g becomes ik8g, while ik8p and ik48RGB become ik24RGB; ik8g and ik24RGB are kept as they are.
TEST(Blur, FormatsOutsideTheAcceptedSetAreConverted) {
  const struct {
    TIKPixelFormat from, to;
  } cases[] = {{ik1g, ik8g}, {ik8p, ik24RGB}, {ik48RGB, ik24RGB}, {ik8g, ik8g}, {ik24RGB, ik24RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.from));
    TIKBitmap b = test::MakeNoise(12, 10, c.from, 2);
    RunBlur(b, 1);
    EXPECT_EQ(b.PixelFormat(), c.to);
  }
}

TEST(Blur, ProgressRowsThenColumnsThenHundred) {
  // One thread makes the order of reports deterministic.
  test::ScopedThreads one(1);
  const int w = 21, h = 14;
  TIKBitmap b = test::MakeNoise(w, h, ik24RGB, 9);
  const std::vector<int> reports = RunOperation(b, [](TImageProc& p) { p.Blur(2); }).progress;
  std::vector<int> expected;
  // Reports count done lines out of w + h, truncated. With 21x14 the factor is 100/35, so row 1
  // reports 2 and column 0 reports trunc(14 * 2.857) = 40.
  const double factor = 100.0 / (w + h);
  for (int row = 0; row < h; ++row) expected.push_back(static_cast<int>(row * factor));
  for (int col = 0; col < w; ++col) expected.push_back(static_cast<int>((h + col) * factor));
  expected.push_back(100);
  EXPECT_EQ(reports, expected);
}

TEST(Blur, ProgressIsMonotonicOnSeveralThreads) {
  test::ScopedThreads two(2);
  TIKBitmap b = test::MakeNoise(300, 200, ik24RGB, 9);
  const std::vector<int> reports = RunOperation(b, [](TImageProc& p) { p.Blur(2); }).progress;
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
  // The report before the final 100 is the last column: (200 + 299) * 0.2 = 99.8, truncated to 99.
  EXPECT_EQ(reports[reports.size() - 2], static_cast<int>((200 + 299) * (100.0 / 500)));
}


// The convolution loops on every target against the integer sum, on lines of every length
// up to a few vectors (whole blocks, single vectors and the scalar tail), with the widest
// sums the weights allow.
TEST(BlurLines, EveryTargetGivesTheIntegerSums) {
  std::mt19937 random(7);
  for (const double radius : {0.3, 1.0, 2.0, 6.0}) {
    const TBlurKernel k = MakeBlurKernel(radius);
    const int R = k.HalfWidth, maxLen = 150;
    // w holds the one-sided weights w(0)..w(R). full holds all 2R+1 weights, with kBlurRowGroup-1
    // zeros on each side as the vector starts zeroed.
    std::vector<float> w(static_cast<size_t>(R) + 1), full(static_cast<size_t>(2 * R + 1 + 2 * (kBlurRowGroup - 1)));
    for (int j = 0; j <= R; ++j) w[static_cast<size_t>(j)] = static_cast<float>(k.Weight(j));
    for (int j = -R; j <= R; ++j) full[static_cast<size_t>(kBlurRowGroup - 1 + R + j)] = static_cast<float>(k.Weight(j));
    for (const bool white : {false, true}) {
      // Rows of samples, stride apart: 2R + kBlurRowGroup of them for the row group.
      const int rows = 2 * R + kBlurRowGroup;
      // Rows are spaced stride samples apart in one flat buffer, so a vertical tap is a step of
      // stride.
      const ptrdiff_t stride = maxLen + 3;
      std::vector<uint8_t> bytes(static_cast<size_t>(rows * stride));
      // All-white input gives the largest sums the weights allow. Random input checks per-tap
      // placement.
      for (uint8_t& v : bytes) v = white ? 255 : static_cast<uint8_t>(random());
      std::vector<float> samples(bytes.size());
      auto expected = [&](int row, int i) {
        int64_t acc = 32768;
        for (int j = -R; j <= R; ++j) acc += int64_t{k.Weight(j)} * bytes[static_cast<size_t>((row + j) * stride + i)];
        return static_cast<uint8_t>(acc >> 16);
      };
      for (const int64_t target : test::EveryTarget()) {
        SCOPED_TRACE(std::string(hwy::TargetName(target)) + " radius " + std::to_string(radius));
        test::TForcedTarget forced(target);
        // The float samples must equal the bytes exactly; otherwise the integer comparison below
        // could not hold.
        BytesToFloats(bytes.data(), samples.data(), static_cast<int>(bytes.size()));
        for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(samples[i], bytes[i]) << i;
        for (int len = 0; len <= maxLen; ++len) {
          SCOPED_TRACE(len);
          // Along a row (stride 1, the line starting R samples in) and down the rows.
          std::vector<uint8_t> out(static_cast<size_t>(len) + 1, 0xAB);
          // Second argument is the tap spacing: 1 here for taps along row R starting at column R.
          // Outputs advance one sample each.
          ConvolveLine(samples.data() + R * stride + R, 1, w.data(), R, len, out.data());
          for (int i = 0; i < len; ++i) {
            int64_t acc = 32768;
            for (int j = -R; j <= R; ++j) acc += int64_t{k.Weight(j)} * bytes[static_cast<size_t>(R * stride + R + i + j)];
            ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<uint8_t>(acc >> 16)) << "along, " << i;
          }
          // The 0xAB sentinel after len must be untouched, so no target writes past the requested
          // length.
          ASSERT_EQ(out[static_cast<size_t>(len)], 0xAB);
          // Tap spacing of stride: output i sums column i over rows 0..2R, centred on row R.
          ConvolveLine(samples.data() + R * stride, stride, w.data(), R, len, out.data());
          for (int i = 0; i < len; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], expected(R, i)) << "down, " << i;
          ASSERT_EQ(out[static_cast<size_t>(len)], 0xAB);
          std::vector<std::vector<uint8_t>> group(kBlurRowGroup, std::vector<uint8_t>(static_cast<size_t>(len) + 1, 0xAB));
          uint8_t* outs[kBlurRowGroup];
          for (int o = 0; o < kBlurRowGroup; ++o) outs[o] = group[static_cast<size_t>(o)].data();
          // Each of the kbBlurRowGroup outputs o is centred on sample row R+o, all from one call
          // starting at row 0 with the zero-padded weights.
          ConvolveRowGroup(samples.data(), stride, full.data(), R, len, outs);
          for (int o = 0; o < kBlurRowGroup; ++o) {
            for (int i = 0; i < len; ++i)
              ASSERT_EQ(group[static_cast<size_t>(o)][static_cast<size_t>(i)], expected(R + o, i)) << "group row " << o << ", " << i;
            ASSERT_EQ(group[static_cast<size_t>(o)][static_cast<size_t>(len)], 0xAB);
          }
        }
      }
    }
  }
}

} // namespace
} // namespace ink
