// The 43 blend operations, drawn through RenderToTIKBitmap on the opaque path (opacity
// 255, no alpha), so that the destination holds B(s, d) itself.
//
// Expected values come from two places: a table of hand-computed cases aimed at the
// clamps, the division guards and the rounding rules, and an oracle written here from the
// operation table (in plain arithmetic, floor divisions and doubles rather than the shifts
// and lookup tables of the implementation) that every (s, d) pair is compared against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "layers/BlendOps.h"
#include "layers/Render.h"
#include "layers/blend_oracle.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::MakeRGB;
using test::Pixel24;
using namespace oracle;

// Draws a source over a destination of the same size at (0, 0) with one operation.
void DrawOpaque(TIKBitmap& src, TIKBitmap& dst, TIKRenderOperation op, int yDst = 0) {
  // Destination and source extents are both the source size, so no scaling happens and each source
  // pixel lands on exactly one destination pixel. Transparency is not set here, so every caller
  // depends on its default giving the opaque path.
  TRenderArgs a;
  a.xDst = 0;
  // yDst moves the source rows down the destination. Only the stereo line test passes a non-zero
  // value, and it gives a taller destination for that.
  a.yDst = yDst;
  a.dxDst = a.dxSrc = src.Width();
  a.dyDst = a.dySrc = src.Height();
  a.RenderOperation = op;
  RenderToTIKBitmap(src, dst, a);
}

// Plain narrowing to a byte. Every caller passes a value already in 0..255, and x ^ 0x5A and 255 -
// x stay in that range for x in 0..255.
uint8_t B(int v) { return static_cast<uint8_t>(v); }

// --- hand-computed cases

struct ChannelCase {
  TIKRenderOperation op;
  // s and d go into all three channels of a 1 x 1 pixel, so the renderer must produce expected in
  // each channel and channel order plays no part. why is only printed on failure.
  int s, d, expected;
  const char* why;
};

// Most cases sit on a clamp, a division guard or a branch edge. For example, Overlay with d = 128
// takes the screen branch: 255 - floor(255 * 127 / 128) = 255 - 253 = 2. SoftDodge with s + d =
// 256 goes to 255 - floor(127 * 128 / 128) = 128.
const ChannelCase kChannelCases[] = {
    {iklNormal, 17, 200, 17, "source replaces"},
    {iklAdd, 200, 100, 255, "clamped sum"},
    {iklAdd, 10, 20, 30, "sum"},
    {iklSub, 10, 200, 190, "absolute difference"},
    {iklSub, 200, 10, 190, "absolute difference, other order"},
    {iklDiv, 0, 200, 200, "division by 0 guarded as division by 1"},
    {iklDiv, 3, 200, 66, "truncating division"},
    {iklDiv, 255, 254, 0, "quotient below 1"},
    {iklMul, 255, 255, 254, "65025 shr 8"},
    {iklMul, 128, 2, 1, "256 shr 8"},
    {iklOR, 0x0F, 0xF0, 0xFF, "bitwise or"},
    {iklAND, 0x0F, 0xF0, 0x00, "bitwise and"},
    {iklXOR, 0xFF, 0x0F, 0xF0, "bitwise xor"},
    {iklMAX, 200, 128, 200, "maximum"},
    {iklMIN, 200, 128, 128, "minimum"},
    {iklMIN, 0, 255, 0, "black source wins"},
    {iklAverage, 255, 0, 127, "255 shr 1"},
    {iklAverage, 255, 255, 255, "510 shr 1"},
    {iklScreen, 0, 0, 0, "black on black"},
    {iklScreen, 255, 37, 255, "white source"},
    {iklScreen, 128, 128, 191, "255 - 16129/255 = 191.75, truncated"},
    {iklNegation, 200, 100, 210, "255 - |255 - 300|"},
    {iklNegation, 0, 0, 0, "255 - 255"},
    {iklExclusion, 255, 255, 2, "510 - 508"},
    {iklExclusion, 128, 128, 128, "256 - 128"},
    {iklOverlay, 200, 100, 156, "d < 128: 20000 shr 7"},
    {iklOverlay, 100, 200, 189, "d >= 128: 255 - (8525 shr 7)"},
    {iklOverlay, 0, 128, 2, "d = 128 takes the screen branch: 255 - (32385 shr 7)"},
    {iklHardLight, 100, 200, 156, "s < 128: 20000 shr 7"},
    {iklHardLight, 200, 100, 189, "s >= 128: 255 - (8525 shr 7)"},
    {iklSoftLight, 0, 255, 255, "x = 0: y squared"},
    {iklSoftLight, 255, 0, 0, "x = 1 on black"},
    {iklSoftLight, 128, 64, 64, "x >= 0.5 branch"},
    {iklSoftLight, 64, 200, 178, "x < 0.5 branch"},
    {iklXFader, 255, 255, 254, "m = 254, c = 255"},
    {iklXFader, 0, 0, 0, "m = 0, c = 1, weighted by d = 0"},
    {iklXFader, 100, 200, 190, "m = 78, c = 234"},
    {iklColorEdge, 255, 0, 255, "s = 255 guard"},
    {iklColorEdge, 128, 100, 201, "25600 div 127"},
    {iklColorEdge, 200, 100, 255, "25600 div 55 clamped"},
    {iklColorBurn, 0, 255, 0, "s = 0 guard"},
    {iklColorBurn, 100, 200, 115, "255 - 14080 div 100"},
    {iklColorBurn, 10, 0, 0, "negative clamped"},
    {iklInverseColorDodge, 0, 255, 255, "d = 255 guard"},
    {iklInverseColorDodge, 100, 128, 201, "25600 div 127"},
    {iklInverseColorBurn, 255, 0, 0, "d = 0 guard"},
    {iklInverseColorBurn, 200, 100, 115, "255 - 14080 div 100"},
    {iklSoftDodge, 255, 0, 255, "s + d < 256 and s = 255 guard"},
    {iklSoftDodge, 100, 100, 82, "12800 div 155"},
    {iklSoftDodge, 200, 100, 185, "s + d >= 256: 255 - 7040 div 100"},
    {iklSoftDodge, 128, 128, 128, "s + d = 256 takes the second branch"},
    {iklSoftBurn, 0, 255, 255, "s + d < 256 and d = 255 guard"},
    {iklSoftBurn, 100, 100, 82, "12800 div 155"},
    {iklSoftBurn, 200, 100, 156, "s + d >= 256: 255 - 19840 div 200"},
    {iklReflect, 255, 7, 255, "s = 255 guard"},
    {iklReflect, 128, 100, 78, "10000 div 127"},
    {iklReflect, 250, 100, 255, "10000 div 5 clamped"},
    {iklGlow, 7, 255, 255, "d = 255 guard"},
    {iklGlow, 100, 128, 78, "10000 div 127"},
    {iklFreeze, 0, 7, 0, "s = 0 guard"},
    {iklFreeze, 100, 200, 225, "255 - 3025 div 100"},
    {iklFreeze, 1, 0, 0, "negative clamped"},
    {iklEat, 7, 0, 0, "d = 0 guard"},
    {iklEat, 200, 100, 225, "255 - 3025 div 100"},
    {iklSubtractive, 100, 100, 0, "-56 clamped"},
    {iklSubtractive, 200, 200, 144, "400 - 256"},
    {iklInterpolation, 0, 0, 0, "K[0] = 0"},
    {iklInterpolation, 255, 255, 255, "K[255] = 128, sum 256 clamped"},
    {iklInterpolation, 128, 128, 128, "K[128] = 64"},
    {iklInterpolation, 100, 200, 157, "K[100] = 43, K[200] = 114"},
    {iklStamp, 200, 100, 244, "100 + 400 - 256"},
    {iklStamp, 100, 10, 0, "-46 clamped"},
    {iklStamp, 255, 255, 255, "509 clamped"},
};

TEST(BlendOps, HandComputedChannelCases) {
  for (const ChannelCase& c : kChannelCases) {
    // kBlendOps is indexed by the operation's ordinal, which TableIsInOrdinalOrder checks. The
    // trace puts the case into every message that follows.
    SCOPED_TRACE(std::string(kBlendOps[c.op].Name) + " s=" + std::to_string(c.s) +
                 " d=" + std::to_string(c.d) + ": " + c.why);
    // The oracle is checked first, so a wrong hand value fails as such instead of looking like a
    // renderer fault. ASSERT ends the test there, while the renderer check below is an EXPECT and
    // lets the loop go on.
    ASSERT_EQ(ChannelOracle(c.op, c.s, c.d), c.expected) << "oracle disagrees with the hand value";
    TIKBitmap src = MakeRGB(1, 1, [&](int, int) { return TRGB{B(c.s), B(c.s), B(c.s)}; });
    TIKBitmap dst = MakeRGB(1, 1, [&](int, int) { return TRGB{B(c.d), B(c.d), B(c.d)}; });
    DrawOpaque(src, dst, c.op);
    EXPECT_EQ(Pixel24(dst, 0, 0), (TRGB{B(c.expected), B(c.expected), B(c.expected)}));
  }
}

struct PixelCase {
  TIKRenderOperation op;
  // These operations need channels that differ. TRGB braces list blue, green, red, so {1, 2, 3}
  // has red 3, which is why iklRed yields {10, 20, 3}.
  TRGB s, d, expected;
  const char* why;
};

// Hue, saturation, colour and luminosity go through the oracle's HSL round trip. In the saturation
// case, red has lightness 0.5 and the grey source has saturation 0, so every channel is 0.5 * 255
// = 127.5, which rounds to even 128.
const PixelCase kPixelCases[] = {
    {iklRed, {1, 2, 3}, {10, 20, 30}, {10, 20, 3}, "red from the source"},
    {iklGreen, {1, 2, 3}, {10, 20, 30}, {10, 2, 30}, "green from the source"},
    {iklBlue, {1, 2, 3}, {10, 20, 30}, {1, 20, 30}, "blue from the source"},
    {iklHue, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}, "red hue, blue's saturation and lightness"},
    {iklHue, {0, 255, 0}, {128, 128, 128}, {128, 128, 128}, "grey destination keeps saturation 0"},
    {iklSaturation,
     {128, 128, 128},
     {0, 0, 255},
     {128, 128, 128},
     "lightness 0.5 gives 127.5, rounded to even"},
    {iklColor, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}, "white stays white"},
    {iklColor, {255, 0, 0}, {64, 64, 64}, {128, 0, 0}, "blue at the grey's lightness"},
    {iklLuminosity, {0, 0, 0}, {0, 0, 255}, {0, 0, 0}, "black source lightness"},
    {iklStereoBW,
     {0, 0, 255},
     {255, 0, 0},
     {53, 53, 20},
     "red = grey of d (blue 20), green = blue = grey of s (red 53)"},
    {iklStereoColor, {1, 2, 3}, {10, 20, 30}, {1, 2, 30}, "red from d"},
    {iklStereoColorDubois,
     {0, 0, 0},
     {255, 255, 255},
     {0, 0, 255},
     "left white, right black: red 288.9 clamps to 255, green and blue sums are negative"},
    {iklStereoColorDubois,
     {100, 100, 100},
     {100, 100, 100},
     {100, 100, 100},
     "grey in both views stays grey"},
};

TEST(BlendOps, HandComputedPixelCases) {
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(std::string(kBlendOps[c.op].Name) + ": " + c.why);
    const TRGB expected = c.expected;
    // Row 0 is passed because only StereoEven and StereoOdd read the row, and neither is in this
    // table.
    EXPECT_EQ(PixelOracle(c.op, c.s, c.d, 0), expected) << "oracle disagrees with the hand value";
    TIKBitmap src = MakeRGB(1, 1, [&](int, int) { return c.s; });
    TIKBitmap dst = MakeRGB(1, 1, [&](int, int) { return c.d; });
    DrawOpaque(src, dst, c.op);
    EXPECT_EQ(Pixel24(dst, 0, 0), expected);
  }
}

TEST(BlendOps, TableIsInOrdinalOrder) {
  // The tests index the table by ordinal everywhere, so entry i must carry operation i, and each
  // entry must have a non-null Row.
  ASSERT_EQ(kBlendOps.size(), 43u);
  for (size_t i = 0; i < kBlendOps.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(kBlendOps[i].Operation), i);
    EXPECT_NE(kBlendOps[i].Row, nullptr);
  }
}

TEST(BlendOps, InterpolationCurve) {
  // The implementation's table must equal the oracle's rounded cosine at all 256 entries. The ends
  // pin the range: 64 - 64 cos 0 = 0 and 64 - 64 cos pi = 128, so two values can sum to 256, and
  // Interpolation then clamps.
  const auto& k = InterpolationCurve();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(k[static_cast<size_t>(i)], Curve(i)) << i;
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(k[255], 128);
}

TEST(BlendOps, RoundHalfEven) {
  // Ties go to the even neighbour for both signs, and values just off a tie round normally. 127.5
  // -> 128 is the tie the saturation case relies on.
  const double cases[][2] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {-0.5, 0},
                             {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {127.5, 128}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
}

// Every (s, d) pair for every operation: each channel of the 256 x 256 source runs through
// all 256 values along x, each channel of the destination along y, in a different order
// per channel so that a channel mix-up shows.
class AllPairs : public ::testing::TestWithParam<int> {};

TEST_P(AllPairs, MatchesOracle) {
  const int op = GetParam();
  SCOPED_TRACE(kBlendOps[static_cast<size_t>(op)].Name);
  // Across the columns, each source channel is a different permutation of 0..255 (identity,
  // reversal, XOR with a constant), and the destination uses other ones down the rows. Every (s,
  // d) pair therefore occurs once per channel, and a swapped channel shows up as a wrong value
  // somewhere.
  auto sColour = [](int x) { return TRGB{B(x), B(255 - x), B(x ^ 0x5A)}; };
  auto dColour = [](int y) { return TRGB{B(y), B(y ^ 0xA5), B(255 - y)}; };
  TIKBitmap src = MakeRGB(256, 256, [&](int x, int) { return sColour(x); });
  TIKBitmap dst = MakeRGB(256, 256, [&](int, int y) { return dColour(y); });
  DrawOpaque(src, dst, static_cast<TIKRenderOperation>(op));
  // Reporting stops after five mismatches, so a broken operation does not log up to 65536
  // failures.
  int failures = 0;
  for (int y = 0; y < 256 && failures < 5; ++y)
    for (int x = 0; x < 256 && failures < 5; ++x) {
      // y is the destination row. Since yDst is 0 it is also the source row, which keeps the
      // stereo line operations checkable here.
      const TRGB want = PixelOracle(op, sColour(x), dColour(y), y);
      const TRGB got = Pixel24(dst, x, y);
      if (got != want) {
        ++failures;
        // Channels are printed in TRGB field order: blue, green, red.
        ADD_FAILURE() << "s=(" << int(sColour(x).b) << "," << int(sColour(x).g) << "," << int(sColour(x).r)
                      << ") d=(" << int(dColour(y).b) << "," << int(dColour(y).g) << "," << int(dColour(y).r)
                      << ") got (" << int(got.b) << "," << int(got.g) << "," << int(got.r) << ") want ("
                      << int(want.b) << "," << int(want.g) << "," << int(want.r) << ")";
      }
    }
}

// One instance per ordinal from 0 up to kRenderOperationCount, each named after its table entry,
// so a failing operation shows by name.
INSTANTIATE_TEST_SUITE_P(EveryOperation, AllPairs, ::testing::Range(0, kRenderOperationCount),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kBlendOps[static_cast<size_t>(p.param)].Name);
                         });

// The line-interleaved stereo operations look at the destination row, not the source row.
TEST(BlendOps, StereoLinesFollowDestinationRows) {
  // s and d differ in every channel, so either choice is visible.
  const TRGB s{1, 2, 3}, d{9, 9, 9};
  for (TIKRenderOperation op : {iklStereoEven, iklStereoOdd}) {
    SCOPED_TRACE(kBlendOps[op].Name);
    TIKBitmap src = MakeRGB(2, 2, [&](int, int) { return s; });
    // A destination two rows taller than the source leaves rows 0 and 3 alone. Rows 1 and 2 are
    // odd and even, the opposite parity to source rows 0 and 1.
    TIKBitmap dst = MakeRGB(2, 4, [&](int, int) { return d; });
    DrawOpaque(src, dst, op, 1); // source rows 0 and 1 land on destination rows 1 and 2
    const bool evenTakesSource = op == iklStereoEven;
    // Row 1 is odd, so StereoEven keeps the destination there and StereoOdd writes the source; row
    // 2 reverses this.
    EXPECT_EQ(Pixel24(dst, 0, 1), evenTakesSource ? d : s);
    EXPECT_EQ(Pixel24(dst, 0, 2), evenTakesSource ? s : d);
  }
}

TEST(BlendOps, OrdinalOutsideTheTableLeavesDestinationUnchanged) {
  // 43 is the first ordinal past the 43-entry table.
  for (int ordinal : {43, 100, 255}) {
    SCOPED_TRACE(ordinal);
    TIKBitmap src = MakeRGB(3, 2, [](int, int) { return TRGB{1, 2, 3}; });
    TIKBitmap dst = MakeRGB(3, 2, [](int x, int y) { return TRGB{B(x), B(y), 77}; });
    // A copy taken before drawing, so that any write shows up as a difference.
    const TIKBitmap before(dst);
    // Both the opaque path and the mixing path at opacity 128 must reject the ordinal, report
    // false and write nothing.
    for (int opacity : {255, 128}) {
      TRenderArgs a;
      a.dxDst = a.dxSrc = 3;
      a.dyDst = a.dySrc = 2;
      a.Transparency = opacity;
      a.RenderOperation = static_cast<TIKRenderOperation>(ordinal);
      EXPECT_FALSE(RenderToTIKBitmap(src, dst, a));
      EXPECT_EQ(test::DiffPixels(dst, before), "");
    }
  }
}

} // namespace
} // namespace ink
