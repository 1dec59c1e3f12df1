// inkvale_window_shot PHOTO OUTPUT.png [SCALE]: opens PHOTO in the real window, presses Apply
// with the default settings and saves a picture of the window as the display shows it.
// scripts/screenshot.sh runs it under Xvfb.

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/MainWindow.h"
#include "app/Theme.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: inkvale_window_shot PHOTO OUTPUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  ink::ApplyDarkTheme(app);
  QTemporaryDir settings; // the user's own window placement stays untouched
  ink::TForm1 window(ink::StandardDialogs(), settings.path());
  window.move(0, 0);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.OpenFile(QString::fromLocal8Bit(argv[1]));
  QSignalSpy done(&window, &ink::TForm1::ApplyFinished);
  QTest::mouseClick(window.findChild<QWidget*>("ApplyButton"), Qt::LeftButton);
  if (!done.count() && !done.wait(120000)) return 1;
  QTest::qWait(300);
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  if (!shot.save(QString::fromLocal8Bit(argv[2]))) return 1;
  std::printf("%s: %d x %d\n", argv[2], shot.width(), shot.height());
  return 0;
}
