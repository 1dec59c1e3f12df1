// inkvale_clipboard_probe PHOTO: opens PHOTO in the real window, presses Apply and Copy, then
// asks another program (xclip) for the clipboard's PNG, its targets and the raw form, and
// checks them against the composite. Exit 0 when all match, 1 when not, 77 without xclip.
// It needs a real X display; the window tests run it under Xvfb.

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/BitmapImage.h"
#include "app/DesktopClipboard.h"
#include "app/MainWindow.h"
#include "clipboard/ClipboardBlocks.h"

namespace {

// Runs xclip while our event loop keeps serving the clipboard it asks for.
QByteArray ReadClipboard(const QString& xclip, const QString& target) {
  QProcess p;
  p.start(xclip, {"-selection", "clipboard", "-t", target, "-o"});
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  if (p.state() != QProcess::NotRunning) loop.exec();
  return p.readAllStandardOutput();
}

int Fail(const char* what) {
  std::fprintf(stderr, "clipboard probe: %s\n", what);
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: inkvale_clipboard_probe PHOTO\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString xclip = QStandardPaths::findExecutable("xclip");
  if (xclip.isEmpty()) return 77;
  QTemporaryDir settings;
  ink::TForm1 window(ink::StandardDialogs(), settings.path());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return Fail("window not shown");
  window.OpenFile(QString::fromLocal8Bit(argv[1]));
  QSignalSpy done(&window, &ink::TForm1::ApplyFinished);
  QTest::mouseClick(window.findChild<QWidget*>("ApplyButton"), Qt::LeftButton);
  if (!done.count() && !done.wait(120000)) return Fail("Apply did not finish");
  window.CopyBtnClick();

  ink::TIKBitmap& composite = *window.Document().ImageView2.IKBitmap();
  const QImage expected = ink::ToQImage(composite);
  const QImage png = QImage::fromData(ReadClipboard(xclip, "image/png"), "PNG");
  if (png.isNull()) return Fail("no PNG on the clipboard");
  if (png.convertToFormat(QImage::Format_RGB32) != expected) return Fail("the PNG differs from the composite");
  const QString targets = QString::fromUtf8(ReadClipboard(xclip, "TARGETS"));
  for (const char* t : {"image/png", "image/bmp", ink::kRawMimeType})
    if (!targets.contains(t)) return Fail("a target is missing");
  const QByteArray raw = ReadClipboard(xclip, ink::kRawMimeType);
  const auto want = ink::BuildRAWBlock(composite);
  if (!want || raw != QByteArray(reinterpret_cast<const char*>(want->data()), static_cast<qsizetype>(want->size())))
    return Fail("the raw form differs");
  std::printf("clipboard probe: PNG %dx%d, raw form %lld bytes\n", png.width(), png.height(),
              static_cast<long long>(raw.size()));
  return 0;
}
