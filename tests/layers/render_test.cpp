// RenderToTIKBitmap: the two paths and their boundary, the mixing rule, source formats,
// colour adjustments, clipping and sampling, caches, threads, file-located buffers, the
// filtered path and hostile arguments; RenderLayersToTIKBitmap against one layer after the
// other.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/BitmapSettings.h"
#include "layers/BlendOps.h"
#include "layers/Render.h"
#include "layers/blend_oracle.h"
#include "ops/Resample.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::MakeGrey;
using test::MakeNoise;
using test::MakeRGB;
using test::Pixel24;

// Narrowing helper; callers pass 0..255.
uint8_t B(int v) { return static_cast<uint8_t>(v); }
TRGB Grey(int v) { return TRGB{B(v), B(v), B(v)}; }

// Arguments drawing all of src at (x, y) at its own size.
TRenderArgs OneToOne(const TIKBitmap& src, int x = 0, int y = 0) {
  // Source and destination sizes are equal, so nothing is scaled; the source start is left as
  // TRenderArgs has it.
  TRenderArgs a;
  a.xDst = x;
  a.yDst = y;
  a.dxDst = a.dxSrc = src.Width();
  a.dyDst = a.dySrc = src.Height();
  return a;
}

TIKBitmap Solid(int w, int h, TRGB c) {
  return MakeRGB(w, h, [&](int, int) { return c; });
}

// Gives src an alpha channel of one value; Full stays false unless asked for.
void SetAlpha(TIKBitmap& src, uint8_t value, bool full = false) {
  // Full is set explicitly because the renderer ignores an alpha channel flagged Full, as the
  // first test shows.
  TIKBitmap* a = src.AlphaChannel();
  a->Fill(value);
  a->SetFull(full);
}

// --- the two paths and their boundary

TEST(RenderPaths, OpacityAlphaAndTheirBoundary) {
  // White over black unless stated; a = -1 stands for the opaque path (copied exactly).
  const struct {
    const char* name;
    int transparency;
    int alpha; // -1: no alpha channel
    // True marks the channel Full, which makes the renderer treat it as absent and copy exactly.
    bool alphaFull;
    bool enableAlpha;
    TIKRenderOperation op;
    // Grey levels of source and destination; the expected value is computed from the oracle rather
    // than stored, so only the weight is listed.
    int s, d;
    int a; // expected weight, -1 for the opaque path, -2 for nothing drawn
  } cases[] = {
      {"opacity 255 without alpha is copied", 255, -1, false, true, iklNormal, 255, 0, -1},
      {"opacity 254 mixes", 254, -1, false, true, iklNormal, 255, 0, 254},
      {"alpha flagged Full is ignored", 255, 255, true, true, iklNormal, 255, 0, -1},
      {"alpha 255 not Full still mixes: 254", 255, 255, false, true, iklNormal, 255, 0, 255},
      {"alpha switched off", 255, 60, false, false, iklNormal, 255, 0, -1},
      {"opacity caps alpha: min(200, 100)", 100, 200, false, true, iklNormal, 255, 0, 100},
      {"alpha below opacity: min(60, 255)", 255, 60, false, true, iklNormal, 255, 0, 60},
      {"alpha 0 leaves d", 255, 0, false, true, iklNormal, 255, 17, 0},
      {"opacity 0 draws nothing", 0, -1, false, true, iklNormal, 255, 17, -2},
      {"negative opacity draws nothing", -5, -1, false, true, iklNormal, 255, 17, -2},
      {"opacity above 255 is opaque", 300, -1, false, true, iklNormal, 255, 0, -1},
      {"opacity above 255 with alpha uses the alpha", 300, 60, false, true, iklNormal, 255, 0, 60},
      {"MIN at 128: black over white gives 127", 128, -1, false, true, iklMIN, 0, 255, 128},
      {"MIN opaque: 200 over 128 leaves 128", 255, -1, false, true, iklMIN, 200, 128, -1},
      {"mixing path wraps nothing: black over white at 255 alpha", 255, 255, false, true, iklNormal, 0, 255,
       255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap src = Solid(3, 2, Grey(c.s));
    // Cases with alpha -1 get no channel at all.
    if (c.alpha >= 0) SetAlpha(src, B(c.alpha), c.alphaFull);
    TIKBitmap dst = Solid(3, 2, Grey(c.d));
    TRenderArgs args = OneToOne(src);
    args.Transparency = c.transparency;
    args.EnableAlpha = c.enableAlpha;
    args.RenderOperation = c.op;
    const bool drawn = RenderToTIKBitmap(src, dst, args);
    // r is the blended value before weighting, e.g. MIN of 0 over 255 is 0, then Mix(255, 0, 128)
    // = 255 + floor(-127.5) = 127; opacity 254 white over black gives floor(254 * 255 / 256) =
    // 253.
    const int r = oracle::ChannelOracle(c.op, c.s, c.d);
    const int want = c.a == -2 ? c.d : (c.a == -1 ? r : oracle::Mix(c.d, r, c.a));
    // The return value is false exactly for the cases that draw nothing (opacity 0 or below).
    EXPECT_EQ(drawn, c.a != -2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel24(dst, x, y), Grey(want)) << x << "," << y;
  }
}

// Every r along x, every a along y (through the alpha channel), a set of destinations.
TEST(RenderPaths, MixingRuleForEveryValueAndWeight) {
  // Column x carries r = x and row y carries weight a = y, so one call covers all 65536 (r, a)
  // pairs for each destination value.
  TIKBitmap src = MakeRGB(256, 256, [](int x, int) { return Grey(x); });
  *src.AlphaChannel() = MakeGrey(256, 256, [](int, int y) { return B(y); });
  // Not Full, otherwise the alpha rows would be skipped and the image copied.
  src.AlphaChannel()->SetFull(false);
  for (int d : {0, 1, 2, 63, 127, 128, 129, 200, 254, 255}) {
    SCOPED_TRACE(d);
    TIKBitmap dst = Solid(256, 256, Grey(d));
    ASSERT_TRUE(RenderToTIKBitmap(src, dst, OneToOne(src)));
    // At most five reports per destination value, so a systematic error does not flood the log.
    int failures = 0;
    for (int a = 0; a < 256 && failures < 5; ++a)
      for (int r = 0; r < 256 && failures < 5; ++r)
        if (Pixel24(dst, r, a) != Grey(oracle::Mix(d, r, a))) {
          ++failures;
          // Only .b is printed since all three channels are equal.
          ADD_FAILURE() << "r=" << r << " a=" << a << " got " << int(Pixel24(dst, r, a).b);
        }
  }
}

// Every operation on the mixing path: r = B(s, d), then mixed with min(alpha, opacity).
TEST(RenderPaths, EveryOperationMixes) {
  const TIKBitmap s = MakeNoise(64, 48, ik24RGB, 11);
  const TIKBitmap alpha = MakeNoise(64, 48, ik8g, 12);
  const TIKBitmap d0 = MakeNoise(64, 48, ik24RGB, 13);
  for (int op = 0; op < kRenderOperationCount; ++op) {
    SCOPED_TRACE(kBlendOps[static_cast<size_t>(op)].Name);
    TIKBitmap src(s);
    src.SetAlphaChannelFrom(&alpha);
    src.AlphaChannel()->SetFull(false);
    TIKBitmap dst(d0);
    TRenderArgs args = OneToOne(src, 0, 0);
    args.Transparency = 180;
    args.RenderOperation = static_cast<TIKRenderOperation>(op);
    ASSERT_TRUE(RenderToTIKBitmap(src, dst, args));
    int failures = 0;
    for (int y = 0; y < 48 && failures < 3; ++y)
      for (int x = 0; x < 64 && failures < 3; ++x) {
        // The weight is the smaller of the pixel's alpha and the opacity 180, e.g. alpha 250 gives
        // 180, alpha 40 gives 40.
        const int a = std::min<int>(test::Pixel8(alpha, x, y), 180);
        const TRGB want = oracle::Mix(Pixel24(d0, x, y),
                                      oracle::PixelOracle(op, Pixel24(s, x, y), Pixel24(d0, x, y), y), a);
        if (Pixel24(dst, x, y) != want) {
          ++failures;
          ADD_FAILURE() << "at " << x << "," << y;
        }
      }
  }
}

// --- source formats

TEST(RenderFormats, SourceColourAndWhetherTheOperationApplies) {
  // Distinct channels catch a swapped channel order in the result.
  const TRGB d{100, 150, 200};
  auto bits = [] { return test::MakeBits(2, 1, [](int x, int) { return x == 1; }); };
  auto grey = [] { return MakeGrey(2, 1, [](int x, int) { return B(x ? 90 : 250); }); };
  auto palette = [] {
    TIKBitmap b(2, 1, ik8p);
    b.SetPaletteLength(4);
    b.SetPaletteEntry(3, TRGB{10, 20, 30});
    b.Scanline(0)[0] = 3;
    b.Scanline(0)[1] = 200; // past the palette: black
    return b;
  };
  auto grey16 = [] {
    TIKBitmap b(2, 1, ik16g);
    // Each word keeps its high byte: 0x12FF gives 0x12 and 0xFE01 gives 0xFE, so the low byte is
    // dropped, not rounded.
    const uint16_t w[2] = {0x12FF, 0xFE01};
    std::memcpy(b.Scanline(0), w, 4);
    return b;
  };
  auto float32 = [] {
    TIKBitmap b(2, 1, ik32f);
    // 0.5 becomes 128 and 2.0 is clamped to 255.
    const float v[2] = {0.5f, 2.0f};
    std::memcpy(b.Scanline(0), v, 8);
    return b;
  };
  auto rgb32 = [] {
    TIKBitmap b(2, 1, ik32RGB);
    // The fourth byte of each pixel is skipped: {1, 2, 3, 4} gives TRGB{1, 2, 3}.
    const uint8_t p[8] = {1, 2, 3, 4, 250, 160, 90, 0};
    std::memcpy(b.Scanline(0), p, 8);
    return b;
  };
  auto rgb48 = [] {
    // High bytes per channel: red 0x0310 gives 3, green 0x02FF 2, blue 0x0100 1, listed as TRGB{1,
    // 2, 3} since TRGB's fields run blue, green, red.
    TIKBitmap b(2, 1, ik48RGB);
    const uint16_t w[6] = {0x0310, 0x02FF, 0x0100, 0xFA00, 0xA000, 0x5AFF}; // red, green, blue words
    std::memcpy(b.Scanline(0), w, 12);
    return b;
  };
  const struct {
    const char* name;
    std::function<TIKBitmap()> make;
    TRGB colour[2]; // the source colour of the two pixels
    // False means the operation is ignored and the source colour is written as is, even under
    // iklMIN.
    bool blends;
  } cases[] = {
      {"ik1g: black and white, always Normal", bits, {Grey(0), Grey(255)}, false},
      {"ik8g: grey, always Normal", grey, {Grey(250), Grey(90)}, false},
      {"ik8p: palette entry, black past the palette", palette, {TRGB{10, 20, 30}, Grey(0)}, false},
      {"ik16g: high byte", grey16, {Grey(0x12), Grey(0xFE)}, false},
      {"ik32f: scaled and clamped", float32, {Grey(128), Grey(255)}, false},
      {"ik32RGB: first three bytes, blended", rgb32, {TRGB{1, 2, 3}, TRGB{250, 160, 90}}, true},
      {"ik48RGB: high bytes, blended", rgb48, {TRGB{1, 2, 3}, TRGB{0x5A, 0xA0, 0xFA}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (TIKRenderOperation op : {iklNormal, iklMIN}) {
      SCOPED_TRACE(kBlendOps[op].Name);
      TIKBitmap src = c.make();
      TIKBitmap dst = Solid(2, 1, d);
      TRenderArgs args = OneToOne(src);
      args.RenderOperation = op;
      ASSERT_TRUE(RenderToTIKBitmap(src, dst, args));
      for (int x = 0; x < 2; ++x) {
        // Only blending formats go through PixelOracle with the fixed destination; the rest expect
        // the plain source colour under both operations.
        const TRGB want = c.blends ? oracle::PixelOracle(op, c.colour[x], d, 0) : c.colour[x];
        EXPECT_EQ(Pixel24(dst, x, 0), want) << x;
      }
    }
  }
}

TEST(RenderFormats, FormatsWithoutPixelsDrawNothing) {
  // A default-constructed bitmap has no pixels: the call returns false and leaves the destination
  // untouched.
  TIKBitmap empty;
  TIKBitmap dst = Solid(4, 4, Grey(9));
  TRenderArgs args;
  args.dxDst = args.dyDst = args.dxSrc = args.dySrc = 4;
  EXPECT_FALSE(RenderToTIKBitmap(empty, dst, args));
  EXPECT_EQ(Pixel24(dst, 0, 0), Grey(9));
}

// --- colour adjustments

struct AdjustCase {
  const char* name;
  int contrast;
  bool offsetsOn;
  int offR, offG, offB;
  double black, white;
  int transparency; // 255: the opaque path; otherwise the mixing path at this opacity
  TIKPixelFormat format;
};

// The adjustment of one channel, written from its definition with long double arithmetic
// (exact for the values tested, and saturating correctly for huge ones).
int AdjustOracle(const AdjustCase& c, int v, int offset, bool opaque) {
  // Only ik24RGB sources are adjusted; other formats pass through unchanged.
  if (c.format != ik24RGB) return v;
  // Contrast factor in 16.16 fixed point: 20 gives 3 * 65536, -25 gives (1 - 5/10) * 65536 =
  // 32768, and -400 gives -65536, which inverts around 128.
  const long double f =
      c.contrast >= 0
          ? (c.contrast / 10.0L + 1) * 65536
          : (1 - std::sqrt(static_cast<long double>(-static_cast<long double>(c.contrast))) / 10) * 65536;
  const long double factor = std::trunc(f);
  // The value plus its offset, when enabled, is centred on 128, scaled and truncated toward zero;
  // long double keeps INT_MAX and INT_MIN inputs from overflowing.
  const long double q =
      std::trunc((static_cast<long double>(v) + (c.offsetsOn ? offset : 0) - 128) * factor / 65536);
  int out = static_cast<int>(std::clamp<long double>(q + 128, 0, 255));
  // The black/white stretch applies only on the opaque path and only when the limits differ. With
  // reversed limits 150 and 50, every value clamps to 50 and maps to (50 - 150) / -100 * 255 =
  // 255.
  if (opaque && c.white - c.black != 0) {
    const double clamped = std::min(std::max<double>(out, c.black), c.white);
    // E.g. limits 50..150 map 100 to Trunc(0.5 * 255) = 127, and 40 clamps to 50 and maps to 0.
    out = std::clamp(static_cast<int>(std::trunc((clamped - c.black) / (c.white - c.black) * 255)), 0, 255);
  }
  return out;
}

TEST(RenderAdjust, ContrastOffsetsAndStretch) {
  const AdjustCase cases[] = {
      {"neutral", 0, false, 0, 0, 0, 0, 0, 255, ik24RGB},
      {"contrast 20: F = 3 * 65536", 20, false, 0, 0, 0, 0, 0, 255, ik24RGB},
      {"contrast -25: F = 32768, quotient truncated toward zero", -25, false, 0, 0, 0, 0, 0, 255, ik24RGB},
      {"contrast -400 inverts", -400, false, 0, 0, 0, 0, 0, 255, ik24RGB},
      {"offsets red +50, green -30, blue +7", 0, true, 50, -30, 7, 0, 0, 255, ik24RGB},
      {"offsets switched off", 0, false, 50, -30, 7, 0, 0, 255, ik24RGB},
      {"huge contrast and offsets saturate", INT_MAX, true, INT_MAX, INT_MIN, 0, 0, 0, 255, ik24RGB},
      {"most negative contrast", INT_MIN, true, 1, 2, 3, 0, 0, 255, ik24RGB},
      {"stretch 50..150 in the opaque path", 0, false, 0, 0, 0, 50, 150, 255, ik24RGB},
      {"stretch with reversed limits", 0, false, 0, 0, 0, 150, 50, 255, ik24RGB},
      {"no stretch in the mixing path", 0, false, 0, 0, 0, 50, 150, 200, ik24RGB},
      {"contrast and stretch together", 15, true, -10, 0, 10, 20.5, 230.25, 255, ik24RGB},
      {"contrast and offsets in the mixing path", 15, true, -10, 0, 10, 0, 0, 200, ik24RGB},
      {"grey sources are not adjusted", 30, true, 50, 50, 50, 50, 150, 255, ik8g},
  };
  // Source values 0..255 along x in every channel, in different orders.
  auto colour = [](int x) { return TRGB{B(x), B(255 - x), B((x * 7) & 255)}; };
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Grey sources go through the same settings to show they are ignored for that format.
    TIKBitmap src = c.format == ik24RGB ? MakeRGB(256, 1, [&](int x, int) { return colour(x); })
                                        : MakeGrey(256, 1, [](int x, int) { return B(x); });
    src.SetContrast(c.contrast);
    src.SetEnableChannelOffset(c.offsetsOn);
    src.SetChannelOffset(0, c.offR);
    src.SetChannelOffset(1, c.offG);
    src.SetChannelOffset(2, c.offB);
    src.SetBlackValue(c.black);
    src.SetWhiteValue(c.white);
    const TRGB d{40, 140, 240};
    TIKBitmap dst = Solid(256, 1, d);
    TRenderArgs args = OneToOne(src);
    args.Transparency = c.transparency;
    ASSERT_TRUE(RenderToTIKBitmap(src, dst, args));
    // Transparency of 255 or more takes the opaque path, the only one where the stretch applies.
    const bool opaque = c.transparency >= 255;
    int failures = 0;
    for (int x = 0; x < 256 && failures < 3; ++x) {
      const TRGB in = c.format == ik24RGB ? colour(x) : Grey(x);
      // Each channel uses its own offset; aggregate order follows TRGB's blue, green, red fields.
      const TRGB adjusted{B(AdjustOracle(c, in.b, c.offB, opaque)), B(AdjustOracle(c, in.g, c.offG, opaque)),
                          B(AdjustOracle(c, in.r, c.offR, opaque))};
      // On the mixing path the adjusted colour is mixed at the opacity, without stretch.
      const TRGB want = opaque ? adjusted : oracle::Mix(d, adjusted, c.transparency);
      if (Pixel24(dst, x, 0) != want) {
        ++failures;
        ADD_FAILURE() << "x=" << x;
      }
    }
  }
}

TEST(RenderAdjust, HandComputedValues) {
  // Contrast -25: F = 32768; 51 - 128 = -77, -77 * 32768 / 65536 = -38.5, truncated to -38.
  TIKBitmap src = Solid(1, 1, Grey(51));
  src.SetContrast(-25);
  TIKBitmap dst = Solid(1, 1, Grey(0));
  RenderToTIKBitmap(src, dst, OneToOne(src));
  // -38 + 128 = 90; flooring -38.5 instead of truncating would give 89.
  EXPECT_EQ(Pixel24(dst, 0, 0), Grey(90));
  // Stretch 50..150: 100 -> Trunc(0.5 * 255) = 127.
  TIKBitmap s2 = Solid(1, 1, Grey(100));
  s2.SetBlackValue(50);
  s2.SetWhiteValue(150);
  RenderToTIKBitmap(s2, dst, OneToOne(s2));
  EXPECT_EQ(Pixel24(dst, 0, 0), Grey(127));
}

// --- clipping and sampling

struct AxisCase {
  const char* name;
  int srcLen, dstLen;
  // dst and dd are the destination start and length along the tested axis; src and ds are the
  // source start and length.
  int dst, dd, src, ds;
  std::vector<int> expected; // source index per destination index, -1 untouched
};

// Starts cut off on the left move the source start by Round(cut * ds / dd), with halves going to
// the even neighbour: Round(0.5) = 0, Round(1.5) = 2. A cut at the right end shortens the source
// by Trunc(cut * ds / dd): start 4, length 8 into 10 cuts 2, so Trunc(2 * 4 / 8) = 1.
const AxisCase kAxisCases[] = {
    {"one to one, negative start", 10, 8, -3, 10, 0, 10, {3, 4, 5, 6, 7, 8, 9, -1}},
    {"one to one, past the end", 10, 8, 5, 10, 0, 10, {-1, -1, -1, -1, -1, 0, 1, 2}},
    {"enlarged, start -1: Round(0.5) = 0", 4, 10, -1, 8, 0, 4, {0, 0, 1, 1, 2, 2, 3, -1, -1, -1}},
    {"enlarged, start -3: Round(1.5) = 2", 4, 10, -3, 8, 0, 4, {2, 2, 3, 3, 3, -1, -1, -1, -1, -1}},
    {"enlarged, past the end: source shortened by Trunc(1.0)",
     4,
     10,
     4,
     8,
     0,
     4,
     {-1, -1, -1, -1, 0, 0, 1, 1, 2, 2}},
    {"reduced", 8, 6, 0, 4, 0, 8, {0, 2, 4, 6, -1, -1}},
    {"reduced, start -1: Round(2) = 2", 8, 6, -1, 4, 0, 8, {2, 4, 6, -1, -1, -1}},
    {"3 onto 7", 3, 7, 0, 7, 0, 3, {0, 0, 0, 1, 1, 2, 2}},
    {"sub-rectangle of the source", 10, 4, 0, 4, 3, 4, {3, 4, 5, 6}},
    {"source rectangle outside the source is clamped", 4, 6, 0, 6, -2, 6, {0, 1, 2, 3, 3, 3}},
    {"start at the destination's width", 4, 4, 4, 4, 0, 4, {-1, -1, -1, -1}},
    {"entirely left of the destination", 4, 4, -4, 4, 0, 4, {-1, -1, -1, -1}},
    {"zero size", 4, 4, 0, 0, 0, 4, {-1, -1, -1, -1}},
    {"negative size", 4, 4, 0, -4, 0, 4, {-1, -1, -1, -1}},
};

// The source index that reached each destination index, read back from pixel values.
std::vector<int> Landed(const TIKBitmap& dst, bool columns) {
  std::vector<int> out;
  const int n = columns ? dst.Width() : dst.Height();
  for (int i = 0; i < n; ++i) {
    const TRGB p = columns ? Pixel24(dst, i, 0) : Pixel24(dst, 0, i);
    // The destination starts black and drawn pixels carry r = 1, so r == 0 means untouched; b
    // holds the source index.
    out.push_back(p.r == 0 ? -1 : p.b);
  }
  return out;
}

TEST(RenderClip, ColumnsAndRows) {
  for (const AxisCase& c : kAxisCases) {
    for (bool columns : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (columns ? " (columns)" : " (rows)"));
      // Pixel value b = source index, r = 1 marks drawn pixels.
      TIKBitmap src = columns ? MakeRGB(c.srcLen, 1,
                                        [](int x, int) {
                                          return TRGB{B(x), 0, 1};
                                        })
                              : MakeRGB(1, c.srcLen, [](int, int y) {
                                  return TRGB{B(y), 0, 1};
                                });
      TIKBitmap dst = columns ? Solid(c.dstLen, 1, Grey(0)) : Solid(1, c.dstLen, Grey(0));
      TRenderArgs a;
      if (columns) {
        // The other axis is one pixel mapped one to one, so only the tested axis varies.
        a.xDst = c.dst, a.dxDst = c.dd, a.xSrc = c.src, a.dxSrc = c.ds;
        a.dyDst = a.dySrc = 1;
      } else {
        a.yDst = c.dst, a.dyDst = c.dd, a.ySrc = c.src, a.dySrc = c.ds;
        a.dxDst = a.dxSrc = 1;
      }
      RenderToTIKBitmap(src, dst, a);
      EXPECT_EQ(Landed(dst, columns), c.expected);
    }
  }
}

TEST(RenderClip, UpdRectLimitsTheAreaButNotTheMapping) {
  TIKBitmap src = MakeRGB(3, 2, [](int x, int y) { return TRGB{B(x), B(y), 1}; });
  TIKBitmap dst = Solid(6, 4, Grey(0));
  TRenderArgs a;
  a.dxDst = 6, a.dyDst = 4, a.dxSrc = 3, a.dySrc = 2;
  // The inside test below reads the rectangle as columns 1..3 and rows 1..2, with right and bottom
  // exclusive.
  const TRect upd{1, 1, 4, 3};
  a.UpdRect = &upd;
  ASSERT_TRUE(RenderToTIKBitmap(src, dst, a));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      // The source index is x / 2 and y / 2 because 3 x 2 is doubled to 6 x 4, the same mapping as
      // without the update rectangle.
      EXPECT_EQ(Pixel24(dst, x, y), inside ? (TRGB{B(x / 2), B(y / 2), 1}) : Grey(0)) << x << "," << y;
    }
  const TRect outside{10, 10, 20, 20};
  a.UpdRect = &outside;
  // An update rectangle wholly outside the destination draws nothing and returns false.
  EXPECT_FALSE(RenderToTIKBitmap(src, dst, a));
}

TEST(RenderClip, HostileCoordinatesDrawNothingOrClip) {
  TIKBitmap src = MakeNoise(5, 5, ik24RGB, 3);
  // Extreme starts and sizes where sums and products overflow int; only the absence of crashes and
  // out-of-buffer reads is checked.
  const struct {
    int xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  } cases[] = {
      {INT_MAX, 0, 5, 5, 0, 0, 5, 5},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 5, 5},
      {-2, -2, INT_MAX, INT_MAX, 0, 0, 5, 5},
      {0, 0, 5, 5, INT_MAX, INT_MAX, 5, 5},
      {0, 0, 5, 5, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {0, 0, 1, 1, 0, 0, INT_MAX, INT_MAX},
      {INT_MIN, 0, 1, 1, 0, 0, 5, 5},
      {2, 2, INT_MAX, 1, 0, 0, 1, INT_MAX},
  };
  for (const auto& c : cases) {
    TIKBitmap dst = Solid(7, 6, Grey(3));
    TRenderArgs a;
    a.xDst = c.xDst, a.yDst = c.yDst, a.dxDst = c.dxDst, a.dyDst = c.dyDst;
    a.xSrc = c.xSrc, a.ySrc = c.ySrc, a.dxSrc = c.dxSrc, a.dySrc = c.dySrc;
    RenderToTIKBitmap(src, dst, a); // must not crash or read outside either buffer
    // The second call takes the mixing path with a different operation over the same coordinates.
    a.Transparency = 77;
    a.RenderOperation = iklHue;
    RenderToTIKBitmap(src, dst, a);
  }
}

TEST(RenderClip, DestinationMustBeAnAllocated24BitBuffer) {
  TIKBitmap src = Solid(4, 4, Grey(200));
  // Only ik24RGB destinations are drawn into; other formats return false and stay byte for byte as
  // before.
  for (TIKPixelFormat f : {ik8g, ik1g, ik32RGB, ik48RGB}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap dst(4, 4, f);
    dst.Fill(0);
    const TIKBitmap before(dst);
    EXPECT_FALSE(RenderToTIKBitmap(src, dst, OneToOne(src)));
    EXPECT_EQ(test::DiffPixels(dst, before), "");
  }
  TIKBitmap empty;
  EXPECT_FALSE(RenderToTIKBitmap(src, empty, OneToOne(src)));
  // An empty destination is not allocated by the call.
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(RenderClip, AlphaChannelThatDoesNotFitDrawsNothing) {
  TIKBitmap src = Solid(4, 4, Grey(200));
  // The alpha channel is one column narrower than the source.
  const TIKBitmap narrow = MakeGrey(3, 4, [](int, int) { return B(100); });
  src.SetAlphaChannelFrom(&narrow);
  TIKBitmap dst = Solid(4, 4, Grey(0));
  // With alpha enabled, the size mismatch makes the call fail before any pixel changes.
  EXPECT_FALSE(RenderToTIKBitmap(src, dst, OneToOne(src)));
  EXPECT_EQ(Pixel24(dst, 3, 3), Grey(0));
  // Switched off, it is not read at all.
  TRenderArgs a = OneToOne(src);
  a.EnableAlpha = false;
  EXPECT_TRUE(RenderToTIKBitmap(src, dst, a));
  EXPECT_EQ(Pixel24(dst, 3, 3), Grey(200));
}

// --- caches, reuse of rows, self-drawing, attributes

TEST(RenderTables, CallerCachesAreFilledRebuiltAndFreed) {
  TIKBitmap src = MakeNoise(5, 4, ik24RGB, 5);
  TIKBitmap dst1 = Solid(10, 8, Grey(0)), dst2 = Solid(10, 8, Grey(0)), want = Solid(10, 8, Grey(0));
  TRenderTables tables;
  tables.XLUT.assign(10, 12345); // garbage a stale cache could hold
  tables.YLUT.assign(8, -7);
  TRenderArgs a;
  // A 5 x 4 source doubled to 10 x 8, so every source index appears twice in the tables.
  a.dxDst = 10, a.dyDst = 8, a.dxSrc = 5, a.dySrc = 4;
  RenderToTIKBitmap(src, want, a);
  a.Tables = &tables;
  RenderToTIKBitmap(src, dst1, a);
  EXPECT_EQ(test::DiffPixels(dst1, want), "");
  // After drawing, the tables hold the source column and row for each destination index, replacing
  // the stale values.
  EXPECT_EQ(tables.XLUT, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(tables.YLUT, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
  // FreeTables empties the caller's tables after drawing, while the output stays identical.
  a.FreeTables = true;
  RenderToTIKBitmap(src, dst2, a);
  EXPECT_EQ(test::DiffPixels(dst2, want), "");
  EXPECT_TRUE(tables.XLUT.empty());
  EXPECT_TRUE(tables.YLUT.empty());
}

TEST(RenderTables, SolidBackgroundReuseGivesTheSameRows) {
  // SolidBackground must give the same bytes as the ordinary path for three operations on both
  // paths, with contrast only on iklNormal.
  for (TIKRenderOperation op : {iklNormal, iklMIN, iklStereoEven}) {
    for (int transparency : {255, 128}) {
      SCOPED_TRACE(std::string(kBlendOps[op].Name) + " at " + std::to_string(transparency));
      TIKBitmap src = MakeNoise(7, 5, ik24RGB, 9);
      src.SetContrast(op == iklNormal ? 12 : 0);
      TIKBitmap a1 = MakeNoise(20, 17, ik24RGB, 10), a2(a1);
      TRenderArgs a;
      // The top row is cut (yDst -1) and 7 x 5 is enlarged to 19 x 18, so source rows repeat and
      // can be reused.
      a.xDst = 1, a.yDst = -1, a.dxDst = 19, a.dyDst = 18, a.dxSrc = 7, a.dySrc = 5;
      a.RenderOperation = op;
      a.Transparency = transparency;
      RenderToTIKBitmap(src, a1, a);
      a.SolidBackground = true;
      RenderToTIKBitmap(src, a2, a);
      EXPECT_EQ(test::DiffPixels(a1, a2), "");
    }
  }
}

// Drawing b into itself at (2, 1) must equal drawing an untouched copy, so overlapping rows must
// be read before they are overwritten.
TEST(RenderTables, DrawingABufferIntoItselfReadsTheOriginal) {
  TIKBitmap b = MakeNoise(9, 7, ik24RGB, 4);
  TIKBitmap original(b);
  TIKBitmap want(b);
  TRenderArgs a = OneToOne(b, 2, 1);
  // iklAverage depends on the destination, so reading already-written rows would change the
  // result.
  a.RenderOperation = iklAverage;
  RenderToTIKBitmap(original, want, a);
  RenderToTIKBitmap(b, b, a);
  EXPECT_EQ(test::DiffPixels(b, want), "");
}

TEST(RenderTables, SourceAccessIsRestoredAndDestinationFullCleared) {
  TIKBitmap src = Solid(3, 3, Grey(255));
  SetAlpha(src, 200);
  TIKBitmap dst = Solid(3, 3, Grey(255));
  // Filling with one colour sets Full, and drawing must clear it.
  dst.Fill(clWhite);
  ASSERT_TRUE(dst.Full());
  TRenderArgs a = OneToOne(src);
  RenderToTIKBitmap(src, dst, a);
  // The source and its alpha end at ikdReadWrite access whatever access the drawing used.
  EXPECT_EQ(src.Access(), ikdReadWrite);
  EXPECT_EQ(src.AlphaChannel()->Access(), ikdReadWrite);
  EXPECT_FALSE(dst.Full());
}

// --- threads and file-located buffers

// A set of drawings with both paths, scaling, alpha and clipping, made on fresh buffers.
struct Scene {
  const char* name;
  TIKRenderOperation op;
  int transparency;
  bool alpha;
  int xDst, yDst, dxDst, dyDst;
  bool solid;
};

// 700 x 300 sources against a 720 x 310 destination, with negative starts, reduction and
// enlargement, so drawing runs off every edge on both paths.
const Scene kScenes[] = {
    {"opaque Normal one to one", iklNormal, 255, false, -5, 3, 700, 300, false},
    {"MIN with alpha", iklMIN, 255, true, 3, -7, 700, 300, false},
    {"Normal at opacity 128", iklNormal, 128, false, 0, 0, 700, 300, false},
    {"Hue with alpha, reduced", iklHue, 200, true, 10, 10, 350, 150, false},
    {"Screen, enlarged, solid background", iklScreen, 255, false, -30, -20, 1500, 650, true},
    {"StereoOdd with alpha, enlarged", iklStereoOdd, 255, true, 1, 1, 1400, 601, false},
};

// Sources and destination are rebuilt from fixed seeds each call, so two calls for one Scene
// differ only in thread count or storage.
TIKBitmap DrawScene(const Scene& sc) {
  TIKBitmap src = MakeNoise(700, 300, ik24RGB, 21);
  if (sc.alpha) {
    TIKBitmap alpha = MakeNoise(700, 300, ik8g, 22);
    src.SetAlphaChannelFrom(&alpha);
    src.AlphaChannel()->SetFull(false);
  }
  TIKBitmap dst = MakeNoise(720, 310, ik24RGB, 23);
  TRenderArgs a;
  a.xDst = sc.xDst, a.yDst = sc.yDst, a.dxDst = sc.dxDst, a.dyDst = sc.dyDst;
  a.dxSrc = 700, a.dySrc = 300;
  a.RenderOperation = sc.op;
  a.Transparency = sc.transparency;
  a.SolidBackground = sc.solid;
  EXPECT_TRUE(RenderToTIKBitmap(src, dst, a));
  const bool onFile = DefaultMinFileSize() == 0; // inside test::ScopedMinFileSize(0)
  EXPECT_EQ(src.IsMemoryResident(), !onFile);
  EXPECT_EQ(dst.IsMemoryResident(), !onFile);
  if (sc.alpha) {
    EXPECT_EQ(src.AlphaChannel()->IsMemoryResident(), !onFile);
  }
  TIKBitmap inMemory;
  inMemory.SetMinFileSize(INT64_MAX);
  // The returned copy gets the largest minimum file size, so the comparison does not depend on how
  // dst was stored.
  inMemory.Assign(dst);
  return inMemory;
}

TEST(RenderBands, OneThreadAndManyGiveTheSameBytes) {
  for (const Scene& sc : kScenes) {
    SCOPED_TRACE(sc.name);
    TIKBitmap one, many;
    {
      // One thread and four threads must produce identical bytes.
      test::ScopedThreads t(1);
      one = DrawScene(sc);
    }
    {
      test::ScopedThreads t(4);
      many = DrawScene(sc);
    }
    EXPECT_EQ(test::DiffPixels(one, many), "");
  }
}

TEST(RenderBands, FileLocatedBuffersGiveTheSameBytes) {
  for (const Scene& sc : kScenes) {
    SCOPED_TRACE(sc.name);
    const TIKBitmap inMemory = DrawScene(sc);
    TIKBitmap onFile;
    {
      // A minimum file size of 0 makes the buffers created inside this scope file-located, which
      // DrawScene checks.
      test::ScopedMinFileSize fileRows(0);
      onFile = DrawScene(sc);
    }
    EXPECT_EQ(test::DiffPixels(inMemory, onFile), "");
  }
}

TEST(RenderBands, FileLocatedSourceIntoMemoryDestination) {
  TIKBitmap srcMem = MakeNoise(40, 30, ik24RGB, 31);
  const TIKBitmap alpha = MakeNoise(40, 30, ik8g, 32);
  srcMem.SetAlphaChannelFrom(&alpha);
  srcMem.AlphaChannel()->SetFull(false);
  TIKBitmap srcFile;
  {
    test::ScopedMinFileSize fileRows(0);
    // The copy is made inside the scope, so it and its alpha are file-located, as the asserts
    // below confirm.
    srcFile = TIKBitmap(srcMem);
  }
  ASSERT_FALSE(srcFile.IsMemoryResident());
  ASSERT_FALSE(srcFile.AlphaChannel()->IsMemoryResident());
  TIKBitmap d1 = MakeNoise(50, 35, ik24RGB, 33), d2(d1);
  TRenderArgs a;
  a.xDst = -3, a.yDst = 4, a.dxDst = 60, a.dyDst = 45, a.dxSrc = 40, a.dySrc = 30;
  a.RenderOperation = iklMIN;
  RenderToTIKBitmap(srcMem, d1, a);
  RenderToTIKBitmap(srcFile, d2, a);
  EXPECT_EQ(test::DiffPixels(d1, d2), "");
}

// --- several layers in steps

TEST(RenderLayers, StepsGiveTheSameBytesAsOneLayerAfterTheOther) {
  std::vector<TIKBitmap> sources;
  sources.push_back(MakeNoise(300, 220, ik24RGB, 71));
  sources.push_back(MakeNoise(150, 90, ik24RGB, 72));
  sources.push_back(MakeNoise(310, 230, ik24RGB, 73));
  sources.push_back(test::MakeBits(64, 40, [](int x, int y) { return (x ^ y) & 4; }));
  sources.push_back(MakeNoise(300, 220, ik24RGB, 74));
  const TIKBitmap alpha = MakeNoise(310, 230, ik8g, 75);
  sources[2].SetAlphaChannelFrom(&alpha);
  sources[2].AlphaChannel()->SetFull(false);
  struct Placement {
    int x, y, w, h, opacity;
    TIKRenderOperation op;
  };
  // Offsets and sizes push layers past every edge of the 320 x 240 start; layer 1 is scaled from
  // 150 x 90 to 300 x 180.
  const Placement placements[] = {{0, 0, 300, 220, 255, iklNormal},
                                  {-20, 150, 300, 180, 160, iklScreen},
                                  {5, -7, 310, 230, 255, iklMIN},
                                  {100, 30, 64, 40, 255, iklMAX},
                                  {-1, -1, 302, 222, 255, iklStereoOdd}};
  std::vector<TRenderLayer> layers;
  for (size_t i = 0; i < sources.size(); ++i) {
    TRenderLayer l;
    l.Source = &sources[i];
    const Placement& p = placements[i];
    l.Args.xDst = p.x, l.Args.yDst = p.y, l.Args.dxDst = p.w, l.Args.dyDst = p.h;
    l.Args.dxSrc = sources[i].Width(), l.Args.dySrc = sources[i].Height();
    l.Args.Transparency = p.opacity;
    l.Args.RenderOperation = p.op;
    layers.push_back(l);
  }
  layers.push_back(TRenderLayer{}); // empty entries are skipped
  const TIKBitmap start = MakeNoise(320, 240, ik24RGB, 76);
  TIKBitmap want(start);
  // Reference: each non-empty layer drawn in turn with RenderToTIKBitmap.
  for (const TRenderLayer& l : layers)
    if (l.Source) RenderToTIKBitmap(*l.Source, want, l.Args);
  // Splitting into bands must not depend on the thread count.
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    test::ScopedThreads t(threads);
    TIKBitmap got(start);
    RenderLayersToTIKBitmap(layers, got);
    EXPECT_EQ(test::DiffPixels(got, want), "");
  }
  // A layer drawn from the destination itself sees the layers below it.
  TIKBitmap got(start), want2(start);
  // The last entry now draws got into itself, so it must read got after all earlier layers have
  // been drawn.
  layers.back() = TRenderLayer{&got, OneToOne(got, 7, 3)};
  layers.back().Args.RenderOperation = iklAverage;
  for (size_t i = 0; i + 1 < layers.size(); ++i) RenderToTIKBitmap(*layers[i].Source, want2, layers[i].Args);
  // The reference draws from a snapshot taken after the lower layers, which is what the
  // self-drawing layer must see.
  TIKBitmap self(want2);
  RenderToTIKBitmap(self, want2, layers.back().Args);
  RenderLayersToTIKBitmap(layers, got);
  EXPECT_EQ(test::DiffPixels(got, want2), "");
}

// --- the filtered path

// With a filter and differing sizes, an ik24RGB or ik1g source is resampled first (its
// alpha alike) and drawn one to one: the same as resampling the clipped source rectangle
// here and drawing that.
TEST(RenderFiltered, ResamplesTheClippedRectangleThenDrawsOneToOne) {
  for (TIKPixelFormat f : {ik24RGB, ik1g}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap src = MakeNoise(10, 8, f, 41);
    const TIKBitmap alpha = MakeNoise(10, 8, ik8g, 42);
    src.SetAlphaChannelFrom(&alpha);
    src.AlphaChannel()->SetFull(false);
    const TIKBitmap d0 = MakeNoise(20, 15, ik24RGB, 43);
    TIKBitmap got(d0);
    TRenderArgs a;
    // 10 x 8 onto 25 x 17 at (-3, 2): ratio 0.4; the source starts at Round(1.2) = 1 and
    // keeps 9 columns; 22 destination columns remain, cut to the 20 of the destination,
    // which shortens the source by Trunc(2 * 0.4) = 0 columns. Rows: 8 onto 17 from 2,
    // cut to 13 rows, the source shortened by Trunc(4 * 8 / 17) = 1 row.
    a.xDst = -3, a.yDst = 2, a.dxDst = 25, a.dyDst = 17, a.dxSrc = 10, a.dySrc = 8;
    a.Filter = rfLanczos3;
    a.RenderOperation = iklMIN;
    a.Transparency = 200;
    ASSERT_TRUE(RenderToTIKBitmap(src, got, a));

    // A 9 x 7 crop from column 1, row 0, matching the clipped rectangle worked out above (8 rows
    // less the one Trunc(4 * 8 / 17) = 1 removes).
    TIKBitmap crop(9, 7, f);
    src.CopyRectTo(crop, 1, 0, 0, 0, 9, 7);
    TIKBitmap cropAlpha(9, 7, ik8g);
    alpha.CopyRectTo(cropAlpha, 1, 0, 0, 0, 9, 7);
    crop.SetAlphaChannelFrom(&cropAlpha);
    crop.AlphaChannel()->SetFull(false);
    TIKBitmap resampled;
    // Resampled straight to the 20 x 13 destination area, then drawn one to one at row 2.
    ASSERT_TRUE(ResampleBitmap(crop, resampled, 20, 13, rfLanczos3, TProgressRec{}));
    TIKBitmap want(d0);
    TRenderArgs one = OneToOne(resampled, 0, 2);
    // An ik1g source stays black and white Normal whatever its resampled format.
    one.RenderOperation = f == ik24RGB ? iklMIN : iklNormal;
    one.Transparency = 200;
    ASSERT_TRUE(RenderToTIKBitmap(resampled, want, one));
    EXPECT_EQ(test::DiffPixels(got, want), "");

    // And it is not the nearest-neighbour drawing.
    TIKBitmap nearest(d0);
    a.Filter = rfNone;
    RenderToTIKBitmap(src, nearest, a);
    // Guards that the filter really changed the output, so the equality above is not trivial.
    EXPECT_NE(test::DiffPixels(got, nearest), "");
  }
}

TEST(RenderFiltered, FilterIsIgnoredAtEqualSizesAndForOtherFormats) {
  for (TIKPixelFormat f : {ik24RGB, ik8g, ik8p}) {
    for (bool scaled : {false, true}) {
      if (f == ik24RGB && scaled) continue; // that one resamples
      SCOPED_TRACE(std::string(PixelFormatName(f)) + (scaled ? " scaled" : " equal sizes"));
      TIKBitmap src = MakeNoise(6, 5, f, 51);
      TIKBitmap d1 = MakeNoise(15, 12, ik24RGB, 52), d2(d1);
      TRenderArgs a;
      a.xDst = 1, a.yDst = 1, a.dxSrc = 6, a.dySrc = 5;
      a.dxDst = scaled ? 13 : 6, a.dyDst = scaled ? 11 : 5;
      // With and without rfBicubic the output must match: equal sizes never resample, and ik8g and
      // ik8p sources ignore the filter even when scaled.
      RenderToTIKBitmap(src, d1, a);
      a.Filter = rfBicubic;
      RenderToTIKBitmap(src, d2, a);
      EXPECT_EQ(test::DiffPixels(d1, d2), "");
    }
  }
}

} // namespace
} // namespace ink
