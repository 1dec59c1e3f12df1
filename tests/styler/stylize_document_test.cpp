#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "io/IOErrors.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"
#include "support/TempDir.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

using test::Pixel24;

TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

class StylizeDocumentTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // Writes b to a file of the given name in the test folder and returns its path.
  std::string Write(TIKBitmap& b, const std::string& name) {
    const std::string path = (m_dir / name).string();
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(path);
    EXPECT_FALSE(io.Aborting()) << io.LastError();
    return path;
  }

  // A photo: left half white, right half red, so that few colours survive exactly.
  std::string Photo(int w = 40, int h = 30) {
    TIKBitmap b = test::MakeRGB(w, h, [w](int x, int) { return x < w / 2 ? Rgb(255, 255, 255) : Rgb(255, 0, 0); });
    return Write(b, "photo.bmp");
  }

  std::string Mask(int w, int h, uint8_t (*grey)(int, int), const std::string& name) {
    TIKBitmap b = test::MakeRGB(w, h, [grey](int x, int y) {
      const uint8_t g = grey(x, y);
      return TRGB{g, g, g};
    });
    return Write(b, name);
  }

  static void ExpectFiveLayersOutlineCurrent(TStylizeDocument& doc) {
    EXPECT_EQ(doc.ImageView1.LayersCount(), 5);
    EXPECT_EQ(doc.ImageView1.LayersCurrent(), kLayerOutline);
  }

  test::TTempDir m_temp;
  const std::filesystem::path m_dir{m_temp.Path()};
};

TEST_F(StylizeDocumentTest, OpenChoosesTheOutlineWidthFromTheImageSize) {
  const struct {
    int w, h, width;
  } cases[] = {{109, 20, 2}, {110, 20, 2}, {165, 9, 3}, {9, 165, 3}, {550, 550, 10}, {5499, 2, 99}, {5500, 2, 100}, {8000, 2, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    TIKBitmap b(c.w, c.h, ik24RGB);
    b.Fill(0x406080);
    const std::string path = Write(b, "size.bmp");
    TStylizeDocument doc;
    doc.OutlineTrackBar.SetPosition(50); // a manual choice shows its number ...
    EXPECT_EQ(doc.OutlineNumber.Text, "50");
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.OutlineTrackBar.Position(), c.width);
    EXPECT_EQ(doc.OutlineNumber.Text, "AUTO"); // ... until Open chooses again
  }
}

TEST_F(StylizeDocumentTest, OpenPictureOpensLikeAFile) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(40, 30)));
  ASSERT_TRUE(doc.Open(Photo(40, 30)));
  doc.Apply();
  const TIKBitmap picture = test::MakeBits(12, 5, [](int x, int y) { return (x + y) % 2 == 0; });

  ASSERT_TRUE(doc.OpenPicture(picture, "Clipboard", 72, 1));
  EXPECT_EQ(doc.State(), TWorkflowState::ImageOpened);
  EXPECT_EQ(doc.FileName(), "Clipboard");
  EXPECT_EQ(doc.ImageView1.LayersCount(), 1);
  // The pristine copy is the picture itself; the document its colour form.
  EXPECT_EQ(test::DiffPixels(*doc.ImageViewRevert.IKBitmap(), picture), "");
  const TIKBitmap& shown = *doc.ImageView1.IKBitmap();
  ASSERT_EQ(shown.PixelFormat(), ik24RGB);
  EXPECT_EQ(Pixel24(shown, 0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(Pixel24(shown, 1, 0), Rgb(0, 0, 0));
  // A resolution below 2 dpi is none: the default takes its place.
  EXPECT_EQ(doc.ImageView2.DpiX(), 72);
  EXPECT_EQ(doc.ImageView2.DpiY(), kDefaultDpi);
  EXPECT_EQ(doc.OutlineNumber.Text, "AUTO");
  EXPECT_EQ(doc.ImageView3.IKBitmap()->Width(), 12);

  doc.Apply();
  EXPECT_EQ(doc.ImageView1.LayersCount(), 5);
  EXPECT_EQ(doc.ImageView1.Layers(0).Bitmap()->Width(), 12);

  EXPECT_FALSE(doc.OpenPicture(TIKBitmap(), "Clipboard", 72, 72));
  EXPECT_EQ(doc.State(), TWorkflowState::Stylized);
}

TEST_F(StylizeDocumentTest, WorkflowStatesEnableTheRightControls) {
  TStylizeDocument doc;
  EXPECT_EQ(doc.State(), TWorkflowState::NoImage);
  EXPECT_FALSE(doc.Enabled().SidePalette);
  EXPECT_FALSE(doc.Enabled().ExportButtons);
  ASSERT_TRUE(doc.Open(Photo()));
  EXPECT_EQ(doc.State(), TWorkflowState::ImageOpened);
  EXPECT_TRUE(doc.Enabled().SidePalette);
  EXPECT_TRUE(doc.Enabled().ExportButtons);
  EXPECT_FALSE(doc.Enabled().PanelPostwork);
  EXPECT_FALSE(doc.Enabled().TransformItems);
  doc.Apply();
  EXPECT_EQ(doc.State(), TWorkflowState::Stylized);
  EXPECT_TRUE(doc.Enabled().PanelPostwork);
  EXPECT_TRUE(doc.Enabled().TransformItems);
  doc.SetLayerVisible(kLayerBackground, false);
  EXPECT_FALSE(doc.Enabled().BackgroundOpacity);
  EXPECT_FALSE(doc.Enabled().BackgroundColour);
  EXPECT_TRUE(doc.Enabled().OutlineOpacity);
  EXPECT_FALSE(doc.ImageView1.Layers(kLayerBackground).Visible);
  ASSERT_TRUE(doc.Open(Photo())); // a second Open returns to one layer
  EXPECT_EQ(doc.ImageView1.LayersCount(), 1);
  EXPECT_EQ(doc.State(), TWorkflowState::ImageOpened);
  EXPECT_FALSE(doc.Enabled().TransformItems);
}

TEST_F(StylizeDocumentTest, ApplyBuildsTheFiveLayerDocument) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(64, 48)));
  std::vector<std::string> stages;
  doc.OnStage = [&](std::string_view s) { stages.emplace_back(s); };
  doc.Apply();
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_EQ(stages, (std::vector<std::string>{std::string(kStageConversion), std::string(kStageBackground),
                                              std::string(kStageColour), std::string(kStageShading),
                                              std::string(kStageOutline)}));
  for (int i = 0; i < 5; ++i) {
    const TIKLayer& l = doc.ImageView1.Layers(i);
    EXPECT_EQ(l.Bitmap()->Width(), 64);
    EXPECT_EQ(l.Bitmap()->Height(), 48);
    EXPECT_EQ(l.Bitmap()->PixelFormat(), ik24RGB);
    EXPECT_EQ(l.PosX, 0);
    EXPECT_EQ(l.Operation, i >= kLayerShading ? iklMIN : iklNormal);
    EXPECT_EQ(l.Bitmap()->HasAlphaChannel(), i >= kLayerColours) << i;
  }
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(Pixel24(*doc.ImageView1.Layers(kLayerBackground).Bitmap(), x, y), Rgb(255, 255, 255));
      for (int layer : {kLayerShading, kLayerOutline}) {
        const TRGB p = Pixel24(*doc.ImageView1.Layers(layer).Bitmap(), x, y);
        ASSERT_TRUE(p == Rgb(0, 0, 0) || p == Rgb(255, 255, 255));
      }
    }
}

// Runs ops on a copy of picture through a bare processing object.
TIKBitmap Chain(const TIKBitmap& picture, const std::function<void(TImageProc&)>& ops) {
  TIKBitmap b(picture);
  test::RunOperation(b, ops);
  return b;
}

// Every effect setting gets its own value, so a step that reads the wrong slider, or a branch
// that is skipped or taken by mistake, changes a layer. The expected layers are the chains of
// operations the pipeline prescribes, run on the picture directly.
TEST_F(StylizeDocumentTest, EachSettingReachesItsLayer) {
  const struct {
    int shadingBlur, outlineStylize, outlineBlur;
    bool whiteBalance;
  } cases[] = {{0, 0, 0, false}, {3, 0, 0, false}, {0, 2, 0, false}, {0, 0, 1, false}, {0, 0, 0, true}, {4, 1, 2, true}};
  // A tinted picture: light, slightly warm areas for the balance, edges and gradients elsewhere.
  TIKBitmap picture = test::MakeRGB(48, 40, [](int x, int y) {
    if ((x / 12 + y / 10) % 2 == 0) return Rgb(240 - x / 4, 232 - y / 8, 215);
    return Rgb(40 + 4 * x, 30 + 5 * y, (x * y) % 200);
  });
  const std::string path = Write(picture, "tinted.bmp");
  const int toonBlur = 1, toonColours = 6, shadingAmount = 110, outlineWidth = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shading blur " << c.shadingBlur << ", line stylize " << c.outlineStylize
                                      << ", line simplify " << c.outlineBlur << ", white balance " << c.whiteBalance);
    TStylizeDocument doc;
    ASSERT_TRUE(doc.Open(path));
    doc.ToonBlur.SetPosition(toonBlur);
    doc.ToonColours.SetPosition(toonColours);
    doc.ShadingAmount.SetPosition(shadingAmount);
    doc.OutlineTrackBar.SetPosition(outlineWidth);
    doc.ShadingBlur.SetPosition(c.shadingBlur);
    doc.OutlineStylize.SetPosition(c.outlineStylize);
    doc.OutlineBlur.SetPosition(c.outlineBlur);
    doc.WhiteBalance.Checked = c.whiteBalance;
    doc.SetBackgroundColour(0x3060C0);
    doc.Apply();

    const TIKBitmap photo = Chain(picture, [&](TImageProc& p) {
      if (c.whiteBalance) p.WhiteBalance_AutoWhite();
    });
    const TIKBitmap expected[5] = {
        TIKBitmap(photo),
        test::MakeRGB(48, 40, [](int, int) { return Rgb(0xC0, 0x60, 0x30); }),
        Chain(photo, [&](TImageProc& p) {
          p.Blur(toonBlur);
          p.ConvertTo(toonColours, ikOrdered);
          p.HSLvar(0, 10, 0);
        }),
        Chain(photo, [&](TImageProc& p) {
          if (c.shadingBlur > 0) {
            p.Blur(c.shadingBlur);
            p.ConvertTo(toonColours, ikOrdered);
          }
          p.ConvertToBWThreshold(shadingAmount);
          p.ConvertTo24Bit();
        }),
        Chain(photo, [&](TImageProc& p) {
          if (c.outlineStylize > 0) {
            p.Blur(c.outlineStylize);
            p.ConvertTo(toonColours, ikOrdered);
          }
          p.ConvertToBWLocalThreshold(outlineWidth, iktMean, 4);
          p.RemoveNoise(10, false);
          p.ConvertTo24Bit();
          if (c.outlineBlur > 0) {
            p.Blur(c.outlineBlur);
            p.Sharpen(c.outlineBlur, 2);
            p.ConvertToBWThreshold(128);
            p.ConvertTo24Bit();
          }
        }),
    };
    for (int layer = 0; layer < 5; ++layer) {
      TIKBitmap pixels;
      pixels.AssignImage(*doc.ImageView1.Layers(layer).Bitmap()); // pixels without the mask's alpha
      EXPECT_EQ(test::DiffPixels(pixels, expected[layer]), "") << "layer " << layer;
    }
  }
}

TEST_F(StylizeDocumentTest, AWhiteMaskMixesWhiteOverBlackTo254) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.ToonBlur.SetPosition(0);      // the two colours survive the reduction exactly
  doc.ShadingAmount.SetPosition(0); // no shading
  doc.SetBackgroundColour(0x000000);
  doc.Apply();
  TIKBitmap& out = doc.Flatten();
  // Inside the white half, away from the outline between the halves.
  EXPECT_EQ(Pixel24(out, 5, 15), Rgb(254, 254, 254));
  ASSERT_TRUE(doc.LoadMask(Mask(10, 10, [](int, int) -> uint8_t { return 255; }, "white.png")));
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_EQ(Pixel24(doc.Flatten(), 5, 15), Rgb(254, 254, 254));
}

TEST_F(StylizeDocumentTest, ABlackMaskShowsOnlyTheBackgroundOverThePhoto) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.BackgroundOpacity.SetPosition(128);
  doc.SetBackgroundColour(0x00FF00); // green
  doc.Apply();
  ASSERT_TRUE(doc.LoadMask(Mask(7, 3, [](int, int) -> uint8_t { return 0; }, "black.bmp")));
  ExpectFiveLayersOutlineCurrent(doc);
  const TIKBitmap& out = doc.Flatten();
  auto mix = [](int d, int r) { return d + ((r - d) * 128 >= 0 ? (r - d) * 128 / 256 : -((-(r - d) * 128 + 255) / 256)); };
  for (int x : {3, 35}) {
    const TRGB photo = x < 20 ? Rgb(255, 255, 255) : Rgb(255, 0, 0);
    EXPECT_EQ(Pixel24(out, x, 10), Rgb(mix(photo.r, 0), mix(photo.g, 255), mix(photo.b, 0))) << x;
  }
  EXPECT_TRUE(doc.MaskLoaded());
  doc.DeleteMask(); // back to no masking
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_FALSE(doc.MaskLoaded());
  EXPECT_EQ(Pixel24(*doc.ImageView1.Layers(kLayerColours).Bitmap()->AlphaChannel(), 3, 10).r, 255);
}

// d mixed towards r with weight a: d + floor(a (r - d) / 256).
int Mix(int d, int r, int a) { return d + static_cast<int>(std::floor(a * (r - d) / 256.0)); }

// Alpha of the transparency fixtures' columns (tests/data/make_fixtures.py): transparent over
// x < 4, a ramp 31, 63, ..., 255 over 4 <= x < 12, opaque from x = 12.
int BandRampAlpha(int x) { return x < 4 ? 0 : std::min(255, (x - 3) * 32 - 1); }

std::string Fixture(const std::string& name) { return std::string(INKVALE_TEST_DATA) + "/" + name; }

TEST_F(StylizeDocumentTest, ATransparentPhotoShowsWhiteInTheCompositeAndGreyInLayer0) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Fixture("png/rgba_band_ramp.png"))); // red, 16 x 6
  // Before Apply the composite is the photo flattened onto white.
  const TIKBitmap& before = doc.Flatten();
  for (int x = 0; x < 16; ++x) {
    const int a = BandRampAlpha(x);
    ASSERT_EQ(Pixel24(before, x, 3), Rgb(Mix(255, 255, a), Mix(255, 0, a), Mix(255, 0, a))) << x;
  }
  // Apply draws the pristine copy over the main view's grey.
  doc.Apply();
  const TIKBitmap& photo = *doc.ImageView1.Layers(kLayerPhoto).Bitmap();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 16; ++x) {
      const int a = BandRampAlpha(x);
      ASSERT_EQ(Pixel24(photo, x, y), Rgb(Mix(128, 255, a), Mix(128, 0, a), Mix(128, 0, a))) << x << "," << y;
    }
  EXPECT_EQ(Pixel24(photo, 0, 0), Rgb(128, 128, 128));
  EXPECT_EQ(Pixel24(photo, 15, 0), Rgb(254, 0, 0));
  // With every effect layer hidden the composite is layer 0 as it stands.
  for (TDocLayer l : {kLayerBackground, kLayerColours, kLayerShading, kLayerOutline}) doc.SetLayerVisible(l, false);
  EXPECT_EQ(test::DiffPixels(doc.Flatten(), photo), "");
}

// A mask file with alpha gives layers 2 to 4 the same alpha whether it has the document's
// size (kept as loaded) or another size (resampled first).
TEST_F(StylizeDocumentTest, AMaskWithAlphaMasksAlikeAtAnySize) {
  TIKBitmap red = test::MakeRGB(16, 6, [](int, int) { return Rgb(255, 0, 0); });
  const std::string photo = Write(red, "red.bmp");
  for (const char* mask : {"png/mask_rgba_16x6.png", "png/mask_rgba_32x12.png"}) {
    SCOPED_TRACE(mask);
    TStylizeDocument doc;
    ASSERT_TRUE(doc.Open(photo));
    doc.Apply();
    ASSERT_TRUE(doc.LoadMask(Fixture(mask))); // white, left half transparent
    for (TDocLayer l : {kLayerColours, kLayerShading, kLayerOutline}) {
      const TIKBitmap& alpha = *doc.ImageView1.Layers(l).Bitmap()->AlphaChannel();
      // The mask drawn over grey 128: transparent white stays 128, opaque white mixes to 254.
      // Columns next to the edge are left out: the resampler's filter spreads the edge there.
      for (int y = 0; y < 6; ++y)
        for (int x : {0, 1, 2, 3, 12, 13, 14, 15}) ASSERT_EQ(alpha.Scanline(y)[x], x < 8 ? 128 : 254) << l << ": " << x << "," << y;
    }
  }
}

TEST_F(StylizeDocumentTest, SaveBuildsTheExifThumbnailOfTheComposite) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(320, 200))); // white left half, red right half
  ASSERT_TRUE(doc.Save((m_dir / "out.png").string())) << doc.LastError();
  const TIOParams& p = doc.IO(doc.ImageView2).Params();
  EXPECT_FALSE(p.EXIF_HasEXIFData); // no EXIF block is written ...
  ASSERT_TRUE(p.EXIF_Bitmap);       // ... but the thumbnail is made
  ASSERT_EQ(p.EXIF_Bitmap->Width(), 160);
  ASSERT_EQ(p.EXIF_Bitmap->Height(), 100); // 160 * 200 div 320
  EXPECT_EQ(Pixel24(*p.EXIF_Bitmap, 10, 50), Rgb(255, 255, 255));
  EXPECT_EQ(Pixel24(*p.EXIF_Bitmap, 150, 50), Rgb(255, 0, 0));
}

// The layered export: the five layers with their settings, the mask as the effect layers'
// transparency, the composite as merged image and thumbnail; the document itself unchanged.
TEST_F(StylizeDocumentTest, SaveLayersWritesTheFiveLayersTheCompositeAndItsThumbnail) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(320, 200)));
  doc.ShadingOpacity.SetPosition(90);
  doc.Apply();
  ASSERT_TRUE(doc.LoadMask(Mask(320, 200, [](int x, int) -> uint8_t { return x < 100 ? 0 : 255; }, "m.png")));
  doc.SetLayerVisible(kLayerBackground, false);
  const std::string path = (m_dir / "layers.psd").string();
  ASSERT_TRUE(doc.SaveLayers(path)) << doc.LastError();
  EXPECT_EQ(doc.ImageView1.Background(), kMainViewBackground);
  EXPECT_EQ(doc.ImageView1.Layers(kLayerShading).Name, ""); // the document itself is unchanged
  const TIKBitmap composite(doc.Flatten());
  TImageView view;
  TImageIO io;
  io.SetAttachedView(&view);
  io.Params().PSD_LoadLayers = true;
  io.LoadFromFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  ASSERT_EQ(view.LayersCount(), 5);
  const struct {
    const char* name;
    int opacity;
    bool visible, masked;
    TIKRenderOperation op;
  } want[] = {{"Photo", 255, true, false, iklNormal},
              {"Background", 255, false, false, iklNormal},
              {"Colours", 255, true, true, iklNormal},
              {"Shading", 90, true, true, iklMIN},
              {"Outline", 255, true, true, iklMIN}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].name);
    const TIKLayer& l = view.Layers(i);
    EXPECT_EQ(l.Name, want[i].name);
    EXPECT_EQ(l.Transparency, want[i].opacity);
    EXPECT_EQ(l.Visible, want[i].visible);
    EXPECT_EQ(l.Operation, want[i].op);
    ASSERT_EQ(l.Bitmap()->HasAlphaChannel(), want[i].masked);
    if (want[i].masked) {
      EXPECT_EQ(test::Pixel8(*l.Bitmap()->AlphaChannelIfAny(), 50, 10), 0);
      EXPECT_EQ(test::Pixel8(*l.Bitmap()->AlphaChannelIfAny(), 200, 10), 255);
    }
  }
  // Flattening the loaded layers gives the merged image, which is the export's composite.
  TIKBitmap again;
  view.SetBackground(clWhite);
  view.LayersDrawTo(again);
  TIKBitmap merged;
  TImageIO plain;
  plain.SetAttachedBitmap(&merged);
  plain.LoadFromFile(path);
  ASSERT_EQ(merged.Width(), 320);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; x += 5) {
      ASSERT_EQ(Pixel24(merged, x, y), Pixel24(composite, x, y)) << x << "," << y;
      ASSERT_EQ(Pixel24(again, x, y), Pixel24(composite, x, y)) << x << "," << y;
    }
  ASSERT_TRUE(plain.Params().EXIF_Bitmap);
  EXPECT_EQ(plain.Params().EXIF_Bitmap->Width(), 160);
  EXPECT_EQ(plain.Params().EXIF_Bitmap->Height(), 100);
}

TEST_F(StylizeDocumentTest, MaskCommandsKeepTheDocumentShape) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(40, 30)));
  doc.Apply();
  ASSERT_TRUE(doc.LoadMask(Mask(20, 10, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(x * 12 + y); }, "grad.png")));
  EXPECT_EQ(doc.ImageView4.IKBitmap()->Width(), 62);
  EXPECT_EQ(doc.ImageView4.IKBitmap()->Height(), 31);
  const TIKBitmap alphaBefore(*doc.ImageView1.Layers(kLayerOutline).Bitmap()->AlphaChannel());
  doc.InvertMask();
  ExpectFiveLayersOutlineCurrent(doc);
  doc.InvertMask();
  EXPECT_EQ(test::DiffPixels(*doc.ImageView1.Layers(kLayerOutline).Bitmap()->AlphaChannel(), alphaBefore), "");
  doc.RotateMask(-90);
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_EQ(doc.ImageView3.IKBitmap()->Width(), 40); // turned, then stretched back
  EXPECT_EQ(doc.ImageView4.IKBitmap()->Width(), 31);
  doc.FlipMask(fdVertical);
  ExpectFiveLayersOutlineCurrent(doc);
}

// No mask loaded: the white mask is kept in one bit per pixel. Every mask command must give
// what a colour white mask gives: alpha 255 everywhere, or 0 everywhere once inverted.
TEST_F(StylizeDocumentTest, TheMaskBeforeAnyLoadActsAsAColourWhiteMask) {
  const std::string photo = Photo(40, 30);
  TStylizeDocument packed, colour;
  colour.ImageView3.IKBitmap()->Allocate(1, 1, ik24RGB);
  colour.ImageView3.Clear();
  for (TStylizeDocument* d : {&packed, &colour}) {
    ASSERT_TRUE(d->Open(photo));
    d->Apply();
  }
  ASSERT_EQ(packed.ImageView3.IKBitmap()->PixelFormat(), ik1g);
  ASSERT_EQ(packed.ImageView3.IKBitmap()->Width(), 40);
  const struct {
    const char* name;
    void (*run)(TStylizeDocument&);
    int alpha;
  } steps[] = {
      {"apply", [](TStylizeDocument&) {}, 255},
      {"invert", [](TStylizeDocument& d) { d.InvertMask(); }, 0},
      {"rotate cw", [](TStylizeDocument& d) { d.RotateMask(-90); }, 0},
      {"flip", [](TStylizeDocument& d) { d.FlipMask(fdHorizontal); }, 0},
      {"invert again", [](TStylizeDocument& d) { d.InvertMask(); }, 255},
      {"rotate 180", [](TStylizeDocument& d) { d.RotateMask(180); }, 255},
      {"turn the document", [](TStylizeDocument& d) { d.RotateDocument(90); }, 255},
      {"apply again", [](TStylizeDocument& d) { d.Apply(); }, 255},
      {"delete", [](TStylizeDocument& d) { d.DeleteMask(); }, 255},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.run(packed);
    step.run(colour);
    for (int layer : {kLayerColours, kLayerShading, kLayerOutline}) {
      const TIKBitmap* a = packed.ImageView1.Layers(layer).Bitmap()->AlphaChannelIfAny();
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(test::DiffPixels(*a, *colour.ImageView1.Layers(layer).Bitmap()->AlphaChannelIfAny()), "");
      for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) ASSERT_EQ(test::Pixel8(*a, x, y), step.alpha) << x << "," << y;
    }
    EXPECT_EQ(test::DiffPixels(packed.Flatten(), colour.Flatten()), "");
  }
}

TEST_F(StylizeDocumentTest, FourQuarterTurnsRestoreEverything) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(36, 20)));
  doc.Apply();
  ASSERT_TRUE(doc.LoadMask(Mask(36, 20, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(x * 7 + y * 3); }, "m.png")));
  std::vector<TIKBitmap> before;
  for (int i = 0; i < 5; ++i) before.emplace_back(*doc.ImageView1.Layers(i).Bitmap());
  const TIKBitmap revert(*doc.ImageViewRevert.IKBitmap()), mask(*doc.ImageView3.IKBitmap()), thumb(*doc.ImageView4.IKBitmap());
  doc.RotateDocument(-90);
  EXPECT_EQ(doc.ImageView1.Layers(0).Bitmap()->Width(), 20);
  EXPECT_EQ(doc.ImageViewRevert.IKBitmap()->Width(), 20);
  EXPECT_EQ(doc.ImageView3.IKBitmap()->Width(), 20);
  for (int turn = 1; turn < 4; ++turn) doc.RotateDocument(-90);
  ExpectFiveLayersOutlineCurrent(doc);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TIKBitmap& l = *doc.ImageView1.Layers(i).Bitmap();
    EXPECT_EQ(test::DiffPixels(l, before[static_cast<size_t>(i)]), "");
    if (i >= kLayerColours) {
      EXPECT_EQ(test::DiffPixels(*l.AlphaChannelIfAny(), *before[static_cast<size_t>(i)].AlphaChannelIfAny()), "");
    }
  }
  EXPECT_EQ(test::DiffPixels(*doc.ImageViewRevert.IKBitmap(), revert), "");
  EXPECT_EQ(test::DiffPixels(*doc.ImageView3.IKBitmap(), mask), "");
  EXPECT_EQ(test::DiffPixels(*doc.ImageView4.IKBitmap(), thumb), "");
}

// "Rotate 90 CW" is the angle -90: the old top edge becomes the right edge, read top down.
// Every pixel of the fixtures differs, so a turn the other way (or a mirror) cannot pass.
TEST_F(StylizeDocumentTest, RotateClockwiseTurnsTheTopEdgeIntoTheRightEdge) {
  auto distinct = [](int x, int y) { return Rgb(10 * x, 10 * y, 255 - 10 * x); };
  TIKBitmap picture = test::MakeRGB(16, 16, distinct);
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Write(picture, "distinct.bmp")));
  doc.Apply();
  ASSERT_TRUE(doc.LoadMask(Mask(16, 16, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(x * 15 + y); }, "m.bmp")));
  doc.RotateDocument(-90);
  const TIKBitmap& photo = *doc.ImageView1.Layers(kLayerPhoto).Bitmap();
  const TIKBitmap& revert = *doc.ImageViewRevert.IKBitmap();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(Pixel24(photo, 15 - y, x), distinct(x, y)) << x << "," << y;
      ASSERT_EQ(Pixel24(revert, 15 - y, x), distinct(x, y)) << x << "," << y;
      const uint8_t m = static_cast<uint8_t>(x * 15 + y);
      ASSERT_EQ(Pixel24(*doc.ImageView3.IKBitmap(), 15 - y, x), Rgb(m, m, m)) << x << "," << y;
    }
  // The mask's own "Rotate 90 CW" turns it back the other way round.
  doc.RotateMask(90);
  doc.RotateMask(-90);
  doc.RotateMask(-90);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t m = static_cast<uint8_t>(x * 15 + y);
      ASSERT_EQ(Pixel24(*doc.ImageView3.IKBitmap(), 15 - x, 15 - y), Rgb(m, m, m)) << x << "," << y;
    }
}

TEST_F(StylizeDocumentTest, HalfTurnEqualsBothFlips) {
  TStylizeDocument a, b;
  const std::string photo = Photo(30, 18);
  for (TStylizeDocument* d : {&a, &b}) {
    ASSERT_TRUE(d->Open(photo));
    d->Apply();
  }
  a.RotateDocument(180);
  b.FlipDocument(fdHorizontal);
  b.FlipDocument(fdVertical);
  EXPECT_EQ(test::DiffPixels(a.Flatten(), b.Flatten()), "");
  EXPECT_EQ(test::DiffPixels(*a.ImageViewRevert.IKBitmap(), *b.ImageViewRevert.IKBitmap()), "");
}

TEST_F(StylizeDocumentTest, OpacityZeroExportsTheSameAsHidden) {
  const std::string photo = Photo(32, 24);
  TStylizeDocument faded, hidden;
  for (TStylizeDocument* d : {&faded, &hidden}) {
    ASSERT_TRUE(d->Open(photo));
    d->Apply();
  }
  faded.ShadingOpacity.SetPosition(0);
  faded.OutlineOpacity.SetPosition(0);
  EXPECT_EQ(faded.ImageView1.LayersCurrent(), kLayerOutline); // the last slider moved
  hidden.SetLayerVisible(kLayerShading, false);
  hidden.SetLayerVisible(kLayerOutline, false);
  EXPECT_EQ(test::DiffPixels(faded.Flatten(), hidden.Flatten()), "");
  // The export view is flattened onto white; the main view keeps its grey.
  EXPECT_EQ(faded.ImageView1.Background(), kMainViewBackground);
}

TEST_F(StylizeDocumentTest, BackgroundColourAndRandomHueChangeOnlyTheirLayers) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.Apply();
  std::vector<TIKBitmap> before;
  for (int i = 0; i < 5; ++i) before.emplace_back(*doc.ImageView1.Layers(i).Bitmap());
  doc.SetBackgroundColour(0x0000FF);
  EXPECT_EQ(doc.ImageView1.LayersCurrent(), kLayerBackground);
  EXPECT_EQ(Pixel24(*doc.ImageView1.Layers(kLayerBackground).Bitmap(), 1, 1), Rgb(255, 0, 0));
  doc.SetRandomSeed(7);
  doc.RandomizeHue();
  EXPECT_EQ(doc.ImageView1.LayersCurrent(), kLayerPhoto);
  for (int i : {kLayerShading, kLayerOutline})
    EXPECT_EQ(test::DiffPixels(*doc.ImageView1.Layers(i).Bitmap(), before[static_cast<size_t>(i)]), "") << i;
  // The same seed gives the same shifts.
  TStylizeDocument again;
  ASSERT_TRUE(again.Open(Photo()));
  again.Apply();
  again.SetRandomSeed(7);
  again.RandomizeHue();
  EXPECT_EQ(test::DiffPixels(*again.ImageView1.Layers(kLayerColours).Bitmap(),
                             *doc.ImageView1.Layers(kLayerColours).Bitmap()), "");
}

TEST_F(StylizeDocumentTest, AFailedApplyLeavesThePhotoAlone) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(64, 48)));
  doc.Apply();
  const TIKBitmap photo(*doc.ImageView1.Layers(kLayerPhoto).Bitmap());
  bool panel = false;
  doc.OnProgressPanel = [&](bool visible) { panel = visible; };
  // A failure half-way through (here from the stage event itself).
  doc.OnStage = [](std::string_view s) {
    if (s == kStageShading) throw std::runtime_error("no memory left");
  };
  EXPECT_THROW(doc.Apply(), std::runtime_error);
  EXPECT_EQ(doc.ImageView1.LayersCount(), 1);
  EXPECT_EQ(doc.State(), TWorkflowState::ImageOpened);
  EXPECT_FALSE(panel);
  EXPECT_EQ(test::DiffPixels(*doc.ImageView1.Layers(kLayerPhoto).Bitmap(), photo), "");
  doc.OnStage = nullptr;
  doc.Apply();
  ExpectFiveLayersOutlineCurrent(doc);
}

TEST_F(StylizeDocumentTest, AOneBitPictureGetsAColourDocument) {
  TIKBitmap bits = test::MakeBits(33, 21, [](int x, int y) { return (x + y) % 3 == 0; });
  const std::string path = Write(bits, "bits.bmp");
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(path));
  EXPECT_EQ(doc.ImageView1.IKBitmap()->PixelFormat(), ik24RGB);
  doc.Apply();
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_EQ(Pixel24(*doc.ImageView1.Layers(kLayerPhoto).Bitmap(), 0, 0), Rgb(255, 255, 255));
}

TEST_F(StylizeDocumentTest, AFileThatCannotBeOpenedChangesNothing) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.Apply();
  EXPECT_THROW(doc.Open((m_dir / "missing.png").string()), EFOpenError);
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_EQ(doc.State(), TWorkflowState::Stylized);
  EXPECT_THROW(doc.LoadMask((m_dir / "missing.png").string()), EFOpenError);
  ExpectFiveLayersOutlineCurrent(doc);
  EXPECT_FALSE(doc.MaskLoaded());
}

// Open decodes the file once and copies the pristine copy into the document: the document
// gets the picture with its alpha channel, the resolution and the file information a load of
// its own would have given; after a file that failed, the next one is read afresh.
TEST_F(StylizeDocumentTest, OpenGivesTheDocumentWhatItsOwnLoadWouldGive) {
  TIKBitmap picture = test::MakeNoise(23, 17, ik24RGB, 5);
  TIKBitmap* alpha = picture.AlphaChannel();
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) alpha->Scanline(y)[x] = static_cast<uint8_t>(x * 11 + y);
  std::string path;
  {
    TImageIO io;
    io.SetAttachedBitmap(&picture);
    io.Params().DpiX = 150;
    io.Params().DpiY = 75;
    path = (m_dir / "photo.png").string();
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }
  TImageView alone;
  TImageIO own;
  own.SetAttachedView(&alone);
  own.LoadFromFile(path, -1);
  ASSERT_FALSE(own.Aborting());

  const std::string bad = (m_dir / "bad.png").string();
  {
    std::ofstream out(bad, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n not really";
  }
  TStylizeDocument doc;
  EXPECT_FALSE(doc.Open(bad));
  EXPECT_TRUE(doc.IO(doc.ImageView1).Aborting());
  ASSERT_TRUE(doc.Open(path));
  const TIKBitmap& got = *doc.ImageView1.IKBitmap();
  EXPECT_EQ(test::DiffPixels(got, *alone.IKBitmap()), "");
  ASSERT_TRUE(got.HasAlphaChannel());
  EXPECT_EQ(test::DiffPixels(*const_cast<TIKBitmap&>(got).AlphaChannel(), *alone.IKBitmap()->AlphaChannel()), "");
  EXPECT_EQ(doc.ImageView1.DpiX(), 150);
  EXPECT_EQ(doc.ImageView1.DpiY(), 75);
  const TIOParams& info = doc.IO(doc.ImageView1).Params();
  EXPECT_FALSE(doc.IO(doc.ImageView1).Aborting());
  EXPECT_EQ(info.FileType, own.Params().FileType);
  EXPECT_EQ(info.FileName, own.Params().FileName);
  EXPECT_EQ(info.DpiX, 150);
  EXPECT_EQ(info.Width, own.Params().Width);
  EXPECT_FALSE(info.PSD_LoadLayers);
}

// The whole of Open, Apply and the export gives the same bytes on one thread and on many.
TEST_F(StylizeDocumentTest, OneThreadAndManyGiveTheSameDocument) {
  TIKBitmap photo = test::MakeNoise(301, 203, ik24RGB, 9);
  const std::string path = Write(photo, "noise.png");
  const std::string mask = Mask(50, 40, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(x * 5 + y); }, "m.png");
  auto run = [&](int threads, TStylizeDocument& doc) {
    test::ScopedThreads scope(threads);
    ASSERT_TRUE(doc.Open(path));
    doc.ShadingBlur.SetPosition(2);
    doc.OutlineBlur.SetPosition(1);
    doc.OutlineStylize.SetPosition(1);
    doc.Apply();
    ASSERT_TRUE(doc.LoadMask(mask));
    doc.Flatten();
  };
  TStylizeDocument one, many;
  run(1, one);
  run(4, many);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TIKBitmap& a = *one.ImageView1.Layers(i).Bitmap();
    TIKBitmap& b = *many.ImageView1.Layers(i).Bitmap();
    EXPECT_EQ(test::DiffPixels(a, b), "");
    ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
    if (a.HasAlphaChannel()) {
      EXPECT_EQ(test::DiffPixels(*a.AlphaChannel(), *b.AlphaChannel()), "");
    }
  }
  EXPECT_EQ(test::DiffPixels(*one.ImageView2.IKBitmap(), *many.ImageView2.IKBitmap()), "");
}

// Every row of b, padding included, as reading it gives them.
std::vector<uint8_t> RowBytes(const TIKBitmap& b) {
  std::vector<uint8_t> bytes, scratch(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ReadRow(y, scratch.data());
    bytes.insert(bytes.end(), row, row + b.RowLen());
  }
  return bytes;
}

// Apply holds the photo shared with the pristine copy, the background as one row and the
// black-and-white layers and the white mask's alpha as bits. They read, copy and draw
// exactly as the plain rows that the operations themselves make, on one thread and on many.
TEST_F(StylizeDocumentTest, CompactLayersReadAndDrawAsPlainRows) {
  const int w = 301, h = 201; // rows with padding in every format
  TIKBitmap picture = test::MakeRGB(w, h, [](int x, int y) {
    return Rgb((x * 5 + y) % 256, (x * y / 7) % 256, (x / 9 + y / 5) % 2 ? 230 : 20);
  });
  const std::string path = Write(picture, "photo.png");
  auto stylize = [&](int threads, TStylizeDocument& doc) {
    test::ScopedThreads scope(threads);
    ASSERT_TRUE(doc.Open(path));
    doc.SetBackgroundColour(0x3060C0);
    doc.Apply();
    doc.Flatten();
  };
  TStylizeDocument one, many;
  stylize(1, one);
  stylize(4, many);
  TImageView& v = many.ImageView1;
  for (int i : {kLayerPhoto, kLayerBackground, kLayerShading, kLayerOutline})
    EXPECT_TRUE(v.Layers(i).Bitmap()->IsCompact()) << i;
  EXPECT_TRUE(many.ImageViewRevert.IKBitmap()->IsCompact());
  for (int i : {kLayerColours, kLayerShading, kLayerOutline})
    EXPECT_TRUE(v.Layers(i).Bitmap()->AlphaChannel()->IsCompact()) << i;

  // The plain rows: the picture, one colour, the thresholds made colour by the conversion,
  // and an opaque channel.
  const int outlineWidth = one.OutlineTrackBar.Position();
  auto bitsInColour = [](TIKBitmap bits) {
    bits.SetPixelFormat(ik24RGB);
    return bits;
  };
  TIKBitmap background(w, h, ik24RGB), opaque(w, h, ik8g);
  background.FillRect(0, 0, w - 1, h - 1, 0x3060C0);
  opaque.FillRect(0, 0, w - 1, h - 1, 255);
  const TIKBitmap plain[5] = {
      TIKBitmap(picture), TIKBitmap(background), TIKBitmap(*one.ImageView1.Layers(kLayerColours).Bitmap()),
      bitsInColour(Chain(picture, [](TImageProc& p) { p.ConvertToBWThreshold(128); })),
      bitsInColour(Chain(picture, [&](TImageProc& p) {
        p.ConvertToBWLocalThreshold(outlineWidth, iktMean, 4);
        p.RemoveNoise(10, false);
      }))};
  TImageView plainView(w, h, clWhite);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TIKLayer& a = one.ImageView1.Layers(i);
    const TIKLayer& b = v.Layers(i);
    EXPECT_EQ(RowBytes(*a.Bitmap()), RowBytes(plain[i]));
    EXPECT_EQ(RowBytes(*b.Bitmap()), RowBytes(plain[i]));
    if (i >= kLayerColours) {
      EXPECT_EQ(RowBytes(*a.Bitmap()->AlphaChannelIfAny()), RowBytes(opaque));
      EXPECT_EQ(RowBytes(*b.Bitmap()->AlphaChannelIfAny()), RowBytes(opaque));
    }
    // The same layer in plain rows, for the composite below.
    auto copy = std::make_unique<TIKBitmap>(plain[i]);
    if (i >= kLayerColours) copy->AlphaChannel()->FillRect(0, 0, w - 1, h - 1, 255);
    if (i == 0) plainView.IKBitmap()->Assign(*copy);
    else plainView.LayersAdd(std::move(copy));
    plainView.Layers(i).Transparency = a.Transparency;
    plainView.Layers(i).Operation = a.Operation;
  }
  TIKBitmap composite(1, 1, ik24RGB);
  plainView.LayersDrawTo(composite);
  EXPECT_FALSE(composite.IsCompact());
  EXPECT_EQ(RowBytes(*one.ImageView2.IKBitmap()), RowBytes(composite));
  EXPECT_EQ(RowBytes(*many.ImageView2.IKBitmap()), RowBytes(composite));
}

TEST_F(StylizeDocumentTest, StatusLineNamesFileSizeResolutionAndZoom) {
  TStylizeDocument doc;
  TIKBitmap big(1600, 1200, ik24RGB);
  big.Fill(0);
  ASSERT_TRUE(doc.Open(Write(big, "photo.bmp")));
  EXPECT_NEAR(doc.Zoom(), 100.0 * 634 / 1600, 1e-9); // wider than the view: fitted
  EXPECT_EQ(doc.StatusLine(), " photo.bmp : 1600 x 1200 pixels : 300 dpi : 40%");
  TIKBitmap exact(634, 667, ik24RGB);
  exact.Fill(0);
  ASSERT_TRUE(doc.Open(Write(exact, "exact.bmp")));
  EXPECT_EQ(doc.Zoom(), 100);
  doc.SetZoom(0); // refused
  EXPECT_EQ(doc.Zoom(), 100);
}

} // namespace
} // namespace ink
