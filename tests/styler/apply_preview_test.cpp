#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ops/Resample.h"
#include "styler/ApplyPreview.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

std::string Photo(const std::string& name) { return std::string(INKVALE_PHOTOS) + "/" + name; }
std::string Fixture(const std::string& name) { return std::string(INKVALE_TEST_DATA) + "/" + name; }

TIKBitmap DocumentComposite(TStylizeDocument& doc) {
  TIKBitmap composite;
  doc.ImageView1.LayersDrawTo(composite);
  return composite;
}

// Mean absolute difference of the grey levels of two pictures of one size, after both are
// shrunk by the box filter to a quarter of their sides: the thin outline lines of a proxy
// and of a shrunk full-size document never fall on exactly the same pixels, the tones they
// make do.
double ToneDistance(const TIKBitmap& a, const TIKBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  const int w = std::max(1, a.Width() / 4), h = std::max(1, a.Height() / 4);
  TIKBitmap sa, sb;
  EXPECT_TRUE(ResampleBitmap(a, sa, w, h, rfFastLinear, TProgressRec{}));
  EXPECT_TRUE(ResampleBitmap(b, sb, w, h, rfFastLinear, TProgressRec{}));
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = test::Pixel24(sa, x, y), q = test::Pixel24(sb, x, y);
      sum += std::abs(GreyLevel(p.r, p.g, p.b) - GreyLevel(q.r, q.g, q.b));
    }
  return sum / (static_cast<double>(w) * h);
}

// Settings that use every chain, with widths and radii large enough for scaling to matter.
void UseEveryChain(TStylizeDocument& doc) {
  doc.OutlineTrackBar.SetPosition(24);
  doc.OutlineBlur.SetPosition(2);
  doc.OutlineStylize.SetPosition(3);
  doc.ShadingAmount.SetPosition(60);
  doc.ShadingBlur.SetPosition(4);
  doc.ToonColours.SetPosition(8);
  doc.ToonBlur.SetPosition(6);
}

// When the picture fits the box the proxy is the picture itself, and the preview must be
// exactly what Apply shows: same steps, same layers, same mask, same blending.
TEST(ApplyPreviewTest, AtFullSizeThePreviewIsApplysComposite) {
  struct Case {
    const char* name;
    std::string file;
    void (*set)(TStylizeDocument&);
    const char* mask;
  };
  const Case cases[] = {
      {"start values", Photo("chelsea.png"), [](TStylizeDocument&) {}, nullptr},
      {"every chain and white balance", Photo("chelsea.png"),
       [](TStylizeDocument& d) {
         UseEveryChain(d);
         d.WhiteBalance.Checked = true;
       },
       nullptr},
      {"layer settings", Photo("chelsea.png"),
       [](TStylizeDocument& d) {
         d.SetBackgroundColour(0x3080C0);
         d.BackgroundOpacity.SetPosition(100);
         d.ShadingOpacity.SetPosition(40);
         d.SetLayerVisible(kLayerOutline, false);
       },
       nullptr},
      {"transparent photo and a mask with alpha", Fixture("png/rgba_band_ramp.png"), [](TStylizeDocument&) {},
       "png/mask_rgba_16x6.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStylizeDocument doc;
    ASSERT_TRUE(doc.Open(c.file));
    c.set(doc);
    doc.Apply();
    if (c.mask) {
      ASSERT_TRUE(doc.LoadMask(Fixture(c.mask)));
    }
    TApplyPreview preview(doc);
    const TPreviewJob job = preview.Job(4000, 4000);
    ASSERT_FALSE(job.IsEmpty());
    EXPECT_EQ(job.Source->Scale(), 1.0);
    EXPECT_EQ(test::DiffPixels(RenderPreview(job), DocumentComposite(doc)), "");
  }
}

// A pristine copy of several layers is flattened as Apply flattens it before the proxy is
// made. (No reader gives one today; a picture with a second layer on top stands in.)
TEST(ApplyPreviewTest, APristineCopyOfSeveralLayersIsPreviewedFlattened) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo("chelsea.png")));
  TIKBitmap patch = test::MakeRGB(60, 40, [](int x, int) { return TRGB{0, static_cast<uint8_t>(4 * x), 255}; });
  doc.ImageViewRevert.LayersAdd(patch);
  doc.ImageViewRevert.CurrentLayer().PosX = 100;
  doc.ImageViewRevert.CurrentLayer().PosY = 50;
  doc.Apply();
  TApplyPreview preview(doc);
  const TPreviewJob full = preview.Job(1000, 1000);
  ASSERT_FALSE(full.IsEmpty());
  EXPECT_EQ(test::DiffPixels(RenderPreview(full), DocumentComposite(doc)), "");
  const TIKBitmap small = RenderPreview(preview.Job(150, 150));
  EXPECT_EQ(small.Width(), 150);
  EXPECT_EQ(small.Height(), 100);
}

// On a proxy the preview looks like the full-size document shrunk to the proxy's size, and
// scaling the widths and radii is what makes it so: the same settings taken literally on the
// proxy look at least twice as far off.
TEST(ApplyPreviewTest, TheProxyLooksLikeTheShrunkDocument) {
  for (const char* name : {"coffee.png", "rocket.jpg"}) {
    for (int box : {300, 160}) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(box));
      TStylizeDocument doc;
      ASSERT_TRUE(doc.Open(Photo(name)));
      UseEveryChain(doc);
      doc.Apply();
      TApplyPreview preview(doc);
      const TPreviewJob job = preview.Job(box, box);
      ASSERT_FALSE(job.IsEmpty());
      const TIKBitmap shown = RenderPreview(job);
      ASSERT_EQ(shown.Width(), box);
      EXPECT_NEAR(job.Source->Scale(), static_cast<double>(box) / doc.ImageViewRevert.IKBitmap()->Width(), 1e-9);

      TIKBitmap truth;
      ASSERT_TRUE(ResampleBitmap(DocumentComposite(doc), truth, shown.Width(), shown.Height(), rfFastLinear, TProgressRec{}));
      TPreviewJob literal = job; // the same proxy photo, the settings not scaled
      literal.Source = TPreviewSource::Make(job.Source->Photo(), box, box);
      const double scaled = ToneDistance(shown, truth);
      const double unscaled = ToneDistance(RenderPreview(literal), truth);
      EXPECT_LT(scaled, 14.0); // grey levels of 255
      EXPECT_LT(scaled * 2, unscaled);
    }
  }
}

TEST(ApplyPreviewTest, PreviewsLeaveTheDocumentAlone) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo("chelsea.png")));
  doc.Apply();
  const TIKBitmap before = DocumentComposite(doc);
  const TIKBitmap pristine(*doc.ImageViewRevert.IKBitmap());
  TApplyPreview preview(doc);
  for (int blur : {0, 5, 10}) {
    doc.ToonBlur.SetPosition(blur);
    EXPECT_GT(RenderPreview(preview.Job(200, 200)).Width(), 0);
  }
  EXPECT_EQ(doc.ImageView1.LayersCount(), 5);
  EXPECT_EQ(doc.ImageView1.LayersCurrent(), kLayerOutline);
  EXPECT_EQ(test::DiffPixels(DocumentComposite(doc), before), "");
  EXPECT_EQ(test::DiffPixels(*doc.ImageViewRevert.IKBitmap(), pristine), "");
}

TEST(ApplyPreviewTest, TheProxyIsMadeOncePerPictureAndBox) {
  TStylizeDocument doc;
  TApplyPreview preview(doc);
  EXPECT_TRUE(preview.Job(200, 200).IsEmpty()); // nothing opened yet
  ASSERT_TRUE(doc.Open(Photo("chelsea.png"))); // 451 x 300
  const auto first = preview.Job(200, 200).Source;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Photo().Width(), 200);
  EXPECT_EQ(first->Photo().Height(), 133);
  doc.ToonBlur.SetPosition(7);
  const TPreviewJob again = preview.Job(200, 200);
  EXPECT_EQ(again.Source, first);
  EXPECT_EQ(again.Settings[TSliderId::ToonBlur], 7);
  EXPECT_NE(preview.Job(100, 100).Source, first); // another box
  doc.Apply();
  doc.RotateDocument(90); // the picture turned: made again, turned
  const auto turned = preview.Job(100, 100).Source;
  EXPECT_EQ(turned->Photo().Width(), 67);
  EXPECT_EQ(turned->Photo().Height(), 100);
  ASSERT_TRUE(doc.Undo()); // the pristine copy comes back unturned: made again
  const auto back = preview.Job(100, 100).Source;
  EXPECT_EQ(back->Photo().Width(), 100);
  EXPECT_EQ(back->Photo().Height(), 67);
}

} // namespace
} // namespace ink
