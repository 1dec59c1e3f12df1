// Flattening a view's layers (LayersDrawTo, LayersMergeAll) and copying a layer into an
// alpha channel (LayersCopyToAlpha).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "layers/BlendOps.h"
#include "layers/ImageView.h"
#include "layers/Render.h"
#include "layers/blend_oracle.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::MakeNoise;
using test::MakeRGB;
using test::Pixel24;

uint8_t B(int v) { return static_cast<uint8_t>(v); }
// A grey with the same level in all three channels.
TRGB Grey(int v) { return TRGB{B(v), B(v), B(v)}; }
TIKBitmap Solid(int w, int h, TRGB c) {
  return MakeRGB(w, h, [&](int, int) { return c; });
}

// TColor keeps red in the low byte, so 0x336699 is the same colour as kBackgroundRGB, which is
// written in TRGB's blue, green, red order. This colour fills the new areas of a grown
// destination.
constexpr TColor kBackground = 0x336699; // red 0x99, green 0x66, blue 0x33
const TRGB kBackgroundRGB{0x33, 0x66, 0x99};

// Appends a layer holding bitmap at a position and returns it.
TIKLayer& AddLayer(TImageView& view, TIKBitmap bitmap, int x, int y) {
  // The view takes the bitmap. CurrentLayer is read straight after, so the layer just added is the
  // one that gets positioned and returned.
  view.LayersAdd(std::make_unique<TIKBitmap>(std::move(bitmap)));
  TIKLayer& l = view.CurrentLayer();
  l.PosX = x;
  l.PosY = y;
  return l;
}

TEST(LayersDrawTo, SingleLayerCropsOrGrowsTheDestination) {
  // The destination starts larger, smaller and the same size, and always ends up as the 100 x 80
  // base, so its starting size has no effect.
  for (const auto& [w, h] : {std::pair{120, 90}, std::pair{50, 50}, std::pair{100, 80}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TImageView view(100, 80, kBackground);
    *view.IKBitmap() = MakeNoise(100, 80, ik24RGB, 1);
    TIKBitmap dest = Solid(w, h, Grey(7));
    view.LayersDrawTo(dest);
    EXPECT_EQ(test::DiffPixels(dest, *view.IKBitmap()), "");
  }
}

TEST(LayersDrawTo, NegativePositionMakesRoomLeftAndAbove) {
  TImageView view(100, 100, kBackground);
  *view.IKBitmap() = MakeNoise(100, 100, ik24RGB, 2);
  const TIKBitmap top = MakeNoise(50, 50, ik24RGB, 3);
  // The layer's top-left at (-10, -20) sets the composite's origin, so the extent is 110 x 120 and
  // layer 0 moves to (10, 20). Two areas are covered by neither layer and show the background: x
  // >= 50 above row 20, and x < 10 below row 50.
  AddLayer(view, TIKBitmap(top), -10, -20);
  TIKBitmap dest = Solid(1, 1, Grey(7));
  view.LayersDrawTo(dest);
  ASSERT_EQ(dest.Width(), 110);
  ASSERT_EQ(dest.Height(), 120);
  const TIKBitmap& base = *view.Layers(0).Bitmap();
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 110; ++x) {
      TRGB want = kBackgroundRGB;
      if (x < 50 && y < 50)
        want = Pixel24(top, x, y);
      else if (x >= 10 && y >= 20)
        want = Pixel24(base, x - 10, y - 20);
      ASSERT_EQ(Pixel24(dest, x, y), want) << x << "," << y;
    }
  // Drawing records where layer 0 went in the composite: the offset of 10 and 20 and its unscaled
  // 100 x 100 size.
  const TIKDrawingInfo& info = view.Layers(0).DrawingInfo;
  EXPECT_EQ(info.XDst, 10);
  EXPECT_EQ(info.YDst, 20);
  EXPECT_EQ(info.WidthDst, 100);
  EXPECT_EQ(info.HeightSrc, 100);
}

TEST(LayersDrawTo, HiddenLayersWidenCroppedLayersNever) {
  const TIKBitmap layer = MakeNoise(30, 30, ik24RGB, 4);
  const struct {
    const char* name;
    bool visible, cropped;
    int x, y;
    int width, height;
  } cases[] = {
      {"hidden layer beyond layer 0 widens", false, false, 90, 70, 120, 100},
      {"visible layer beyond layer 0 widens", true, false, 90, 70, 120, 100},
      {"cropped layer beyond layer 0 is cut", true, true, 90, 70, 100, 80},
      {"cropped layer left of and above layer 0 is cut", true, true, -5, -8, 100, 80},
      {"hidden cropped layer", false, true, -5, -8, 100, 80},
  };
  // Hidden layers still widen the extent although nothing of them is drawn. Cropped layers never
  // change it on either side, but their overlap with it is still drawn at their own offset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImageView view(100, 80, kBackground);
    *view.IKBitmap() = Solid(100, 80, Grey(200));
    TIKLayer& l = AddLayer(view, TIKBitmap(layer), c.x, c.y);
    l.Visible = c.visible;
    l.Cropped = c.cropped;
    TIKBitmap dest;
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.Width(), c.width);
    ASSERT_EQ(dest.Height(), c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int lx = x - c.x, ly = y - c.y;
        // Inside layer 0's rectangle the grey base shows, elsewhere the background of the widened
        // area.
        TRGB want = x < 100 && y < 80 ? Grey(200) : kBackgroundRGB;
        if (c.visible && lx >= 0 && lx < 30 && ly >= 0 && ly < 30) want = Pixel24(layer, lx, ly);
        ASSERT_EQ(Pixel24(dest, x, y), want) << x << "," << y;
      }
  }
}

TEST(LayersDrawTo, TooSmallLayersAreSkipped) {
  const struct {
    int w, h, minSize;
    bool drawn;
  } cases[] = {{1, 1, 2, false}, {1, 5, 2, true}, {5, 1, 2, true},
               {2, 2, 2, true},  {1, 1, 1, true}, {3, 3, 4, false}};
  // A layer is skipped only when both its sides are below MinBitmapSize: 1 x 1 under 2 and 3 x 3
  // under 4 are skipped. One short side (1 x 5, 5 x 1) or sides equal to the minimum still get
  // drawn.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", MinBitmapSize " +
                 std::to_string(c.minSize));
    TImageView view(6, 6, kBackground);
    view.MinBitmapSize = c.minSize;
    *view.IKBitmap() = Solid(6, 6, Grey(10));
    AddLayer(view, Solid(c.w, c.h, Grey(250)), 1, 1);
    TIKBitmap dest;
    view.LayersDrawTo(dest);
    EXPECT_EQ(Pixel24(dest, 1, 1), c.drawn ? Grey(250) : Grey(10));
  }
}

// Two layers: a base of colour d and a 1-pixel-high top layer; the composite at the top
// layer's pixels.
TEST(LayersDrawTo, OpacityAlphaAndOperation) {
  const struct {
    const char* name;
    int d, s;
    TIKRenderOperation op;
    int transparency;
    int alpha; // -1 none
    // Full marks the channel as entirely opaque; only then does alpha 255 copy the source exactly.
    bool alphaFull;
    int expected;
  } cases[] = {
      {"MIN opaque, black source makes black", 128, 0, iklMIN, 255, -1, false, 0},
      {"MIN opaque, white source leaves d", 128, 255, iklMIN, 255, -1, false, 128},
      {"MIN opaque, 200 over 128 leaves 128", 128, 200, iklMIN, 255, -1, false, 128},
      {"MIN at opacity 128, black over white", 255, 0, iklMIN, 128, -1, false, 127},
      {"Normal with an alpha of 255 not Full", 0, 255, iklNormal, 255, 255, false, 254},
      {"Normal with an alpha of 255 flagged Full", 0, 255, iklNormal, 255, 255, true, 255},
      {"opacity 100 caps alpha 200", 0, 255, iklNormal, 100, 200, false, 99},
      {"alpha 60 under opacity 255", 0, 255, iklNormal, 255, 60, false, 59},
  };
  // Expected values follow Mix with an alpha equal to the smaller of Transparency and the channel
  // value. min(200, 100) = 100 gives floor(100 * 255 / 256) = 99, and alpha 60 gives floor(15300 /
  // 256) = 59. MIN at 128, black over white, gives 255 + floor(-127.5) = 127.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImageView view(4, 3, kBackground);
    *view.IKBitmap() = Solid(4, 3, Grey(c.d));
    TIKLayer& l = AddLayer(view, Solid(4, 3, Grey(c.s)), 0, 0);
    l.Operation = c.op;
    l.Transparency = c.transparency;
    if (c.alpha >= 0) {
      // The whole channel gets one value, so every pixel of the layer has the same alpha, and any
      // pixel can be checked.
      l.Bitmap()->AlphaChannel()->Fill(c.alpha);
      l.Bitmap()->AlphaChannel()->SetFull(c.alphaFull);
    }
    TIKBitmap dest;
    view.LayersDrawTo(dest);
    EXPECT_EQ(Pixel24(dest, 3, 2), Grey(c.expected));
  }
}

TEST(LayersDrawTo, OneBitLayerIsDrawnAsNormalWhateverItsOperation) {
  TImageView view(8, 1, kBackground);
  *view.IKBitmap() = Solid(8, 1, Grey(90));
  // Set bits come out white and clear bits black even under MIN. MIN would keep the grey 90 under
  // the white pixels.
  TIKLayer& l = AddLayer(view, test::MakeBits(8, 1, [](int x, int) { return x % 2 == 0; }), 0, 0);
  l.Operation = iklMIN;
  TIKBitmap dest;
  view.LayersDrawTo(dest);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel24(dest, x, 0), Grey(x % 2 == 0 ? 255 : 0)) << x;
}

TEST(LayersDrawTo, LayerZeroIsDrawnOverTheOldPixels) {
  TImageView view(5, 4, kBackground);
  *view.IKBitmap() = Solid(5, 4, Grey(255));
  // Layer 0 itself is mixed at opacity 128 into what the destination already holds: Mix(0, 255,
  // 128) = floor(32640 / 256) = 127 over the old black.
  view.Layers(0).Transparency = 128;
  view.Layers(0).PosX = 2; // the extent grows to 7 columns; columns 0-1 keep old pixels
  TIKBitmap dest = Solid(6, 4, Grey(0));
  view.LayersDrawTo(dest);
  ASSERT_EQ(dest.Width(), 7);
  // Columns 0-1: old pixels, not covered. Columns 2-5: white mixed at 128 over the old
  // black. Column 6: new area, filled with the background, then mixed.
  const TRGB want[7] = {Grey(0),
                        Grey(0),
                        Grey(127),
                        Grey(127),
                        Grey(127),
                        Grey(127),
                        oracle::Mix(kBackgroundRGB, Grey(255), 128)};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(Pixel24(dest, x, 3), want[x]) << x;
}

TEST(LayersDrawTo, DestinationOfAnotherFormatIsConvertedFirst) {
  TImageView view(4, 3, kBackground);
  *view.IKBitmap() = Solid(4, 3, Grey(100));
  // The same view is drawn into three buffers. Each comes out 24-bit and 6 wide, with its old
  // pixels converted and kept in columns 0-1.
  view.Layers(0).PosX = 2; // columns 0-1 keep the destination's old pixels
  {
    SCOPED_TRACE("empty buffer");
    TIKBitmap dest;
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.PixelFormat(), ik24RGB);
    ASSERT_EQ(dest.Width(), 6);
    EXPECT_EQ(Pixel24(dest, 0, 0), kBackgroundRGB);
    EXPECT_EQ(Pixel24(dest, 2, 0), Grey(100));
  }
  {
    SCOPED_TRACE("one-bit buffer");
    // Set bits convert to white and clear bits to black. Row 2 lies beyond the old 2-row buffer
    // and gets the background.
    TIKBitmap dest = test::MakeBits(3, 2, [](int x, int y) { return (x + y) % 2 == 0; });
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.PixelFormat(), ik24RGB);
    ASSERT_EQ(dest.Width(), 6);
    ASSERT_EQ(dest.Height(), 3);
    EXPECT_EQ(Pixel24(dest, 0, 0), Grey(255));
    EXPECT_EQ(Pixel24(dest, 1, 0), Grey(0));
    EXPECT_EQ(Pixel24(dest, 0, 1), Grey(0));
    EXPECT_EQ(Pixel24(dest, 0, 2), kBackgroundRGB);
    EXPECT_EQ(Pixel24(dest, 3, 1), Grey(100));
  }
  {
    SCOPED_TRACE("grey buffer");
    // Grey levels 80 and 40 carry over into all three channels.
    TIKBitmap dest = test::MakeGrey(2, 2, [](int x, int) { return B(x ? 40 : 80); });
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.PixelFormat(), ik24RGB);
    EXPECT_EQ(Pixel24(dest, 0, 1), Grey(80));
    EXPECT_EQ(Pixel24(dest, 1, 1), Grey(40));
    EXPECT_EQ(Pixel24(dest, 5, 2), Grey(100));
  }
}

TEST(LayersDrawTo, NothingIsDrawnWhenTheCurrentAlphaDoesNotFit) {
  TImageView view(4, 3, kBackground);
  *view.IKBitmap() = Solid(4, 3, Grey(100));
  // A 6 x 3 layer given an alpha channel of only 2 x 2.
  TIKLayer& l = AddLayer(view, Solid(6, 3, Grey(10)), 0, 0);
  const TIKBitmap narrow(2, 2, ik8g);
  l.Bitmap()->SetAlphaChannelFrom(&narrow);
  TIKBitmap dest = Solid(1, 1, Grey(7));
  // Layer 0 is not drawn either: pixel (0, 0) keeps the old 7 although the grey-100 base covers
  // it. The area outside the old 1 x 1 buffer gets the background.
  view.LayersDrawTo(dest);
  // Still resized and filled.
  ASSERT_EQ(dest.Width(), 6);
  EXPECT_EQ(Pixel24(dest, 0, 0), Grey(7));
  EXPECT_EQ(Pixel24(dest, 2, 2), kBackgroundRGB);
}

TEST(LayersDrawTo, DisplayStateIsRestoredAndTheViewRefreshed) {
  TImageView view(5, 5, kBackground);
  // A 3 x 3 layer at (-4, -1) widens the extent to columns -4 to 4, nine in all, and puts its
  // top-left pixel at (0, 0) of the destination.
  AddLayer(view, Solid(3, 3, Grey(1)), -4, -1);
  view.Display.ZoomX = 50;
  view.Display.ZoomY = 25;
  view.Display.ViewX = 7;
  view.Display.ViewY = 8;
  view.Display.OffsetX = 3;
  view.Display.ExtentWidth = 11;
  view.Display.ReferenceHeight = 12;
  view.Display.BackgroundStyle = ikbsGrid;
  // Fields are compared one by one after drawing, so drawing may change the display state only
  // while it runs.
  const TViewDisplay before = view.Display;
  int refreshes = 0;
  // Counts refresh callbacks; at least one is needed during the call.
  view.OnRefresh = [&](void*) { ++refreshes; };
  TIKBitmap dest;
  view.LayersDrawTo(dest);
  EXPECT_EQ(dest.Width(), 9); // drawn at full size whatever the display state
  EXPECT_EQ(Pixel24(dest, 0, 0), Grey(1));
  EXPECT_EQ(view.Display.ZoomX, before.ZoomX);
  EXPECT_EQ(view.Display.ZoomY, before.ZoomY);
  EXPECT_EQ(view.Display.ViewX, before.ViewX);
  EXPECT_EQ(view.Display.ViewY, before.ViewY);
  EXPECT_EQ(view.Display.OffsetX, before.OffsetX);
  EXPECT_EQ(view.Display.OffsetY, before.OffsetY);
  EXPECT_EQ(view.Display.ExtentWidth, before.ExtentWidth);
  EXPECT_EQ(view.Display.ReferenceHeight, before.ReferenceHeight);
  EXPECT_EQ(view.Display.BackgroundStyle, before.BackgroundStyle);
  EXPECT_GE(refreshes, 1);
}

TEST(LayersDrawTo, IntoOneOfTheViewsOwnBuffers) {
  TImageView view(6, 5, kBackground);
  *view.IKBitmap() = MakeNoise(6, 5, ik24RGB, 5);
  // A 4 x 4 layer at (-2, 3) extends the extent left and below and is mixed at opacity 90.
  AddLayer(view, MakeNoise(4, 4, ik24RGB, 6), -2, 3).Transparency = 90;
  // want starts as a copy of layer 1, so both destinations begin with the same old pixels. The
  // second call draws into layer 1's own bitmap while it is also a source, and must give the same
  // result.
  TIKBitmap want(*view.Layers(1).Bitmap());
  view.LayersDrawTo(want);
  view.LayersDrawTo(*view.Layers(1).Bitmap());
  EXPECT_EQ(test::DiffPixels(*view.Layers(1).Bitmap(), want), "");
}

TEST(LayersDrawTo, ResizedLayerIsScaledWithItsOwnFilter) {
  for (bool useFilter : {false, true}) {
    SCOPED_TRACE(useFilter ? "layer filter" : "nearest");
    TImageView view(30, 20, kBackground);
    *view.IKBitmap() = MakeNoise(30, 20, ik24RGB, 8);
    const TIKBitmap small = MakeNoise(10, 7, ik24RGB, 9);
    TIKLayer& l = AddLayer(view, TIKBitmap(small), 3, 2);
    // The layer is shown at 25 x 16 while its bitmap stays 10 x 7, so drawing has to scale it. The
    // extent stays 30 wide since 3 + 25 = 28.
    l.SetWidth(25);
    l.SetHeight(16);
    l.ResampleFilter = rfBicubic;
    l.UseResampleFilter = useFilter;
    TIKBitmap dest;
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.Width(), 30);
    // Expected result: the small bitmap rendered directly over a copy of layer 0 at the same place
    // and size.
    TIKBitmap want(*view.Layers(0).Bitmap());
    TIKBitmap source(small);
    TRenderArgs a;
    a.xDst = 3, a.yDst = 2, a.dxDst = 25, a.dyDst = 16, a.dxSrc = 10, a.dySrc = 7;
    // With UseResampleFilter off, the expected drawing uses no filter even though ResampleFilter
    // is bicubic.
    a.Filter = useFilter ? rfBicubic : rfNone;
    RenderToTIKBitmap(source, want, a);
    EXPECT_EQ(test::DiffPixels(dest, want), "");
  }
}

// A five-layer document like the styliser's: photo, background at an opacity, colours,
// and two MIN layers, layers 2 to 4 with a mask alpha. Compared pixel by pixel with the
// mixing rule applied here layer by layer, with 1 and several threads and with every
// buffer in a file.
class FiveLayers : public ::testing::TestWithParam<int> {};

TEST_P(FiveLayers, MatchesTheLayerByLayerRule) {
  const int mode = GetParam(); // 0: one thread, 1: four threads, 2: file-located buffers
  // The thread count and, in mode 2, the file-size threshold hold until the scope ends. A
  // threshold of 0 puts the buffers in files, as the checks below confirm for layer 3, its channel
  // and the destination.
  test::ScopedThreads threads(mode == 1 ? 4 : 1);
  std::optional<test::ScopedMinFileSize> onFile;
  if (mode == 2) onFile.emplace(0);
  const int w = 400, h = 240;
  const TIKBitmap mask = MakeNoise(w, h, ik8g, 60);
  TIKBitmap layers[5] = {MakeNoise(w, h, ik24RGB, 61), Solid(w, h, TRGB{200, 220, 240}),
                         MakeNoise(w, h, ik24RGB, 62), MakeNoise(w, h, ik24RGB, 63),
                         MakeNoise(w, h, ik24RGB, 64)};
  // The expectation never uses layer 0's opacity; it starts from layer 0's pixels as they are.
  const int opacity[5] = {255, 180, 230, 255, 200};
  const TIKRenderOperation op[5] = {iklNormal, iklNormal, iklNormal, iklMIN, iklMIN};
  // Every layer covers the whole view at (0, 0), so the white background never shows.
  TImageView view(w, h, clWhite);
  *view.IKBitmap() = TIKBitmap(layers[0]);
  for (int i = 1; i < 5; ++i) {
    TIKLayer& l = AddLayer(view, TIKBitmap(layers[i]), 0, 0);
    l.Transparency = opacity[i];
    l.Operation = op[i];
    if (i >= 2) {
      l.Bitmap()->SetAlphaChannelFrom(&mask);
      // With Full cleared, even a mask value of 255 goes through Mix.
      l.Bitmap()->AlphaChannel()->SetFull(false);
    }
  }
  if (mode == 2) {
    ASSERT_FALSE(view.Layers(3).Bitmap()->IsMemoryResident());
    ASSERT_FALSE(view.Layers(3).Bitmap()->AlphaChannel()->IsMemoryResident());
  }
  TIKBitmap dest;
  view.LayersDrawTo(dest);
  ASSERT_EQ(dest.Width(), w);
  if (mode == 2) {
    ASSERT_FALSE(dest.IsMemoryResident());
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB d = Pixel24(layers[0], x, y);
      for (int i = 1; i < 5; ++i) {
        // Masked layers take the smaller of mask and opacity, so mask 250 under opacity 200 gives
        // 200. Layer 1 uses its opacity of 180 alone.
        const int a = i >= 2 ? std::min<int>(test::Pixel8(mask, x, y), opacity[i]) : opacity[i];
        // Layers are applied bottom up, and each result becomes d for the next. The operation sees
        // the composite built so far and row y.
        d = oracle::Mix(d, oracle::PixelOracle(op[i], Pixel24(layers[i], x, y), d, y), a);
      }
      ASSERT_EQ(Pixel24(dest, x, y), d) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FiveLayers, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& p) {
      return std::string(p.param == 0 ? "OneThread" : p.param == 1 ? "FourThreads" : "FileLocated");
    });

// --- LayersCopyToAlpha

TEST(LayersCopyToAlpha, MaskIsAnchoredTopLeftCroppedAndPaddedWithZero) {
  TImageView view(100, 200, kBackground);
  const TIKBitmap mask = MakeNoise(200, 100, ik24RGB, 7);
  AddLayer(view, TIKBitmap(mask), 30, 40); // current; its position is ignored
  int refreshes = 0;
  view.OnRefresh = [&](void*) { ++refreshes; };
  // Copies the current layer's grey into layer 0's channel.
  view.LayersCopyToAlpha(0);
  const TIKBitmap* alpha = view.Layers(0).Bitmap()->AlphaChannelIfAny();
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(alpha->PixelFormat(), ik8g);
  ASSERT_EQ(alpha->Width(), 100);
  ASSERT_EQ(alpha->Height(), 200);
  // Full stays false, so the channel always takes the mixing path.
  EXPECT_FALSE(alpha->Full());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) {
      int want = 0;
      // The channel has layer 0's 100 x 200 size with the mask at its top-left. Mask columns 100
      // and up are dropped, and rows 100 and up, beyond the mask, are 0.
      if (y < 100) {
        const TRGB c = Pixel24(mask, x, y);
        // Each alpha value is the floored weighted grey of the mask pixel.
        want = oracle::Grey(c.r, c.g, c.b);
      }
      ASSERT_EQ(test::Pixel8(*alpha, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(test::DiffPixels(*view.IKBitmap(), mask), ""); // the current layer is unchanged
  // Only the target layer receives a channel; the current layer's bitmap stays without one.
  EXPECT_FALSE(view.IKBitmap()->HasAlphaChannel());
  EXPECT_GE(refreshes, 1);
}

// A colour picture of the layer's own size converts straight into the channel: with or
// without a channel there before, in memory or in a temporary file.
TEST(LayersCopyToAlpha, ColourPictureOfTheLayersSizeTurnsGrey) {
  for (const bool existing : {false, true})
    for (const bool fileLocated : {false, true}) {
      SCOPED_TRACE(std::string(existing ? "existing channel" : "new channel") + (fileLocated ? ", file" : ""));
      TImageView view(37, 19, kBackground);
      // Layer 0's bitmap is moved to a file before the mask layer is added, so the channel is
      // written to a file-located layer.
      if (fileLocated) view.IKBitmap()->SetLocation(ikFile);
      // A channel filled with 9 must be overwritten everywhere, not merged.
      if (existing) view.IKBitmap()->AlphaChannel()->Fill(9);
      const TIKBitmap mask = MakeNoise(37, 19, ik24RGB, 11);
      AddLayer(view, TIKBitmap(mask), 0, 0);
      view.LayersCopyToAlpha(0);
      const TIKBitmap* alpha = view.Layers(0).Bitmap()->AlphaChannelIfAny();
      ASSERT_NE(alpha, nullptr);
      ASSERT_EQ(alpha->PixelFormat(), ik8g);
      ASSERT_EQ(alpha->Width(), 37);
      ASSERT_EQ(alpha->Height(), 19);
      EXPECT_FALSE(alpha->Full());
      for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 37; ++x) {
          const TRGB c = Pixel24(mask, x, y);
          ASSERT_EQ(test::Pixel8(*alpha, x, y), oracle::Grey(c.r, c.g, c.b)) << x << "," << y;
        }
      // The mask layer is still current and unchanged.
      EXPECT_EQ(test::DiffPixels(*view.IKBitmap(), mask), "");
    }
}

TEST(LayersCopyToAlpha, OneBitWhiteMaskGivesAnUnflaggedOpaqueChannel) {
  TImageView view(6, 4, kBackground);
  view.IKBitmap()->AlphaChannel()->Fill(9); // an existing channel is replaced
  AddLayer(view, test::MakeBits(6, 4, [](int x, int) { return x != 2; }), 0, 0);
  view.LayersCopyToAlpha(0);
  const TIKBitmap* alpha = view.Layers(0).Bitmap()->AlphaChannelIfAny();
  ASSERT_NE(alpha, nullptr);
  // Set bits map to 255 and clear bits to 0. The Full flag stays false.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(test::Pixel8(*alpha, x, 3), x == 2 ? 0 : 255) << x;
  EXPECT_FALSE(alpha->Full());
}

TEST(LayersCopyToAlpha, IntoTheCurrentLayerAndOutOfRange) {
  TImageView view(5, 3, kBackground);
  *view.IKBitmap() = MakeRGB(5, 3, [](int x, int) { return Grey(x * 50); });
  // Index 0 is also the current layer here, so it copies its own grey into its own channel: at x =
  // 4, Grey(200) gives 200.
  view.LayersCopyToAlpha(0);
  const TIKBitmap* alpha = view.IKBitmap()->AlphaChannelIfAny();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(test::Pixel8(*alpha, 4, 2), 200);
  // -1, 1 and 99 name no layer in a one-layer view; they leave the stack at one layer.
  for (int bad : {-1, 1, 99}) view.LayersCopyToAlpha(bad); // ignored
  EXPECT_EQ(view.LayersCount(), 1);
}

// --- LayersMergeAll

TEST(LayersMergeAll, ReplacesTheStackByOneFlattenedLayer) {
  TImageView view(10, 8, kBackground);
  *view.IKBitmap() = Solid(10, 8, TRGB{0, 0, 255});
  AddLayer(view, Solid(4, 4, TRGB{255, 0, 0}), -2, -2);
  AddLayer(view, Solid(6, 5, Grey(40)), 2, 1).Operation = iklMIN; // current: the merged size
  // A fourth, empty layer is added and hidden and must not affect the merge. Layer 2 is then made
  // current again, since its size sets the merged size.
  view.LayersAdd();
  view.CurrentLayer().Visible = false;
  view.SetLayersCurrent(2);
  // The processor is taken before merging, so the check below sees it retargeted to the merged
  // bitmap.
  TImageProc& proc = view.Proc();
  view.LayersMergeAll();
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_EQ(proc.Target(), view.IKBitmap());
  const TIKBitmap& m = *view.IKBitmap();
  ASSERT_EQ(m.PixelFormat(), ik24RGB);
  // The merged bitmap takes the current layer's 6 x 5 size with its origin at layer 0's. Layer 1
  // at (-2, -2) shows only in the top-left 2 x 2, and layer 2 from (2, 1) on.
  ASSERT_EQ(m.Width(), 6);
  ASSERT_EQ(m.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // TRGB lists blue, green, red, so {0, 0, 255} is the red base and {255, 0, 0} the blue of
      // layer 1.
      TRGB want{0, 0, 255};
      if (x < 2 && y < 2) want = TRGB{255, 0, 0};
      if (x >= 2 && y >= 1) want = TRGB{0, 0, 40}; // MIN of grey 40 with red
      EXPECT_EQ(Pixel24(m, x, y), want) << x << "," << y;
    }
  // The single remaining layer sits at the origin with the Normal operation.
  EXPECT_EQ(view.Layers(0).PosX, 0);
  EXPECT_EQ(view.Layers(0).Operation, iklNormal);
}

} // namespace
} // namespace ink
