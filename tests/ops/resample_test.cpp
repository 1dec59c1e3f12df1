// Resample, ResampleTo and ResampleBitmap: target sizes, every path against the formulas,
// the alpha channel, threads, file-located buffers, events and hostile arguments.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "GeometryTestUtil.h"
#include "ResampleOracle.h"
#include "ops/ImageProc.h"
#include "ops/Resample.h"
#include "ops/ResampleFilters.h"
#include "ops/SplitPlanes.h"
#include "support/ForcedTarget.h"

namespace ink::test {
namespace {

// Filters checked against OracleTwoPass, one separable pass per axis; rfFastLinear and rfNone are
// left out because they have their own oracle and test below.
const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite, rfBell,     rfBSpline,
                                          rfLanczos3, rfMitchell, rfNearest, rfLinear};

// Enlarging, reducing, by exactly half, single rows and columns, one axis unchanged; 28 ->
// 18 and 50 -> 14 have column ends like 9 / (18 / 28) that fall just below a whole number.
const int kScalings[][4] = {{10, 7, 23, 15}, {40, 30, 13, 9},  {101, 51, 51, 26}, {1, 5, 4, 9},
                            {9, 1, 1, 3},    {17, 13, 17, 5},  {5, 5, 1, 1},      {64, 3, 7, 40},
                            {3, 2, 200, 1},  {250, 20, 31, 20}, {28, 50, 18, 14}};

// Builds the trace label as the format name followed by, for example, "10x7 -> 23x15", so a
// failure names both the format and the scaling.
std::string Name(TIKPixelFormat f, const int* s) {
  return std::string(PixelFormatName(f)) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]) + " -> " +
         std::to_string(s[2]) + "x" + std::to_string(s[3]);
}

// The output as the oracle sees it: ik1g sources give ik24RGB grey, compared as one channel.
void ExpectChannels(const TIKBitmap& out, const TChannels& expected) {
  // Sizes are checked first so that the loops below index both channel sets only within range.
  ASSERT_EQ(out.Width(), expected.w);
  ASSERT_EQ(out.Height(), expected.h);
  // Loops run over the output's channel count; when the oracle holds one channel (ik1g sources),
  // every output channel is compared with channel 0, so the three grey channels must all equal it.
  const TChannels got = ReadChannels(out);
  for (int y = 0; y < expected.h; ++y)
    for (int x = 0; x < expected.w; ++x)
      for (int ch = 0; ch < got.c; ++ch)
        ASSERT_EQ(got.At(x, y, ch), expected.At(x, y, expected.c == 1 ? 0 : ch))
            << "pixel (" << x << ", " << y << ") channel " << ch;
}

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions only compile in functions
// returning void; a failed call still yields a bitmap, which later checks will reject.
TIKBitmap Scaled(const TIKBitmap& src, int w, int h, TResampleFilter f) {
  TIKBitmap out;
  EXPECT_TRUE(ResampleBitmap(src, out, w, h, f, TProgressRec{}));
  return out;
}

// --- target size

TEST(ResampleTargetSize, FollowsTheRules) {
  // Source size, requested size, keep-aspect flag, expected return value and expected output size.
  struct Case {
    int sw, sh, rw, rh;
    bool keep;
    bool ok;
    int w, h;
  };
  // With keeping on, the longer side takes the request and the other is scaled by the same factor:
  // 400x300 into 62 gives 62 and 62 * 300 / 400 = 46.5.
  const Case cases[] = {
      {400, 300, 62, 62, true, true, 62, 46},    // thumbnail of a wide mask (46.5 rounds to even)
      {300, 400, 62, 62, true, true, 46, 62},    // and of a tall one
      {100, 50, 62, 62, true, true, 62, 31},     //
      {10, 5, 62, 62, true, true, 62, 31},       // small sources are enlarged too
      {124, 1, 62, 62, true, true, 62, 0},       // 0.5 rounds to 0: nothing to draw
      {372, 3, 62, 62, true, true, 62, 0},       // 0.5 again
      {370, 5, 62, 62, true, true, 62, 1},       // 0.837...
      {50, 50, 62, 62, true, true, 62, 62},      // square: by the height
      {400, 300, 0, 62, true, true, 400, 62},    // a side below 1 turns keeping off
      {400, 300, -1, 150, false, true, 200, 150}, // -1: from the other side
      {400, 300, 100, -1, false, true, 100, 75},
      {400, 300, -1, 0, false, true, 400, 300},  // 0 stands for the source side
      {400, 300, 0, 0, false, true, 400, 300},
      {400, 300, -20, 30, false, true, 20, 30},  // other negatives: the absolute value
      {400, 300, -1, 1, false, true, 1, 1},      // 400 / 300 rounds down to 1; at least 1
      {3, 400, -1, 1, false, true, 1, 1},        // 0 becomes 1
      {400, 300, -5, -7, false, false, 0, 0},    // both negative: nothing
      {400, 300, -1, -1, true, false, 0, 0},
      {0, 300, 10, 10, false, false, 0, 0},      // no source
      {1, 3, INT_MAX, -1, false, false, 0, 0},   // not representable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.rw) + "x" +
                 std::to_string(c.rh) + (c.keep ? " keep" : ""));
    // The outputs are seeded with -99 so a call that returns true without writing them fails the
    // checks.
    int w = -99, h = -99;
    ASSERT_EQ(ResampleTargetSize(c.sw, c.sh, c.rw, c.rh, c.keep, w, h), c.ok);
    // After a refusal the output values are unspecified, so they are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// --- paths against the formulas

TEST(ResampleKernel, EveryFilterMatchesTheFormulas) {
  // ik1g is included because the oracle reads a 1-bit source as one grey channel and the kernel
  // path turns it into ik24RGB grey.
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik1g})
    for (const auto& s : kScalings) {
      // A fixed seed keeps the noise, and so any failure, reproducible.
      const TIKBitmap src = MakeNoise(s[0], s[1], f, 17);
      // Read once per source and reused for all eight filters.
      const TChannels channels = ReadChannels(src);
      for (TResampleFilter filter : kKernelFilters) {
        SCOPED_TRACE(Name(f, s) + " filter " + std::to_string(filter));
        const TIKBitmap out = Scaled(src, s[2], s[3], filter);
        // A same-size request is a plain copy that keeps the source format, so the format and
        // oracle checks below would not apply to it.
        if (s[0] == s[2] && s[1] == s[3]) continue;
        // Only ik8g keeps its format; ik24RGB stays as it is and ik1g is widened to ik24RGB.
        ASSERT_EQ(out.PixelFormat(), f == ik8g ? ik8g : ik24RGB);
        ExpectChannels(out, OracleTwoPass(channels, s[2], s[3], filter));
      }
    }
}

// The fast linear path has its own oracle and no filter argument, so only formats and scalings are
// looped over.
TEST(ResampleFastLinear, MatchesTheFormulas) {
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik1g})
    for (const auto& s : kScalings) {
      SCOPED_TRACE(Name(f, s));
      const TIKBitmap src = MakeNoise(s[0], s[1], f, 23);
      const TIKBitmap out = Scaled(src, s[2], s[3], rfFastLinear);
      ASSERT_EQ(out.PixelFormat(), f == ik8g ? ik8g : ik24RGB);
      ExpectChannels(out, OracleFastLinear(ReadChannels(src), s[2], s[3]));
    }
}

// rfNone is checked in every format, palette ones included, since it copies whole pixels and keeps
// the format.
TEST(ResampleNearest, CopiesWholePixelsInEveryFormat) {
  for (TIKPixelFormat f : kAllFormats)
    for (const auto& s : kScalings) {
      if (s[0] == s[2] && s[1] == s[3]) continue;
      SCOPED_TRACE(Name(f, s));
      const TIKBitmap src = MakeNoise(s[0], s[1], f, 29);
      const TIKBitmap out = Scaled(src, s[2], s[3], rfNone);
      ASSERT_EQ(out.PixelFormat(), f);
      ASSERT_EQ(out.Width(), s[2]);
      ASSERT_EQ(out.Height(), s[3]);
      const auto before = AllPixels(src), after = AllPixels(out);
      // Output pixel x shows source column trunc(x * sw / dw): for 10 -> 23, rx is about 0.435 and
      // x = 22 reads column 9, the last one.
      const double rx = double(s[0]) / s[2], ry = double(s[1]) / s[3];
      for (int y = 0; y < s[3]; ++y)
        for (int x = 0; x < s[2]; ++x)
          ASSERT_EQ(after[y][x], before[static_cast<int>(y * ry)][static_cast<int>(x * rx)]) << x << ", " << y;
      // Palette indices are copied unchanged, so all 256 palette entries must come through
      // unchanged as well.
      if (f == ik8p) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(out.PaletteEntry(i), src.PaletteEntry(i));
      }
    }
}

// With exactly double the size, x / 2 maps columns 6 and 7 both to column 3; RawPixel compares raw
// values, so this also covers the bit packing of ik1g.
TEST(ResampleNearest, DoublingRepeatsEveryPixelTwiceInEachDirection) {
  for (TIKPixelFormat f : {ik1g, ik24RGB}) {
    const TIKBitmap src = MakeNoise(7, 5, f, 3);
    const TIKBitmap out = Scaled(src, 14, 10, rfNone);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 14; ++x) ASSERT_EQ(RawPixel(out, x, y), RawPixel(src, x / 2, y / 2));
  }
}

// --- properties named by the behaviour

TEST(ResampleKernel, LanczosKeepsUniformImagesUniform) {
  // The extremes 0 and 255 leave no room for the weights to overshoot, and the third colour checks
  // that the channels are handled apart.
  for (TRGB c : {TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{13, 200, 254}})
    for (const auto& s : kScalings) {
      const TIKBitmap src = MakeRGB(s[0], s[1], [&](int, int) { return c; });
      const TIKBitmap out = Scaled(src, s[2], s[3], rfLanczos3);
      for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) ASSERT_EQ(Pixel24(out, x, y), c);
    }
}

// Lanczos3 reaches 3 source pixels at scale 1; reducing by half stretches the kernel to 3 / 0.5 =
// 6 pixels each side of the centre.
TEST(ResampleKernel, LanczosByHalfReachesSixPixelsEachSide) {
  // 101 -> 51 is a scale of exactly 0.5: output i is centred on source 2 i.
  const auto lists = BuildContributors(101, 51, rfLanczos3);
  // Output 25 is centred on source pixel 50, well inside 0..100, so none of its contributors is
  // clipped at an edge.
  const TContributorList& middle = lists[25];
  // Start values outside any index, so the first contributor sets both bounds.
  int lo = 1000, hi = -1;
  for (const TContributor& c : middle) {
    lo = std::min(lo, c.index);
    hi = std::max(hi, c.index);
  }
  // The loose bounds state the reach; the exact ones below pin down the effect of weight rounding.
  EXPECT_GE(lo, 50 - 6);
  EXPECT_LE(hi, 50 + 6);
  // f(+-5 / 2) * 128 rounds to 3; f(+-3) = 0 drops the pixels 6 away.
  EXPECT_EQ(lo, 45);
  EXPECT_EQ(hi, 55);
}

// Checkerboard of 4 x 3 blocks, so enlarging to 75 x 41 puts many output pixels across edges
// between black and white.
TEST(ResampleKernel, OneBitMaskBecomesGrey24Bit) {
  const TIKBitmap mask = MakeBits(30, 20, [](int x, int y) { return (x / 4 + y / 3) % 2 == 0; });
  const TIKBitmap out = Scaled(mask, 75, 41, rfLanczos3);
  ASSERT_EQ(out.PixelFormat(), ik24RGB);
  // Set once any intermediate grey is seen, which shows the mask was filtered rather than
  // thresholded.
  bool between = false;
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const TRGB p = Pixel24(out, x, y);
      ASSERT_TRUE(p.r == p.g && p.g == p.b);
      between |= p.r > 0 && p.r < 255;
    }
  EXPECT_TRUE(between);
}

TEST(ResampleKernel, ReducingSeveralHundredTimesKeepsBrightness) {
  // With r = 2047 every weight Round(f * 256 / r) is 0; the pixel nearest the centre stands in.
  const TIKBitmap white = MakeGrey(2048, 2, [](int, int) { return 255; });
  // Both outputs must stay at exactly 255; a weight sum of zero would darken them.
  const TIKBitmap out = Scaled(white, 2, 1, rfLanczos3);
  EXPECT_EQ(Pixel8(out, 0, 0), 255);
  EXPECT_EQ(Pixel8(out, 1, 0), 255);
}

// Each of these formats is expected to scale exactly like its own ik24RGB conversion, made here
// with CopyAndConvertFormat.
TEST(Resample, OtherFormatsAreScaledAs24Bit) {
  for (TIKPixelFormat f : {ik8p, ik16g, ik48RGB, ik32RGB}) {
    SCOPED_TRACE(PixelFormatName(f));
    const TIKBitmap src = MakeNoise(20, 10, f, 31);
    TIKBitmap as24(src.Width(), src.Height(), ik24RGB);
    as24.CopyAndConvertFormat(src);
    for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBilinear}) {
      const TIKBitmap out = Scaled(src, 33, 7, filter);
      EXPECT_EQ(out.PixelFormat(), ik24RGB);
      // An empty string from DiffPixels means that no pixel differs.
      EXPECT_EQ(DiffPixels(out, Scaled(as24, 33, 7, filter)), "");
    }
  }
}

// At the source size even a kernel filter returns the ik1g mask and its alpha unchanged, without
// widening the format.
TEST(Resample, SameSizeIsACopy) {
  const TIKBitmap src = NoiseWithAlpha(9, 4, ik1g, 2);
  const TIKBitmap out = Scaled(src, 9, 4, rfLanczos3);
  EXPECT_EQ(out.PixelFormat(), ik1g);
  EXPECT_EQ(DiffPixels(out, src), "");
  EXPECT_EQ(DiffPixels(*out.AlphaChannelIfAny(), *src.AlphaChannelIfAny()), "");
}

// The alpha channel must match scaling the alpha alone with the same filter and size, for every
// kind of path, rfProjectBW included.
TEST(Resample, AlphaIsScaledAlike) {
  for (TResampleFilter filter : {rfNone, rfLanczos3, rfFastLinear, rfTriangle, rfBicubic, rfProjectBW}) {
    SCOPED_TRACE(filter);
    const TIKBitmap src = NoiseWithAlpha(31, 17, ik24RGB, 8);
    const TIKBitmap out = Scaled(src, 12, 40, filter);
    ASSERT_TRUE(out.HasAlphaChannel());
    // Copies the alpha into a bitmap of its own, so it can be scaled as an ordinary image.
    const TIKBitmap alphaAlone(*src.AlphaChannelIfAny());
    EXPECT_EQ(DiffPixels(*out.AlphaChannelIfAny(), Scaled(alphaAlone, 12, 40, filter)), "");
  }
}

// The target starts with its own alpha; scaling a source without alpha must not leave that old
// channel attached.
TEST(Resample, StaleAlphaOfTheTargetIsDropped) {
  TIKBitmap target = NoiseWithAlpha(12, 40, ik24RGB, 1);
  const TIKBitmap src = MakeNoise(31, 17, ik24RGB, 8);
  ASSERT_TRUE(ResampleBitmap(src, target, 12, 40, rfLanczos3, TProgressRec{}));
  EXPECT_FALSE(target.HasAlphaChannel());
}

// 40 -> 10 reduces by 4, so the line at column 13 falls in box 3 (columns 12..15).
TEST(Resample, ProjectFiltersKeepThinLines) {
  // A one-pixel black line on white, and its negative, reduced four times.
  const TIKBitmap blackLine = MakeBits(40, 40, [](int x, int) { return x != 13; });
  const TIKBitmap whiteLine = MakeBits(40, 40, [](int x, int) { return x == 13; });
  // The BW projection keeps the black column and the WB projection the white one, both staying
  // 1-bit.
  const TIKBitmap bw = Scaled(blackLine, 10, 10, rfProjectBW);
  const TIKBitmap wb = Scaled(whiteLine, 10, 10, rfProjectWB);
  ASSERT_EQ(bw.PixelFormat(), ik1g);
  ASSERT_EQ(wb.PixelFormat(), ik1g);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(PixelBit(bw, x, y), x != 3);
      EXPECT_EQ(PixelBit(wb, x, y), x == 3);
    }
  // Colour: the darkest (lightest) value per channel of each 2 x 2 box.
  const TIKBitmap colour = MakeNoise(8, 6, ik24RGB, 4);
  const TIKBitmap darkest = Scaled(colour, 4, 3, rfProjectBW);
  const TIKBitmap lightest = Scaled(colour, 4, 3, rfProjectWB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const TRGB p[4] = {Pixel24(colour, 2 * x, 2 * y), Pixel24(colour, 2 * x + 1, 2 * y),
                         Pixel24(colour, 2 * x, 2 * y + 1), Pixel24(colour, 2 * x + 1, 2 * y + 1)};
      EXPECT_EQ(Pixel24(darkest, x, y).g, std::min({p[0].g, p[1].g, p[2].g, p[3].g}));
      EXPECT_EQ(Pixel24(lightest, x, y).r, std::max({p[0].r, p[1].r, p[2].r, p[3].r}));
    }
}

// Grey ik8g input keeps its format under both interpolating filters.
TEST(Resample, InterpolatingFiltersKeepUniformImagesAndFollowRamps) {
  for (TResampleFilter filter : {rfBilinear, rfBicubic}) {
    SCOPED_TRACE(filter);
    const TIKBitmap flat = MakeGrey(13, 9, [](int, int) { return 77; });
    const TIKBitmap out = Scaled(flat, 40, 5, filter);
    EXPECT_EQ(out.PixelFormat(), ik8g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(Pixel8(out, x, y), 77);
    // A horizontal ramp 0, 10, 20, ... doubled: centres fall at quarter positions.
    const TIKBitmap ramp = MakeGrey(10, 1, [](int x, int) { return static_cast<uint8_t>(10 * x); });
    const TIKBitmap wide = Scaled(ramp, 20, 2, filter);
    // Output x centres on source x / 2 - 0.25: x = 4 reads 1.75, giving 17.5 = 5 * 4 - 2.5;
    // columns near both ends are skipped, where clamping at the edge changes the value.
    for (int x = 2; x < 18; ++x) EXPECT_NEAR(Pixel8(wide, x, 0), 5 * x - 2.5, 1.0) << x;
  }
}

// --- threads and file-located buffers

const TResampleFilter kAllPaths[] = {rfNone, rfLanczos3, rfMitchell, rfFastLinear, rfBilinear, rfBicubic, rfProjectWB};

// From 257 x 181, both an enlargement and a reduction are run; each ScopedThreads lives only
// inside its braces, so the two runs differ only in thread count.
TEST(Resample, ResultDoesNotDependOnThreadCount) {
  for (TIKPixelFormat f : {ik24RGB, ik1g})
    for (TResampleFilter filter : kAllPaths)
      for (const auto& size : {std::pair{517, 389}, std::pair{97, 61}}) {
        SCOPED_TRACE(std::string(PixelFormatName(f)) + " filter " + std::to_string(filter));
        const TIKBitmap src = NoiseWithAlpha(257, 181, f, 6);
        TIKBitmap one, many;
        {
          ScopedThreads threads(1);
          one = Scaled(src, size.first, size.second, filter);
        }
        {
          ScopedThreads threads(5);
          many = Scaled(src, size.first, size.second, filter);
        }
        EXPECT_EQ(DiffPixels(one, many), "");
        EXPECT_EQ(DiffPixels(*one.AlphaChannelIfAny(), *many.AlphaChannelIfAny()), "");
      }
}

// The memory reference is made before ScopedMinFileSize(0) takes effect; afterwards, new buffers
// are placed in files, which the ASSERT on Location confirms.
TEST(Resample, FileLocatedBuffersScaleLikeMemoryOnes) {
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik1g})
    for (TResampleFilter filter : kAllPaths) {
      SCOPED_TRACE(std::string(PixelFormatName(f)) + " filter " + std::to_string(filter));
      const TIKBitmap inMemory = Scaled(NoiseWithAlpha(45, 23, f, 12), 61, 17, filter);
      ScopedMinFileSize files(0);
      const TIKBitmap src = NoiseWithAlpha(45, 23, f, 12);
      ASSERT_EQ(src.Location(), ikFile);
      const TIKBitmap inFile = Scaled(src, 61, 17, filter);
      EXPECT_EQ(inFile.Location(), ikFile);
      EXPECT_EQ(DiffPixels(inFile, inMemory), "");
      EXPECT_EQ(DiffPixels(*inFile.AlphaChannelIfAny(), *inMemory.AlphaChannelIfAny()), "");

      // In place, through the operation.
      TIKBitmap b = NoiseWithAlpha(45, 23, f, 12);
      // Resample through TImageProc replaces b itself and must give the same pixels as
      // ResampleBitmap into a new buffer.
      RunOperation(b, [&](TImageProc& p) { p.Resample(61, 17, filter); });
      EXPECT_EQ(DiffPixels(b, inMemory), "");
    }
}

// --- the operations: frame, events, thumbnails

TEST(ResampleTo, MakesTheMaskThumbnail) {
  // Source size and the expected thumbnail size when fitting into 62 x 62 with the aspect kept.
  struct Case {
    int w, h, tw, th;
  };
  for (const Case& c : {Case{400, 300, 62, 46}, Case{300, 400, 46, 62}, Case{100, 50, 62, 31}}) {
    TIKBitmap mask = MakeNoise(c.w, c.h, ik24RGB, 1);
    const TIKBitmap old(mask);
    // The thumbnail starts as 62 x 62 noise, so the checks show it is resized and overwritten, not
    // blended.
    TIKBitmap thumbnail = MakeNoise(62, 62, ik24RGB, 2);
    const auto log = RunOperation(mask, [&](TImageProc& p) { p.ResampleTo(thumbnail, 62, 62, rfFastLinear, true); });
    EXPECT_EQ(thumbnail.Width(), c.tw);
    EXPECT_EQ(thumbnail.Height(), c.th);
    EXPECT_EQ(DiffPixels(thumbnail, Scaled(old, c.tw, c.th, rfFastLinear)), "");
    // ResampleTo writes only to its target; the mask it runs on must stay untouched.
    EXPECT_EQ(DiffPixels(mask, old), "");
    log.ExpectFinishedOnce();
  }
}

// 124 x 1 fitted into 62 gives a height of 62 / 124 = 0.5, which rounds to 0; the thumbnail ends
// up empty, yet one progress report of 100 and one finish are still raised.
TEST(ResampleTo, ThumbnailOfAVeryWideMaskHasNoRowsAndNothingIsDrawn) {
  TIKBitmap mask = MakeNoise(124, 1, ik24RGB, 1);
  const TIKBitmap old(mask);
  TIKBitmap thumbnail = MakeNoise(62, 62, ik24RGB, 2);
  const auto log = RunOperation(mask, [&](TImageProc& p) { p.ResampleTo(thumbnail, 62, 62, rfFastLinear, true); });
  EXPECT_TRUE(thumbnail.IsEmpty());
  EXPECT_EQ(thumbnail.Height(), 0);
  EXPECT_EQ(DiffPixels(mask, old), "");
  EXPECT_EQ(log.progress, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
}

// The expected image is taken before the call, because the target is the very buffer being read.
TEST(ResampleTo, IntoItsOwnSourceWorks) {
  TIKBitmap b = MakeNoise(20, 10, ik24RGB, 1);
  const TIKBitmap expected = Scaled(b, 7, 9, rfLanczos3);
  RunOperation(b, [&](TImageProc& p) { p.ResampleTo(b, 7, 9, rfLanczos3, false); });
  EXPECT_EQ(DiffPixels(b, expected), "");
}

// Asking for the current size raises no progress and no finish event and changes nothing.
TEST(Resample, ToTheCurrentSizeDoesNothing) {
  TIKBitmap b = MakeNoise(20, 10, ik1g, 1);
  const TIKBitmap old(b);
  const auto log = RunOperation(b, [&](TImageProc& p) { p.Resample(20, 10, rfLanczos3); });
  EXPECT_TRUE(log.None());
  EXPECT_EQ(DiffPixels(b, old), "");
}

// 300 x 200 -> 640 x 480 enlarges; the buffer's own dither setting must survive the replacement.
TEST(Resample, InPlaceReplacesImageAndAlphaAndFinishesOnce) {
  for (TResampleFilter filter : {rfNone, rfLanczos3, rfFastLinear}) {
    SCOPED_TRACE(filter);
    TIKBitmap b = NoiseWithAlpha(300, 200, ik24RGB, 5);
    b.SetDefaultDitherMethod(ikOrdered);
    const TIKBitmap expected = Scaled(b, 640, 480, filter);
    const auto log = RunOperation(b, [&](TImageProc& p) { p.Resample(640, 480, filter); });
    EXPECT_EQ(DiffPixels(b, expected), "");
    EXPECT_EQ(DiffPixels(*b.AlphaChannelIfAny(), *expected.AlphaChannelIfAny()), "");
    EXPECT_EQ(b.DefaultDitherMethod(), ikOrdered); // the buffer keeps its own settings
    log.ExpectFinishedOnce();
    // Progress percentages may repeat but never go back, and more than three reports show it is
    // reported while working.
    for (size_t i = 0; i + 1 < log.progress.size(); ++i) EXPECT_LE(log.progress[i], log.progress[i + 1]);
    EXPECT_GT(log.progress.size(), 3u);
  }
}

// Without a filter, a 1-bit mask stays 1-bit even when scaled.
TEST(Resample, NoFilterKeepsOneBitMasks) {
  TIKBitmap b = MakeNoise(30, 20, ik1g, 5);
  RunOperation(b, [&](TImageProc& p) { p.Resample(45, 10, rfNone); });
  EXPECT_EQ(b.PixelFormat(), ik1g);
  EXPECT_EQ(b.Width(), 45);
}

// Each bad call must return false; after the refused zero width the target is left empty.
TEST(Resample, HostileArgumentsAreRefusedCleanly) {
  const TIKBitmap src = MakeNoise(10, 10, ik24RGB, 1);
  TIKBitmap dst = MakeNoise(3, 3, ik24RGB, 1);
  EXPECT_FALSE(ResampleBitmap(src, dst, 0, 5, rfLanczos3, TProgressRec{}));
  EXPECT_TRUE(dst.IsEmpty());
  EXPECT_FALSE(ResampleBitmap(src, dst, -3, 5, rfNone, TProgressRec{}));
  EXPECT_FALSE(ResampleBitmap(TIKBitmap(), dst, 5, 5, rfNone, TProgressRec{}));
  // Rows too long for the buffer type.
  EXPECT_FALSE(ResampleBitmap(src, dst, 1000000000, 1, rfLanczos3, TProgressRec{}));
  EXPECT_FALSE(ResampleBitmap(src, dst, 1000000000, 1, rfNone, TProgressRec{}));
  // 99 is not a filter value and must be refused, not treated as some default.
  EXPECT_FALSE(ResampleBitmap(src, dst, 5, 5, static_cast<TResampleFilter>(99), TProgressRec{}));

  TIKBitmap b = MakeNoise(10, 10, ik24RGB, 1);
  const TIKBitmap old(b);
  // Three calls share one operation; one finish and a width of 62 show the two bad calls raised no
  // finish and left the 10 x 10 image alone.
  const auto log = RunOperation(b, [](TImageProc& p) {
    p.Resample(-4, -4, rfLanczos3);
    p.Resample(1000000000, 1, rfLanczos3);
    p.Resample(62, 62, rfFastLinear, true); // square: fine, but check the others did nothing first
  });
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(b.Width(), 62);

  TIKBitmap wide = MakeNoise(124, 1, ik24RGB, 1);
  const TIKBitmap wideOld(wide);
  // With the aspect kept, 124 x 1 would get zero rows, so the in-place Resample keeps the old
  // image.
  RunOperation(wide, [](TImageProc& p) { p.Resample(62, 62, rfFastLinear, true); }); // would have no rows: the image is kept
  EXPECT_EQ(DiffPixels(wide, wideOld), "");
}


// The channel planes of the horizontal pass on every target, for rows of every width up to
// a few vectors, with the zeros after the width.
TEST(SplitPlanes, EveryTargetSplitsAndPads) {
  // Each SIMD target is forced in turn, so every vector code path is checked, not only the one the
  // machine would pick.
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    for (const int channels : {1, 3, 4})
      for (int width = 0; width <= 100; ++width) {
        std::vector<uint8_t> row(static_cast<size_t>(width * channels));
        // i * 37 + 200 wraps modulo 256, so neighbouring bytes, and channels, get different
        // values.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 200);
        // Eight spare slots per plane must be written as zeros after the width.
        const size_t planeLen = static_cast<size_t>(width) + 8;
        // One extra element at the end, set to -1, catches any write past the last plane.
        std::vector<int16_t> planes(planeLen * static_cast<size_t>(channels) + 1, -1);
        SplitPlanes(row.data(), width, channels, planes.data(), planeLen);
        for (int c = 0; c < channels; ++c)
          for (size_t x = 0; x < planeLen; ++x) {
            const int want = x < static_cast<size_t>(width) ? row[x * static_cast<size_t>(channels) + static_cast<size_t>(c)] : 0;
            ASSERT_EQ(planes[static_cast<size_t>(c) * planeLen + x], want) << channels << " " << width << " " << c << " " << x;
          }
        // The guard past the last plane must still hold -1.
        ASSERT_EQ(planes.back(), -1);
      }
  }
}

} // namespace
} // namespace ink::test
