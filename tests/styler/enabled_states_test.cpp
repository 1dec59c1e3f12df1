/*
 * Walks one stylize document through a session and checks, after each step, which parts of the
 * window `Enabled()` reports. The steps are empty, opened, applied, mask loaded, layers hidden,
 * mask deleted, and opened again. `Check` compares every flag of `TEnabledStates` with one
 * `Expected` row and traces the step name, so a failure says where in the session it happened.
 */
#include <gtest/gtest.h>

#include "core/Bitmap.h"
#include "io/ImageIO.h"
#include "styler/StylizeDocument.h"

namespace ink {
namespace {

// What the window enables, state by state: one row per step of a session.
struct Expected {
  const char* step;
  // The trailing underscore on `export_` avoids the keyword; `background` stands for two controls
  // at once (see `Check`).
  bool mainView, sidePalette, postwork, transforms, export_, thumbnail, outline, background;
};

void Check(const TStylizeDocument& doc, const Expected& e) {
  SCOPED_TRACE(e.step);
  const TEnabledStates s = doc.Enabled();
  EXPECT_EQ(s.MainView, e.mainView);
  EXPECT_EQ(s.SidePalette, e.sidePalette);
  EXPECT_EQ(s.PanelPostwork, e.postwork);
  EXPECT_EQ(s.TransformItems, e.transforms);
  EXPECT_EQ(s.ExportButtons, e.export_);
  EXPECT_EQ(s.MaskThumbnail, e.thumbnail);
  EXPECT_EQ(s.OutlineOpacity, e.outline);
  EXPECT_EQ(s.BackgroundOpacity, e.background);
  // One expected flag covers both the background opacity and the background colour, so these two
  // controls must always switch together.
  EXPECT_EQ(s.BackgroundColour, e.background);
}

TEST(EnabledStates, FollowTheWorkflowMaskAndViewCheckBoxes) {
  const std::string photo = INKVALE_TEST_DATA "/app/sea.png";
  TStylizeDocument doc;
  Check(doc, {"start", false, false, false, false, false, false, false, false});
  ASSERT_TRUE(doc.Open(photo));
  // Opening already enables export, but the post-work panel and transform items stay off until
  // `Apply` has run.
  Check(doc, {"open", true, true, false, false, true, false, false, false});
  doc.Apply();
  Check(doc, {"apply", true, true, true, true, true, false, true, true});
  ASSERT_TRUE(doc.LoadMask(photo));
  Check(doc, {"load mask", true, true, true, true, true, true, true, true});
  // Hiding a layer disables only that layer's opacity control; the other flags keep their applied
  // values.
  doc.SetLayerVisible(kLayerOutline, false);
  Check(doc, {"outline hidden", true, true, true, true, true, true, false, true});
  doc.SetLayerVisible(kLayerBackground, false);
  Check(doc, {"background hidden", true, true, true, true, true, true, false, false});
  // Both layers are shown again before `DeleteMask`, so the next row differs from "apply" only
  // through the mask.
  doc.SetLayerVisible(kLayerOutline, true);
  doc.SetLayerVisible(kLayerBackground, true);
  doc.DeleteMask();
  Check(doc, {"delete mask", true, true, true, true, true, false, true, true});
  // Opening again drops the applied effects and the mask, returning to exactly the "open" row.
  ASSERT_TRUE(doc.Open(photo));
  Check(doc, {"open again", true, true, false, false, true, false, false, false});
}

} // namespace
} // namespace ink
