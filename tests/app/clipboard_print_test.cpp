/*
 * Covers clipboard and printing. Copy must place the composite in four forms: as PNG, as a Qt
 * image, as a .bmp built from the bitmap block, and as the raw block. Paste must restore it into
 * the document. Other checks cover pictures from other programs, clipboards with no picture, the
 * size rule for print previews, a PDF rendered back with poppler tools, a round trip through a
 * separate X11 probe process, and the PDF fallback when no printer exists.
 */
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QDir>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>

#include "WindowFixture.h"
#include "app/BitmapImage.h"
#include "app/DesktopClipboard.h"
#include "app/PicturePrinting.h"
#include "clipboard/ClipboardBlocks.h"

namespace ink {
namespace {

// Copies the vector's bytes into a QByteArray, so clipboard payloads can be compared byte for byte
// with the blocks the library builds.
QByteArray ToByteArray(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Compares size, pixel format and the used bytes of each row only. (Width * BitCount + 7) / 8
// rounds bits up to whole bytes: 800 pixels at 24 bits gives 2400, so any padding past that in a
// row is ignored.
bool SamePixels(const TIKBitmap& a, const TIKBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t bytes = (static_cast<size_t>(a.Width()) * a.BitCount() + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Scanline(y), b.Scanline(y), bytes) != 0) return false;
  return true;
}

TEST_F(WindowFixture, CopyPutsPictureBitmapAndRawFormOnTheClipboardAndPasteRestoresIt) {
  // Clearing first ties the disabled Paste button to an empty clipboard rather than to whatever an
  // earlier test left there.
  QApplication::clipboard()->clear();
  EXPECT_FALSE(Child<QWidget>("PasteButton")->isEnabled());
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  QTest::mouseClick(Child<QWidget>("CopyButton"), Qt::LeftButton);

  TIKBitmap& composite = *Window->Document().ImageView2.IKBitmap();
  // The decoded clipboard images below are converted to RGB32 before comparison, because decoding
  // PNG or BMP data can yield other QImage formats.
  const QImage picture = ToQImage(composite);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // The standard image, as PNG and as Qt's image data.
  EXPECT_EQ(QImage::fromData(data->data("image/png"), "PNG").convertToFormat(QImage::Format_RGB32), picture);
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
  // The bitmap block as a .bmp file at the opened file's 96 dpi, and the raw form.
  EXPECT_EQ(data->data("image/bmp"), ToByteArray(*BMPFileFromDIB(*BuildDIBBlock(composite, 96, 96))));
  EXPECT_EQ(QImage::fromData(data->data("image/bmp"), "BMP").convertToFormat(QImage::Format_RGB32), picture);
  EXPECT_EQ(data->data(kRawMimeType), ToByteArray(*BuildRAWBlock(composite)));
  EXPECT_TRUE(Child<QWidget>("PasteButton")->isEnabled());

  // A copy is kept because Paste replaces the document's bitmaps, and the reference has to survive
  // that.
  const TIKBitmap copied(composite);
  QTest::mouseClick(Child<QWidget>("PasteButton"), Qt::LeftButton);
  TStylizeDocument& doc = Window->Document();
  EXPECT_EQ(doc.State(), TWorkflowState::ImageOpened);
  EXPECT_EQ(doc.ImageView1.LayersCount(), 1);
  EXPECT_TRUE(SamePixels(*doc.ImageViewRevert.IKBitmap(), copied));
  EXPECT_TRUE(SamePixels(*doc.ImageView1.IKBitmap(), copied));
  EXPECT_EQ(doc.ImageView2.DpiX(), 96);
  // The status line names Clipboard as the source and keeps the 96 dpi carried by the copied
  // block.
  EXPECT_TRUE(Window->StatusText().startsWith(" Clipboard : 800 x 600 pixels : 96 dpi")) << Window->StatusText().toStdString();
  EXPECT_TRUE(Child<QWidget>("SidePalette")->isEnabled());
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(WindowFixture, PasteOpensAPictureOfAnotherProgramAsColour) {
  QImage foreign(30, 20, QImage::Format_ARGB32);
  foreign.fill(QColor(10, 200, 30));
  foreign.setPixelColor(0, 0, QColor(0, 0, 0, 0)); // transparent: white, as over a page
  QApplication::clipboard()->setImage(foreign);
  ASSERT_TRUE(Child<QWidget>("PasteButton")->isEnabled());
  QTest::mouseClick(Child<QWidget>("PasteButton"), Qt::LeftButton);
  const TIKBitmap& shown = *Window->Document().ImageView1.IKBitmap();
  ASSERT_EQ(shown.Width(), 30);
  ASSERT_EQ(shown.PixelFormat(), ik24RGB);
  const uint8_t* top = const_cast<TIKBitmap&>(shown).Scanline(0);
  // Scanline bytes are in blue, green, red order. The transparent first pixel reads 255, 255, 255
  // and the second pixel, from QColor(10, 200, 30), reads 30, 200, 10.
  EXPECT_EQ(std::vector<int>(top, top + 6), (std::vector<int>{255, 255, 255, 30, 200, 10}));
  // A plain image with no blocks gives the document kDefaultDpi rather than the 96 of a copied
  // block.
  EXPECT_EQ(Window->Document().ImageView2.DpiX(), kDefaultDpi);
}

TEST_F(WindowFixture, PasteWithoutAPictureChangesNothing) {
  QApplication::clipboard()->setText("not a picture");
  EXPECT_FALSE(Child<QWidget>("PasteButton")->isEnabled());
  Window->PasteBtnClick();
  EXPECT_EQ(Window->Document().State(), TWorkflowState::NoImage);
  // A damaged raw form falls back to nothing when no image comes with it.
  auto* data = new QMimeData;
  data->setData(kRawMimeType, "TIKBITMAPRAW but cut short");
  QApplication::clipboard()->setMimeData(data);
  // The raw format alone enables Paste; its contents are only examined when Paste runs.
  EXPECT_TRUE(Child<QWidget>("PasteButton")->isEnabled());
  Window->PasteBtnClick();
  EXPECT_EQ(Window->Document().State(), TWorkflowState::NoImage);
}

TEST(PicturePrinting, OnlyPicturesLargerThanOnePixelArePreviewed) {
  const struct {
    int w, h;
    bool printable;
  } cases[] = {{1, 1, false}, {0, 0, false}, {2, 1, true}, {1, 2, true}, {40, 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // A zero width selects a default-constructed bitmap rather than building a 0 x 0 one.
    const TIKBitmap b = c.w ? TIKBitmap(c.w, c.h, ik24RGB) : TIKBitmap();
    EXPECT_EQ(IsPrintable(b), c.printable);
  }
}

// Prints a picture, left half red and right half blue, to PDF and renders the page back
// with pdftoppm: one page, the picture across its width, centred, white above and below.
TEST(PicturePrinting, PdfHoldsOnePageWithThePictureFitted) {
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  if (pdftoppm.isEmpty() || pdfinfo.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
  QTemporaryDir dir;
  QImage picture(200, 100, QImage::Format_RGB32);
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 100; ++y) picture.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  const QString pdf = dir.filePath("page.pdf");
  // The 200 x 100 picture is twice as wide as tall, so fitting it to the page width leaves the
  // points sampled at 10% and 90% of the height white.
  ASSERT_TRUE(PrintPictureToPdf(picture, pdf));

  QProcess info;
  info.start(pdfinfo, {pdf});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  // pdfinfo output is matched one line at a time; the Title line checks the document name that
  // PrintPictureToPdf writes.
  EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+1\\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("Title:\\s+Inkvale\\n"))) << text.toStdString();

  QProcess render;
  // -r 20 renders at 20 dpi to keep the PNG small. pdftoppm adds a page number to the "page"
  // prefix, hence the page*.png pattern.
  render.start(pdftoppm, {"-r", "20", "-png", pdf, dir.filePath("page")});
  ASSERT_TRUE(render.waitForFinished(30000));
  const QStringList pages = QDir(dir.path()).entryList({"page*.png"});
  ASSERT_EQ(pages.size(), 1);
  const QImage page(dir.filePath(pages.first()));
  ASSERT_FALSE(page.isNull());
  const int w = page.width(), h = page.height();
  // Samples by fraction of the rendered page, so the checks hold whatever page size is used.
  auto at = [&](double fx, double fy) { return QColor(page.pixel(static_cast<int>(fx * w), static_cast<int>(fy * h))); };
  // A margin of 40 per channel allows for smoothing and colour conversion during rendering.
  auto near = [](QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
  };
  EXPECT_TRUE(near(at(0.25, 0.5), 255, 0, 0));
  EXPECT_TRUE(near(at(0.75, 0.5), 0, 0, 255));
  EXPECT_TRUE(near(at(0.5, 0.1), 255, 255, 255));
  EXPECT_TRUE(near(at(0.5, 0.9), 255, 255, 255));
}

} // namespace
} // namespace ink

namespace ink {
namespace {

// Another program pastes what Copy placed: under Xvfb, xclip reads the PNG, the targets and
// the raw form from the real window (the probe checks them against the composite).
TEST(DesktopClipboard, AnotherProgramPastesTheComposite) {
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty() || QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "needs xvfb-run and xclip";
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  probe.setProcessEnvironment(env);
  // The probe runs as its own process under a virtual X server with the xcb platform, so its
  // window owns a real X clipboard that xclip can read. -a picks a free display.
  probe.start(xvfb, {"-a", INKVALE_CLIPBOARD_PROBE, Fixture("app/sea.png")});
  // Three minutes leaves time to start the X server and the probe's window.
  ASSERT_TRUE(probe.waitForFinished(180000));
  const QString output = QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError());
  // The probe's exit code 77 is reported as a skip rather than a failure.
  if (probe.exitCode() == 77) GTEST_SKIP() << "xclip not found by the probe";
  EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}

} // namespace
} // namespace ink

namespace ink {
namespace {

// With no printer set up, Print shows the message and offers a PDF of the page instead.
TEST(PicturePrinting, WithoutAPrinterTheErrorBoxSavesThePageAsPdf) {
  // Skips when a printer is set up, since the box this test answers then does not appear.
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is set up on this machine";
  QTemporaryDir dir;
  const QString pdf = dir.filePath("page.pdf");
  TIKBitmap picture(40, 30, ik24RGB);
  picture.Fill(0x0000FF);
  QString shown;
  bool offered = false;
  // The error box is answered as it appears; the file name is the test's.
  QTimer timer;
  // ShowPrintPreview blocks while the box is modal, so a repeating timer reaches it. It presses
  // SaveAsPdfButton when present, and otherwise accepts the box so the call still returns.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      auto* button = box->findChild<QPushButton*>("SaveAsPdfButton");
      offered = button != nullptr;
      if (button)
        button->click();
      else
        box->accept();
    }
  });
  timer.start(20);
  int asked = 0;
  // The callback stands in for the save dialog. Counting calls checks it is asked once, and the
  // path it returns is where the PDF must appear.
  ShowPrintPreview(nullptr, picture, [&](QWidget*) {
    ++asked;
    return pdf;
  });
  timer.stop();
  EXPECT_EQ(shown, kNoPrinterMessage);
  EXPECT_TRUE(offered);
  EXPECT_EQ(asked, 1);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Every PDF file begins with the five bytes %PDF-.
  EXPECT_TRUE(file.read(5) == "%PDF-");
}

} // namespace
} // namespace ink
