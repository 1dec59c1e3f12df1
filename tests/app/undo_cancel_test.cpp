/*
 * Checks undo and redo from the keyboard, and cancelling a running Apply. The fixture first makes
 * the window active so that key clicks reach its shortcuts. One test records the document bytes
 * and the shown composite after each of five commands. It then walks back with Ctrl+Z and forward
 * with Ctrl+Y or Ctrl+Shift+Z, and each step must land exactly on its recorded state. The cancel
 * test parks the worker inside its progress callback with two semaphores, cancels from the test
 * thread, and requires the document, the view and the history to be unchanged.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "app/ImageViewWidget.h"
#include "support/DocumentBytes.h"

namespace ink {
namespace {

using test::DocumentBytes;

class UndoCancelWindow : public WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Shortcuts reach only an active window, so no key is sent before activation.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to the focused widget when there is one, as a real key press would.
    QTest::keyClick(Window->focusWidget() ? Window->focusWidget() : Window.get(), static_cast<Qt::Key>(key),
                    modifiers);
  }
};

TEST_F(UndoCancelWindow, ShortcutsUndoAndRedoEveryCommandExactly) {
  Open(Fixture("app/sea.png"));
  EXPECT_FALSE(Child<QAction>("UndoAction")->isEnabled());
  TStylizeDocument& doc = Window->Document();
  // A fixed seed makes the random hue step the same on every run.
  doc.SetRandomSeed(2);
  auto* shading = Child<QSlider>("ShadingOpacity");
  const struct {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"apply", [&] { ApplyAndWait(); }},
      {"opacity drag",
       [&] {
         // Three values followed by one release. A single Ctrl+Z must undo the whole drag, since
         // it has to return to the state before the first value.
         for (int v : {200, 150, 90}) shading->setValue(v);
         emit shading->sliderReleased();
       }},
      {"load mask",
       [&] {
         NextOpen = Fixture("app/sea.png");
         QTest::mouseClick(Child<QWidget>("LoadLayerMaskButton"), Qt::LeftButton);
       }},
      {"rotate", [&] { Child<QAction>("Rotate90CW1")->trigger(); }},
      {"random hue", [&] { QTest::mouseClick(Child<QWidget>("RandomToon"), Qt::LeftButton); }},
  };
  std::vector<std::string> states{DocumentBytes(doc)};
  std::vector<QImage> shown{Window->ShownComposite()};
  for (const auto& step : steps) {
    step.run();
    states.push_back(DocumentBytes(doc));
    shown.push_back(Window->ShownComposite());
    // Each command must change the stored bytes, or its undo could not be told apart from the step
    // before.
    ASSERT_NE(states.back(), states[states.size() - 2]) << step.name;
  }
  EXPECT_TRUE(Child<QAction>("UndoAction")->isEnabled());
  EXPECT_FALSE(Child<QAction>("RedoAction")->isEnabled());
  // Walks back from the last state: undoing step i-1 must restore states[i-1] exactly.
  for (size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE(steps[i - 1].name);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(DocumentBytes(doc) == states[i - 1]);
    EXPECT_EQ(Window->ShownComposite(), shown[i - 1]);
    EXPECT_EQ(shading->value(), doc.ShadingOpacity.Position()); // the slider follows
  }
  EXPECT_FALSE(Child<QAction>("UndoAction")->isEnabled());
  // With nothing left to undo, the document is back in its just-opened state, where the postwork
  // panel is disabled.
  EXPECT_FALSE(Child<QWidget>("PanelPostwork")->isEnabled()); // back to the opened state
  for (size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE(steps[i - 1].name);
    // With five steps, i = 1, 3, 5 redo with Ctrl+Y and i = 2, 4 with Ctrl+Shift+Z.
    if (i % 2)
      Key(Qt::Key_Y, Qt::ControlModifier);
    else
      Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // the other spelling
    EXPECT_TRUE(DocumentBytes(doc) == states[i]);
    EXPECT_EQ(Window->ShownComposite(), shown[i]);
  }
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(UndoCancelWindow, TheMainViewsMenuOffersUndoAndRedo) {
  auto* menu = Child<QMenu>("PopupMenu1");
  QStringList captions;
  for (QAction* a : menu->actions()) captions << a->text();
  EXPECT_EQ(captions.mid(0, 2), (QStringList{"Undo", "Redo"}));
  EXPECT_TRUE(captions.contains("About Inkvale"));
}

// Stops the worker at its n-th progress report until the test has pressed the way out, so
// that the cancel lands at a known point of the pipeline.
TEST_F(UndoCancelWindow, CancelAtAnyPointLeavesTheDocumentExactlyAsItWas) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait(); // cancel over a stylized, adjusted document
  // A slider change after Apply, so the state to keep differs from a plain stylized result.
  Child<QSlider>("ToonColoursOpacity")->setValue(100);
  TStylizeDocument& doc = Window->Document();
  const std::function<void(int)> forward = doc.OnProgress;
  int reports = 0;
  // Counts the progress reports of one full Apply, so that pause points can be chosen inside it.
  doc.OnProgress = [&](int p) {
    ++reports;
    forward(p);
  };
  ApplyAndWait();
  // Drops the counting Apply from the document again.
  doc.Undo(); // back to the adjusted document
  // The view state stays too: zoom and scroll position.
  for (int i = 0; i < 6; ++i) QTest::mouseClick(Child<QWidget>("ZoomInButton"), Qt::LeftButton);
  auto* view = Child<TImageViewWidget>("ImageView1");
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 3);
  const QPoint scroll(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
  ASSERT_GT(scroll.x(), 0);
  const double zoom = doc.Zoom();
  const QString status = Window->StatusText();
  const std::string before = DocumentBytes(doc);
  const QImage shownBefore = Window->ShownComposite();
  const size_t steps = doc.History().UndoCount();
  // More than 20 reports keep the four pause points apart: with 40 reports they are 1, 10, 20 and
  // 37.
  ASSERT_GT(reports, 20);

  const struct {
    int at;
    bool escape;
  } cases[] = {{1, true}, {reports / 4, false}, {reports / 2, true}, {reports - 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cancelled at report " + std::to_string(c.at) + (c.escape ? " by Esc" : " by the button"));
    QSemaphore reached, resume;
    std::atomic<int> seen{0};
    // Runs on the worker. The report is forwarded first; at the chosen count the test is signalled
    // and the worker blocks until resume is released. seen is atomic because the test thread reads
    // it.
    doc.OnProgress = [&](int p) {
      forward(p);
      if (++seen == c.at) {
        reached.release();
        resume.acquire();
      }
    };
    QSignalSpy done(Window.get(), &TForm1::ApplyFinished);
    QTest::mouseClick(Child<QWidget>("ApplyButton"), Qt::LeftButton);
    while (!reached.tryAcquire(1, 5)) QCoreApplication::processEvents();
    // One more pass handles anything posted just before the worker stopped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Child<QWidget>("ProgressPanel")->isVisible());
    Key(Qt::Key_Z, Qt::ControlModifier); // dropped: the worker owns the document
    EXPECT_EQ(doc.History().UndoCount(), steps);
    if (c.escape)
      Key(Qt::Key_Escape);
    else
      QTest::mouseClick(Child<QPushButton>("CancelApplyButton"), Qt::LeftButton);
    // The cancel shows on the button at once, before the worker resumes.
    EXPECT_FALSE(Child<QPushButton>("CancelApplyButton")->isEnabled());
    resume.release();
    // The spy may already hold the finish, in which case there is nothing to wait for.
    ASSERT_TRUE(done.count() > 0 || done.wait(120000));
    EXPECT_LE(seen, c.at + 1); // stopped at the next report (the one after is the panel's reset)
    EXPECT_TRUE(DocumentBytes(doc) == before);
    EXPECT_EQ(Window->ShownComposite(), shownBefore);
    EXPECT_FALSE(Child<QWidget>("ProgressPanel")->isVisible());
    EXPECT_EQ(doc.History().UndoCount(), steps);
    EXPECT_TRUE(Child<QWidget>("PanelPostwork")->isEnabled());
    EXPECT_EQ(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()), scroll);
    EXPECT_EQ(doc.Zoom(), zoom);
    EXPECT_EQ(Window->StatusText(), status);
  }
  // Restores the plain callback so later reports do not reach this test's locals.
  doc.OnProgress = forward;
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

} // namespace
} // namespace ink
