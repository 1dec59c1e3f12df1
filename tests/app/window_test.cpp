/*
 * Drives the real main window through its workflow: before any file is open, after Open, during
 * and after Apply, and then through zoom, layer controls, masks, transforms, saving, export and
 * accessibility. NextOpen, NextSave and NextColour set what the next file or colour request
 * returns, and Errors, Abouts and Previews collect what the window reported. ApplyAndWait, defined
 * here for the fixture, clicks Apply and blocks until the finish signal, so every later check sees
 * the finished document. SameLayerStack compares two layer stacks byte for byte, so the window's
 * result can be matched against a document run without one.
 */
#include <QAccessible>
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>
#include <cstring>

#include "WindowFixture.h"
#include "app/ImageViewWidget.h"
#include "app/ThumbnailView.h"
#include "io/ImageIO.h"
#include "layers/ImageView.h"

namespace ink {

void WindowFixture::ApplyAndWait() {
  // The spy exists before the click so that a finish sent during the click is not missed; count()
  // covers that case, and wait() the usual one, where the finish comes through the event loop.
  QSignalSpy done(Window.get(), &TForm1::ApplyFinished);
  QTest::mouseClick(Child<QWidget>("ApplyButton"), Qt::LeftButton);
  ASSERT_TRUE(done.count() > 0 || done.wait(120000));
}

namespace {

// These are disabled before Open and enabled once an image is open.
const char* const kExportButtons[] = {"SaveButton",   "PrintButton",   "CopyButton", "ZoomInButton",
                                      "ZoomOutButton", "Zoom100Button", "ZoomFitButton"};
// Transforms from the view's menu, enabled only after Apply.
const char* const kTransformItems[] = {"Rotate90CW1", "Rotate90CCW1", "Rotate1801", "FlipHorizontal2", "FlipVertical2"};

// Right-clicks the main view the way the platform does: a context-menu event on its viewport.
void RightClick(TImageViewWidget* view) {
  // The centre of the viewport in its own coordinates; the global position is mapped from it.
  const QPoint at(view->viewport()->width() / 2, view->viewport()->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &event);
}

QMenu* VisibleMenu(TForm1& w, const char* name) {
  QMenu* menu = w.findChild<QMenu*>(name);
  // Null both when no menu of that name exists and when it exists but is hidden.
  return menu && menu->isVisible() ? menu : nullptr;
}

bool SameLayerStack(TImageView& a, TImageView& b) {
  // Layers are compared by index, so a different count already fails.
  if (a.LayersCount() != b.LayersCount()) return false;
  for (int i = 0; i < a.LayersCount(); ++i) {
    TIKLayer& la = a.Layers(i);
    TIKLayer& lb = b.Layers(i);
    // Opacity, visibility and blend operation must match before any pixels are compared.
    if (la.Transparency != lb.Transparency || la.Visible != lb.Visible || la.Operation != lb.Operation) return false;
    // Row 0 holds the two layer bitmaps and row 1 their alpha channels, either of which may be
    // null.
    TIKBitmap* images[2][2] = {{la.Bitmap(), lb.Bitmap()},
                               {la.Bitmap()->AlphaChannelIfAny(), lb.Bitmap()->AlphaChannelIfAny()}};
    for (auto& pair : images) {
      // An alpha channel present on one side only is a difference; absent on both sides counts as
      // equal.
      if (!pair[0] || !pair[1]) {
        if (pair[0] != pair[1]) return false;
        continue;
      }
      TIKBitmap& x = *pair[0];
      TIKBitmap& y = *pair[1];
      if (x.Width() != y.Width() || x.Height() != y.Height() || x.PixelFormat() != y.PixelFormat()) return false;
      // Only a row's pixel bytes are compared, not any padding after them: 800 pixels at 24 bits
      // give 2400 bytes, and 3 pixels at 1 bit give (3 + 7) / 8 = 1 byte.
      const size_t bytes = (static_cast<size_t>(x.Width()) * x.BitCount() + 7) / 8;
      for (int row = 0; row < x.Height(); ++row)
        if (std::memcmp(x.Scanline(row), y.Scanline(row), bytes) != 0) return false;
    }
  }
  return true;
}

void Wheel(TImageViewWidget* view, int delta) {
  const QPointF at(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
  // A vertical angle delta of 120 is one wheel notch, and a negative delta turns the other way.
  QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &event);
}

TEST_F(WindowFixture, BeforeOpenOnlyOpenRespondsAndTheViewOpensNoMenu) {
  EXPECT_EQ(Window->windowTitle(), "Inkvale");
  EXPECT_TRUE(Child<QWidget>("OpenButton")->isEnabled());
  for (const char* name : kExportButtons) EXPECT_FALSE(Child<QWidget>(name)->isEnabled()) << name;
  EXPECT_FALSE(Child<QWidget>("SidePalette")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("ApplyButton")->isEnabled());
  auto* view = Child<TImageViewWidget>("ImageView1");
  EXPECT_FALSE(view->isEnabled());
  RightClick(view);
  // The view is disabled, so the right-click opens no menu.
  EXPECT_EQ(VisibleMenu(*Window, "PopupMenu1"), nullptr);
  // Clicking a disabled button does nothing.
  QTest::mouseClick(Child<QWidget>("ZoomInButton"), Qt::LeftButton);
  EXPECT_EQ(Window->StatusText(), "");
  // The disabled Zoom In left the status line empty and the zoom at 100.
  EXPECT_EQ(Window->Document().Zoom(), 100);
}

TEST_F(WindowFixture, CancelledOpenChangesNothing) {
  // An empty name, as a cancelled file dialog returns.
  Open(QString());
  EXPECT_EQ(Window->Document().State(), TWorkflowState::NoImage);
  EXPECT_FALSE(Child<QWidget>("SidePalette")->isEnabled());
  EXPECT_EQ(Window->StatusText(), "");
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(WindowFixture, OpenEnablesExactlyTheOpenedStateAndWritesTheStatusLine) {
  Open(Fixture("app/sea.png"));
  // The status line joins the file name, pixel size, resolution and zoom with " : ".
  EXPECT_EQ(Window->StatusText(), " sea.png : 800 x 600 pixels : 96 dpi : 100%");
  EXPECT_TRUE(Child<QWidget>("OpenButton")->isEnabled());
  for (const char* name : kExportButtons) EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;
  // The palette, its settings, the Apply panel and the main view are enabled by the opened image.
  for (const char* name : {"SidePalette", "PaletteSettings", "ApplyPanel", "ApplyButton", "ImageView1"})
    EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;
  // The step 3 controls stay disabled until Apply.
  for (const char* name : {"PanelPostwork", "ImageView4", "LoadLayerMaskButton", "BackgroundColour", "RandomToon"})
    EXPECT_FALSE(Child<QWidget>(name)->isEnabled()) << name;
  for (const char* name : kTransformItems) EXPECT_FALSE(Child<QAction>(name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QAction>("AboutLink")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>("OutlineNumber")->text(), "AUTO");
  // The outline slider starts at the image width divided by 55 in integers: 800 / 55 = 14.
  EXPECT_EQ(Child<QSlider>("OutlineTrackBar")->value(), 800 / 55);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  // Right-click now opens the menu with the transforms greyed.
  RightClick(Child<TImageViewWidget>("ImageView1"));
  QMenu* menu = VisibleMenu(*Window, "PopupMenu1");
  ASSERT_NE(menu, nullptr);
  menu->close();
}

// Drawing the composite must not ask for yet another drawing: an idle window keeps the
// picture it shows instead of flattening the document again and again.
TEST_F(WindowFixture, AnIdleWindowDoesNotRedrawTheComposite) {
  Open(Fixture("app/sea.png"));
  auto* view = Child<TImageViewWidget>("ImageView1");
  QTest::qWait(50);
  // A QImage keeps its cacheKey until it is changed or replaced, so the same key 300 ms later
  // means no new composite was drawn.
  const qint64 shown = view->Composite().cacheKey();
  QTest::qWait(300);
  EXPECT_EQ(view->Composite().cacheKey(), shown);
}

TEST_F(WindowFixture, AnImageLargerThanTheViewOpensFitted) {
  Window->resize(884, 744);
  QApplication::processEvents();
  Open(Fixture("app/sea.png"));
  auto* view = Child<TImageViewWidget>("ImageView1");
  // The zoom that fits 800 x 600 into the view: a 600 x 450 view gives 75 both ways, while a 700 x
  // 450 view gives min(87.5, 75) = 75.
  const double fit = std::min(100.0 * view->width() / 800, 100.0 * view->height() / 600);
  EXPECT_DOUBLE_EQ(Window->Document().Zoom(), fit);
  EXPECT_DOUBLE_EQ(view->Zoom(), fit);
  // The status line shows the zoom rounded to a whole percent.
  EXPECT_TRUE(Window->StatusText().endsWith(QString(" : %1%").arg(qRound(fit))));
}

TEST_F(WindowFixture, FileErrorsAreShownAndLeaveTheDocumentAlone) {
  Open(Data.filePath("missing.png"));
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("Cannot open file \"")) << Errors[0].toStdString();
  EXPECT_EQ(Window->Document().State(), TWorkflowState::NoImage);
  EXPECT_FALSE(Child<QWidget>("SidePalette")->isEnabled());

  Open(Fixture("app/sea.png"));
  // The folder does not exist, so the save has to fail with a create error.
  NextSave = Data.filePath("no-such-folder/out.png");
  QTest::mouseClick(Child<QWidget>("SaveButton"), Qt::LeftButton);
  ASSERT_EQ(Errors.size(), 2);
  EXPECT_TRUE(Errors[1].startsWith("Cannot create file \"")) << Errors[1].toStdString();
}

TEST_F(WindowFixture, ApplyBuildsTheCommandLinesDocumentAndEnablesStep3) {
  Open(Fixture("app/sea.png"));
  const QString status = Window->StatusText();
  ApplyAndWait();
  TStylizeDocument& doc = Window->Document();
  EXPECT_EQ(doc.State(), TWorkflowState::Stylized);
  EXPECT_EQ(doc.ImageView1.LayersCount(), 5);
  EXPECT_FALSE(Child<QWidget>("ProgressPanel")->isVisible());
  for (const char* name : {"PanelPostwork", "LoadLayerMaskButton", "DeleteLayerMaskButton", "BackgroundColour",
                           "RandomToon", "OutlineOpacity", "BackgroundOpacity"})
    EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;
  EXPECT_FALSE(Child<QWidget>("ImageView4")->isEnabled()); // no mask loaded
  for (const char* name : kTransformItems) EXPECT_TRUE(Child<QAction>(name)->isEnabled()) << name;
  EXPECT_EQ(Window->StatusText(), status); // Apply leaves the status line alone

  // The same file and settings through the document alone, as the command line runs it.
  TStylizeDocument reference;
  // The same photo and default settings, run through the document without a window.
  ASSERT_TRUE(reference.Open(Fixture("app/sea.png").toStdString()));
  reference.Apply();
  // The window and the lone document must produce the same five layers, byte for byte.
  EXPECT_TRUE(SameLayerStack(doc.ImageView1, reference.ImageView1));
}

TEST_F(WindowFixture, WhileApplyRunsTheWindowTakesNoInputAndStaysOpen) {
  Open(Fixture("app/sea.png"));
  QSignalSpy done(Window.get(), &TForm1::ApplyFinished);
  QTest::mouseClick(Child<QWidget>("ApplyButton"), Qt::LeftButton);
  // The worker's end is reported through the event loop, which has not run yet.
  ASSERT_TRUE(Window->IsApplying());
  EXPECT_TRUE(Child<QWidget>("ProgressPanel")->isVisible());
  EXPECT_EQ(Child<QLabel>("ConversionText")->text(), "Conversion in progress, please wait ...");
  const QRect panel = Child<QWidget>("ProgressPanel")->geometry();
  // The panel sits 125 pixels left of centre: in an 884 x 744 window its corner is at (152, 302).
  EXPECT_EQ(panel.topLeft(), QPoint((Window->width() - 330) / 2 - 125, (Window->height() - 140) / 2));
  EXPECT_EQ(panel.size(), QSize(330, 90));
  QTest::mouseClick(Child<QWidget>("ZoomInButton"), Qt::LeftButton);
  // close is refused while the worker runs.
  EXPECT_FALSE(Window->close());
  ASSERT_TRUE(done.wait(120000));
  EXPECT_EQ(Window->Document().Zoom(), 100); // the click was dropped
  EXPECT_FALSE(Child<QWidget>("ProgressPanel")->isVisible());
  QTest::mouseClick(Child<QWidget>("ZoomInButton"), Qt::LeftButton);
  // After the finish, clicks count again: 100 plus one step of 10 is 110.
  EXPECT_EQ(Window->Document().Zoom(), 110);
}

TEST_F(WindowFixture, OutAtZoomFiveKeepsFiveAndRewritesTheLine) {
  Open(Fixture("app/sea.png"));
  Window->Document().SetZoom(5); // the line still says 100%
  QTest::mouseClick(Child<QWidget>("ZoomOutButton"), Qt::LeftButton);
  // Zoom Out at 5 keeps 5 but still rewrites the status line, which had gone stale.
  EXPECT_EQ(Window->Document().Zoom(), 5);
  EXPECT_EQ(Window->StatusText(), " sea.png : 800 x 600 pixels : 96 dpi : 5%");
  QTest::mouseClick(Child<QWidget>("ZoomInButton"), Qt::LeftButton);
  // Zoom In adds 10 here as well: 5 becomes 15.
  EXPECT_EQ(Window->StatusText(), " sea.png : 800 x 600 pixels : 96 dpi : 15%");
  QTest::mouseClick(Child<QWidget>("Zoom100Button"), Qt::LeftButton);
  EXPECT_EQ(Child<TImageViewWidget>("ImageView1")->Zoom(), 100);
  EXPECT_TRUE(Window->StatusText().endsWith(" : 100%"));
}

TEST_F(WindowFixture, AWheelStepShowsTheNewZoomRaisedBeforeTheStep) {
  Open(Fixture("app/sea.png"));
  auto* view = Child<TImageViewWidget>("ImageView1");
  std::vector<std::pair<double, double>> raised; // (new zoom, zoom at the time)
  // Each entry pairs the zoom carried by the signal with the view's zoom at that moment; the view
  // must still hold the old value when the signal is raised.
  QObject::connect(view, &TImageViewWidget::ZoomIn, [&](double z) { raised.emplace_back(z, view->Zoom()); });
  QObject::connect(view, &TImageViewWidget::ZoomOut, [&](double z) { raised.emplace_back(z, view->Zoom()); });
  struct Step {
    int delta;
    double before, after;
  } steps[] = {{120, 100, 108}, {-120, 108, 99.36}, {120, 99.36, 99.36 * 1.08}};
  for (const Step& s : steps) {
    Wheel(view, s.delta);
    ASSERT_FALSE(raised.empty());
    EXPECT_NEAR(raised.back().first, s.after, 1e-9);
    EXPECT_NEAR(raised.back().second, s.before, 1e-9);
    EXPECT_NEAR(Window->Document().Zoom(), s.after, 1e-9);
    // The status line shows the rounded zoom, so 99.36 appears as 99%.
    EXPECT_EQ(Window->StatusText(), QString(" sea.png : 800 x 600 pixels : 96 dpi : %1%").arg(qRound(s.after)));
  }
  // Near zero the step is at least 1, and a step to 0 is refused.
  Window->Document().SetZoom(1);
  view->SetZoom(1);
  Wheel(view, -120);
  // From 1, a step down of at least 1 would reach 0, so the zoom stays at 1.
  EXPECT_EQ(view->Zoom(), 1);
}

TEST_F(WindowFixture, AWheelStepKeepsThePointAtTheViewCentre) {
  Window->resize(884, 744);
  QApplication::processEvents();
  Open(Fixture("app/sea.png"));
  QTest::mouseClick(Child<QWidget>("Zoom100Button"), Qt::LeftButton);
  auto* view = Child<TImageViewWidget>("ImageView1");
  QScrollBar* h = view->horizontalScrollBar();
  ASSERT_GT(h->maximum(), 100); // 800 pixels do not fit: there is something to scroll
  h->setValue(40);
  // The image column at the viewport's centre: the scroll offset plus half the viewport width, in
  // screen pixels, scaled back by 100 / zoom.
  auto centreX = [&] { return (h->value() + view->viewport()->width() / 2.0) * 100.0 / view->Zoom(); };
  const double before = centreX();
  for (int delta : {120, 120, -120}) {
    Wheel(view, delta);
    // At zoom 108, one screen pixel is 100 / 108, about 0.93 image pixels.
    EXPECT_NEAR(centreX(), before, 100.0 / view->Zoom()); // within one screen pixel
  }
}

TEST_F(WindowFixture, EachLayerCheckBoxAndOpacitySliderChangesTheComposite) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  struct Row {
    const char* box;
    const char* slider;
    int layer;
  } rows[] = {{"ViewOutline", "OutlineOpacity", kLayerOutline},
              {"ViewShading", "ShadingOpacity", kLayerShading},
              {"ViewToon", "ToonColoursOpacity", kLayerColours},
              {"ViewBackground", "BackgroundOpacity", kLayerBackground}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.box);
    const QImage before = Window->ShownComposite();
    auto* box = Child<QCheckBox>(r.box);
    auto* slider = Child<QSlider>(r.slider);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    // Unchecking hides the layer in the document and disables its opacity slider.
    EXPECT_FALSE(Window->Document().ImageView1.Layers(r.layer).Visible);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_NE(Window->ShownComposite(), before);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_TRUE(slider->isEnabled());
    // Checking it again brings back exactly the earlier composite.
    EXPECT_EQ(Window->ShownComposite(), before);
    slider->setValue(60);
    // The slider value is stored as the layer's Transparency.
    EXPECT_EQ(Window->Document().ImageView1.Layers(r.layer).Transparency, 60);
    EXPECT_NE(Window->ShownComposite(), before);
    slider->setValue(255);
    // At 255 the composite is again the one recorded before the box was touched.
    EXPECT_EQ(Window->ShownComposite(), before);
  }
}

TEST_F(WindowFixture, BackgroundColourTransformsAndMenusRunThroughTheDocument) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  const QImage before = Window->ShownComposite();
  NextColour = QColor(255, 0, 0);
  QTest::mouseClick(Child<QWidget>("BackgroundColour"), Qt::LeftButton);
  // The colour is stored with red in the lowest byte: (255, 0, 0) becomes 0x0000FF.
  EXPECT_EQ(Window->Document().BackgroundColour(), 0x0000FFu);
  EXPECT_NE(Window->ShownComposite(), before);
  NextColour.reset(); // a cancelled colour dialog changes nothing
  const QImage red = Window->ShownComposite();
  QTest::mouseClick(Child<QWidget>("BackgroundColour"), Qt::LeftButton);
  EXPECT_EQ(Window->ShownComposite(), red);

  Window->Document().SetRandomSeed(1); // a fixed draw: a shift of 0 would change nothing
  QTest::mouseClick(Child<QWidget>("RandomToon"), Qt::LeftButton);
  EXPECT_NE(Window->ShownComposite(), red); // the colour layer's hues moved
  const QImage shifted = Window->ShownComposite();

  Child<QAction>("Rotate90CW1")->trigger();
  // A quarter turn swaps the 800 x 600 composite to 600 x 800 and keeps all five layers.
  EXPECT_EQ(Window->ShownComposite().size(), QSize(600, 800));
  EXPECT_EQ(Window->Document().ImageView1.LayersCount(), 5);
  Child<QAction>("Rotate90CCW1")->trigger();
  // Turning back restores the hue-shifted composite exactly.
  EXPECT_EQ(Window->ShownComposite(), shifted);
  Child<QAction>("AboutLink")->trigger();
  EXPECT_EQ(Abouts, 1);
  QTest::mouseClick(Child<QWidget>("PrintButton"), Qt::LeftButton);
  EXPECT_EQ(Previews, 1);
  QApplication::clipboard()->clear();
  QTest::mouseClick(Child<QWidget>("CopyButton"), Qt::LeftButton);
  // The copy is the 800 x 600 composite in its current orientation.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
  // Besides the image, the clipboard carries a raw form whose data begins with TIKBITMAPRAW.
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->data("application/x-inkvale-raw-format").startsWith("TIKBITMAPRAW"));
}

TEST_F(WindowFixture, MaskThumbnailFollowsLoadAndDelete) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  NextOpen = Fixture("app/sea.png");
  // Loads the same photo as the mask; NextOpen answers the file request.
  QTest::mouseClick(Child<QWidget>("LoadLayerMaskButton"), Qt::LeftButton);
  EXPECT_TRUE(Child<QWidget>("ImageView4")->isEnabled());
  // A mask adds no layer, so the count stays at 5.
  EXPECT_EQ(Window->Document().ImageView1.LayersCount(), 5);
  EXPECT_FALSE(Child<TThumbnailView>("ImageView4")->Image().isNull());
  const QImage masked = Window->ShownComposite();
  Child<QAction>("InvertMask")->trigger();
  EXPECT_NE(Window->ShownComposite(), masked);
  Child<QAction>("InvertMask")->trigger();
  // Inverting twice gives back the masked composite.
  EXPECT_EQ(Window->ShownComposite(), masked);
  QTest::mouseClick(Child<QWidget>("DeleteLayerMaskButton"), Qt::LeftButton);
  EXPECT_FALSE(Child<QWidget>("ImageView4")->isEnabled());
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(WindowFixture, SaveWritesTheCompositeAndACancelWritesNothing) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  // An empty name means the save was cancelled, so no PNG may appear.
  NextSave = QString();
  QTest::mouseClick(Child<QWidget>("SaveButton"), Qt::LeftButton);
  EXPECT_TRUE(QDir(Data.path()).entryList({"*.png"}).isEmpty());
  NextSave = Data.filePath("cartoon.png");
  QTest::mouseClick(Child<QWidget>("SaveButton"), Qt::LeftButton);
  EXPECT_TRUE(QFile::exists(NextSave));
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(WindowFixture, ExportLayersWritesTheFiveLayersAsAPhotoshopDocument) {
  Open(Fixture("app/sea.png"));
  // Export is already enabled after Open, before Apply.
  EXPECT_TRUE(Child<QAction>("ExportLayers1")->isEnabled());
  ApplyAndWait();
  NextSave = QString();
  Child<QAction>("ExportLayers1")->trigger();
  EXPECT_TRUE(QDir(Data.path()).entryList({"*.psd"}).isEmpty());
  NextSave = Data.filePath("layers.psd");
  Child<QAction>("ExportLayers1")->trigger();
  ASSERT_TRUE(QFile::exists(NextSave));
  TImageView view;
  TImageIO io;
  io.SetAttachedView(&view);
  // Loads the PSD's separate layers into the view instead of a single flattened image.
  io.Params().PSD_LoadLayers = true;
  io.LoadFromFile(NextSave.toStdString());
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  ASSERT_EQ(view.LayersCount(), 5);
  // Layer 0 must be named Photo and layer 4 Outline, drawn with iklMIN.
  EXPECT_EQ(view.Layers(0).Name, "Photo");
  EXPECT_EQ(view.Layers(4).Name, "Outline");
  EXPECT_EQ(view.Layers(4).Operation, iklMIN);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(WindowFixture, EveryControlHasAnAccessibleNameAndSlidersTheirValues) {
  Open(Fixture("app/sea.png"));
  int checked = 0;
  for (QWidget* w : Window->findChildren<QWidget*>()) {
    // Only buttons, sliders, line edits and the two image views are checked; every other widget is
    // skipped.
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QSlider*>(w) && !qobject_cast<QLineEdit*>(w) &&
        w->objectName() != "ImageView4" && w->objectName() != "ImageView1")
      continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << w->objectName().toStdString();
    if (auto* slider = qobject_cast<QSlider*>(w)) {
      ASSERT_NE(a->valueInterface(), nullptr);
      // A slider's accessible value must follow its position.
      EXPECT_EQ(a->valueInterface()->currentValue().toInt(), slider->value());
    }
    ++checked;
  }
  // Fails if the loop matched no widget at all.
  EXPECT_GT(checked, 0);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Window->findChild<QLabel*>("StatusText"));
  ASSERT_NE(status, nullptr);
  // The status label's accessible name is the status text itself.
  EXPECT_EQ(status->text(QAccessible::Name), Window->StatusText());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Child<QWidget>("ApplyButton"))->text(QAccessible::Name), "Apply");
}

} // namespace
} // namespace ink
