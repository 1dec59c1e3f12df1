/*
 * Exercises TImageView's layer stack: a new view starts with one layer filled with the background
 * colour, and layers can be added, copied from the current one, removed and cleared. Each test
 * builds its own view, so no state carries over between tests. Two checks recur after every
 * change: a valid layer stays current, and IKBitmap() follows that layer's bitmap. Image
 * operations reached through Proc() are expected to touch only the current layer.
 */
#include <gtest/gtest.h>

#include "layers/ImageView.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::Pixel24;

// Builds an equal-channel colour; callers pass 0..255 so the casts lose nothing.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

TEST(ImageView, StartsWithOneClearedLayer) {
  TImageView view(64, 48, clGray);
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_EQ(view.IKBitmap()->PixelFormat(), ik24RGB);
  // The far corner (63, 47) shows that the whole bitmap, not just its start, was filled with the
  // constructor's background.
  EXPECT_EQ(Pixel24(*view.IKBitmap(), 63, 47), Grey(128));
  EXPECT_FALSE(view.Layers(0).VisibleBox);
  EXPECT_TRUE(view.Layers(0).Locked);
}

TEST(ImageView, LayersAddMakesAClearedTopLayerCurrent) {
  TImageView view(640, 480, 0x336699);
  // Blanking layer 0 first means the new layer's background colour cannot have been copied from
  // the layer below.
  view.IKBitmap()->Fill(0);
  const int index = view.LayersAdd();
  EXPECT_EQ(index, 1);
  EXPECT_EQ(view.LayersCurrent(), 1);
  const TIKBitmap& b = *view.IKBitmap();
  EXPECT_EQ(b.Width(), 640);
  EXPECT_EQ(b.Height(), 480);
  EXPECT_EQ(b.PixelFormat(), ik24RGB);
  EXPECT_EQ(Pixel24(b, 320, 240), ColorToRGB(0x336699));
  EXPECT_EQ(view.CurrentLayer().PosX, 0);
  EXPECT_EQ(view.CurrentLayer().Transparency, 255);
}

TEST(ImageView, CreateFromSelectionCopiesTheCurrentLayerWithDefaults) {
  TImageView view(8, 6);
  *view.IKBitmap() = test::MakeNoise(8, 6, ik24RGB, 2);
  // Non-default attributes on the source layer show which ones the copy keeps: PosX 3 survives,
  // while transparency and operation go back to 255 and iklNormal.
  view.Layers(0).Transparency = 99;
  view.Layers(0).Operation = iklMIN;
  view.Layers(0).PosX = 3;
  view.LayersAdd();
  // LayersAdd made layer 1 current, so layer 0 is selected again to be the one copied; the copy
  // still lands on top, at index 2.
  view.SetLayersCurrent(0);
  const int n = view.LayersCreateFromSelection();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(view.LayersCurrent(), 2);
  EXPECT_EQ(test::DiffPixels(*view.Layers(2).Bitmap(), *view.Layers(0).Bitmap()), "");
  EXPECT_EQ(view.Layers(2).PosX, 3);
  EXPECT_EQ(view.Layers(2).Transparency, 255);
  EXPECT_EQ(view.Layers(2).Operation, iklNormal);
  EXPECT_TRUE(view.Layers(2).Visible);
}

TEST(ImageView, RemoveKeepsAValidCurrentLayer) {
  // sameLayerAsIndex is the pre-removal index of the layer object that must be current afterwards,
  // so identity is checked and not just an index.
  const struct {
    const char* name;
    int layers, current, remove, currentAfter, sameLayerAsIndex;
  } cases[] = {
      {"remove the current top layer", 6, 5, 5, 4, 4},
      {"remove below the current layer", 6, 3, 0, 2, 3},
      {"remove above the current layer", 6, 1, 4, 1, 1},
      {"only layer", 1, 0, 0, 0, 0},
      {"out of range", 3, 2, 7, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImageView view(4, 4);
    for (int i = 1; i < c.layers; ++i) view.LayersAdd();
    std::vector<TIKLayer*> layers;
    for (int i = 0; i < view.LayersCount(); ++i) layers.push_back(&view.Layers(i));
    view.SetLayersCurrent(c.current);
    view.LayersRemove(c.remove);
    // The count drops by one only with more than one layer and an in-range index: 3 layers
    // removing 7 keeps 3, and the only layer is never removed.
    EXPECT_EQ(view.LayersCount(), c.layers - (c.layers > 1 && c.remove < c.layers ? 1 : 0));
    EXPECT_EQ(view.LayersCurrent(), c.currentAfter);
    EXPECT_EQ(&view.CurrentLayer(), layers[static_cast<size_t>(c.sameLayerAsIndex)]);
    EXPECT_EQ(view.IKBitmap(), view.CurrentLayer().Bitmap());
  }
}

TEST(ImageView, ClearLeavesOneDefaultLayerFilledWithTheBackground) {
  TImageView view(10, 10, clWhite);
  for (int i = 0; i < 4; ++i) view.LayersAdd();
  // Changed attributes and an alpha channel on layer 0 check that clearing resets them rather than
  // keeping the old bottom layer.
  view.Layers(0).Transparency = 5;
  view.Layers(0).Visible = false;
  view.Layers(0).Operation = iklMIN;
  view.Layers(0).Bitmap()->AlphaChannel();
  view.SetBackground(clGray);
  view.LayersClear();
  ASSERT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_TRUE(view.Layers(0).Visible);
  EXPECT_EQ(view.Layers(0).Transparency, 255);
  EXPECT_EQ(view.Layers(0).Operation, iklNormal);
  EXPECT_FALSE(view.IKBitmap()->HasAlphaChannel());
  EXPECT_EQ(Pixel24(*view.IKBitmap(), 9, 9), Grey(128));
}

TEST(ImageView, CurrentLayerChangeNotifiesAndRefreshesOnlyOnChange) {
  TImageView view(4, 4);
  view.LayersAdd();
  int refreshes = 0;
  // Layer 1 is already current after LayersAdd, so selecting it again must not fire OnRefresh.
  view.OnRefresh = [&](void*) { ++refreshes; };
  view.SetLayersCurrent(1);
  EXPECT_EQ(refreshes, 0);
  view.SetLayersCurrent(0);
  EXPECT_EQ(refreshes, 1);
  // Indices out of range in both directions are ignored without a refresh.
  view.SetLayersCurrent(5);
  view.SetLayersCurrent(-1);
  EXPECT_EQ(refreshes, 1);
}

TEST(ImageView, OperationsActOnTheCurrentLayerOnly) {
  TImageView view(6, 6, clBlack);
  view.LayersAdd();
  view.LayersAdd();
  view.SetLayersCurrent(1);
  std::vector<int> progress;
  view.OnProgress = [&](void*, int p) { progress.push_back(p); };
  // Proc() has its own callback, so it is wired to the view's; the last report must be 100.
  view.Proc().OnProgress = view.OnProgress;
  view.Proc().Fill(0xFFFFFF);
  EXPECT_EQ(Pixel24(*view.Layers(1).Bitmap(), 2, 2), Grey(255));
  EXPECT_EQ(Pixel24(*view.Layers(0).Bitmap(), 2, 2), Grey(0));
  EXPECT_EQ(Pixel24(*view.Layers(2).Bitmap(), 2, 2), Grey(0));
  view.SetLayersCurrent(2);
  view.Proc().Negative();
  EXPECT_EQ(Pixel24(*view.Layers(2).Bitmap(), 2, 2), Grey(255));
  EXPECT_EQ(Pixel24(*view.Layers(0).Bitmap(), 2, 2), Grey(0));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST(ImageView, NonSelectableLayersFallBackToALowerOne) {
  TImageView view(4, 4);
  view.LayersAdd();
  view.LayersAdd();
  // Asking for the non-selectable top layer selects the next lower one, layer 1.
  view.Layers(2).Selectable = false;
  view.SetLayersCurrent(0);
  view.SetLayersCurrent(2);
  EXPECT_EQ(view.LayersCurrent(), 1);
}

TEST(ImageView, BlankAndIsEmpty) {
  TImageView view(30, 20);
  EXPECT_FALSE(view.IsEmpty());
  view.Blank();
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_EQ(view.IKBitmap()->Width(), 1);
}

} // namespace
} // namespace ink
