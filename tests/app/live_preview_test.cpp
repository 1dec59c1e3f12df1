// The live preview and black shading "AUTO" in the window.

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <functional>

#include "WindowFixture.h"
#include "app/BitmapImage.h"
#include "app/ImageViewWidget.h"
#include "app/IniFile.h"
#include "app/LivePreview.h"
#include "styler/ApplyPreview.h"
#include "styler/ShadingLevel.h"

namespace ink {
namespace {

// Lets the event loop run until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

class LivePreviewTest : public WindowFixture {
protected:
  void SetUp() override {
    // The designed window: the 800 x 600 picture is larger than the view, so the proxy is
    // smaller than the picture.
    Make(QSize(884, 744));
    QApplication::processEvents();
    Open(Fixture("app/sea.png"));
    View = Child<TImageViewWidget>("ImageView1");
  }

  TImageViewWidget* View = nullptr;
};

TEST_F(LivePreviewTest, MovingAnEffectSliderShowsApplysResultOnAProxyUntilApply) {
  EXPECT_TRUE(Child<QToolButton>("PreviewButton")->isChecked()); // on by default
  EXPECT_FALSE(View->ShowsPreview());
  Child<QSlider>("ToonBlur")->setValue(8);
  Child<QSlider>("ToonColours")->setValue(4);
  ASSERT_TRUE(WaitFor([&] { return View->ShowsPreview(); }));
  QTest::qWait(3 * TLivePreview::kSettleMs); // no render pending, none running
  ASSERT_TRUE(WaitFor([&] {
    auto* preview = Window->findChild<TLivePreview*>();
    return preview && !preview->IsRendering();
  }));

  // What the view shows is the styler's preview of these settings at the view's size.
  TApplyPreview expected(Window->Document());
  const QSize box = View->size() * View->devicePixelRatioF();
  TIKBitmap composite = RenderPreview(expected.Job(box.width(), box.height()));
  EXPECT_LT(composite.Width(), 800);
  EXPECT_EQ(View->Preview(), ToQImage(composite));
  // The document is still the opened photo.
  EXPECT_EQ(Window->Document().ImageView1.LayersCount(), 1);
  EXPECT_EQ(Window->ShownComposite().size(), QSize(800, 600));

  ApplyAndWait();
  EXPECT_FALSE(View->ShowsPreview());
  EXPECT_EQ(Window->Document().ImageView1.LayersCount(), 5);
}

// While a preview is shown, layer settings and document turns are previewed too, rather than
// showing the last Apply's document.
TEST_F(LivePreviewTest, ALayerSettingOrATurnWhilePreviewingIsPreviewed) {
  ApplyAndWait();
  auto* preview = Window->findChild<TLivePreview*>();
  auto settled = [&] {
    QTest::qWait(3 * TLivePreview::kSettleMs);
    return WaitFor([&] { return !preview->IsRendering(); });
  };
  Child<QSlider>("ToonBlur")->setValue(9);
  ASSERT_TRUE(WaitFor([&] { return View->ShowsPreview(); }));
  ASSERT_TRUE(settled());
  const QImage first = View->Preview();
  Child<QSlider>("OutlineOpacity")->setValue(0);
  ASSERT_TRUE(WaitFor([&] { return View->Preview() != first; }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(View->Preview().size(), first.size());
  Child<QAction>("Rotate90CCW1")->trigger(); // the 800 x 600 picture stands upright
  ASSERT_TRUE(WaitFor([&] { return View->Preview().height() > View->Preview().width(); }));
}

TEST_F(LivePreviewTest, WithThePreviewOffASliderLeavesTheViewAloneAndTheChoiceIsRemembered) {
  auto* toggle = Child<QToolButton>("PreviewButton");
  Child<QSlider>("ToonBlur")->setValue(8);
  ASSERT_TRUE(WaitFor([&] { return View->ShowsPreview(); }));
  QTest::mouseClick(toggle, Qt::LeftButton); // off: the document is shown again
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(View->ShowsPreview());
  Child<QSlider>("ToonBlur")->setValue(3);
  Child<QSlider>("ShadingAmount")->setValue(40);
  QTest::qWait(20 * TLivePreview::kSettleMs);
  EXPECT_FALSE(View->ShowsPreview());
  EXPECT_EQ(TIniFile(Window->SettingsFilePath().toStdString()).ReadInteger("Options", "LivePreview", -1), 0);

  Make(QSize(884, 744)); // a new run starts with the preview off
  EXPECT_FALSE(Child<QToolButton>("PreviewButton")->isChecked());
  QTest::mouseClick(Child<QToolButton>("PreviewButton"), Qt::LeftButton);
  EXPECT_EQ(TIniFile(Window->SettingsFilePath().toStdString()).ReadInteger("Options", "LivePreview", -1), 1);
}

TEST_F(LivePreviewTest, TheShadingNumberBoxPicksTheAutomaticLevel) {
  auto* box = Child<QLineEdit>("ShadingNumber");
  auto* slider = Child<QSlider>("ShadingAmount");
  EXPECT_EQ(box->text(), "128");
  QTest::mouseDClick(box, Qt::LeftButton);
  EXPECT_EQ(box->text(), "AUTO");
  const int level = AutoShadingLevel(*Window->Document().ImageViewRevert.IKBitmap());
  EXPECT_EQ(slider->value(), level);
  EXPECT_EQ(Window->Document().ShadingAmount.Position(), level);
  EXPECT_TRUE(Window->Document().ShadingAuto());
  slider->setValue(level == 10 ? 11 : 10); // moved by hand: the number again
  EXPECT_EQ(box->text(), QString::number(slider->value()));
  EXPECT_FALSE(Window->Document().ShadingAuto());
}

} // namespace
} // namespace ink
