/*
 * Draws a picture scaled to fit and centred on a printer page, and uses that one drawing for the
 * print preview dialog and for a PDF file. When the system lists no printers, the Print command
 * shows an error box whose extra button saves the page as PDF instead.
 */
#include "app/PicturePrinting.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include "app/BitmapImage.h"
#include "core/Bitmap.h"

namespace ink {

void PaintPictureOnPage(QPrinter& printer, const QImage& picture) {
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
  // A 2000 by 1000 picture on a 4000 by 5000 viewport scales to 4000 by 2000 and gets corner (0,
  // 1500), centred vertically.
  const QPoint corner(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2);
  painter.drawImage(QRect(corner, size), picture);
}

bool PrintPictureToPdf(const QImage& picture, const QString& fileName) {
  if (picture.isNull()) return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(kPrintJobTitle);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  PaintPictureOnPage(printer, picture);
  // PaintPictureOnPage's painter has ended by now, so a failure to write the file shows in the
  // printer state.
  return printer.printerState() != QPrinter::Error;
}

bool IsPrintable(const TIKBitmap& bitmap) { return bitmap.Width() > 1 || bitmap.Height() > 1; }

QString AskPdfFileName(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, "Save as PDF", "Inkvale.pdf", "PDF (*.pdf)");
}

namespace {

void OfferPdfInstead(QWidget* parent, TIKBitmap& bitmap, const TAskPdfFileName& askPdf) {
  QMessageBox box(QMessageBox::Critical, kPrintJobTitle, kNoPrinterMessage, QMessageBox::Ok, parent);
  QPushButton* pdf = box.addButton("Save as PDF...", QMessageBox::ActionRole);
  pdf->setObjectName("SaveAsPdfButton");
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // Only the PDF button goes on, and only with a picture worth printing; an unset askPdf counts as
  // cancelling.
  if (box.clickedButton() != pdf || !IsPrintable(bitmap)) return;
  const QString file = askPdf ? askPdf(parent) : QString();
  if (file.isEmpty()) return;
  if (!PrintPictureToPdf(ToQImage(bitmap), file))
    QMessageBox::critical(parent, kPrintJobTitle, QString("Cannot create file \"%1\".").arg(file));
}

} // namespace

void ShowPrintPreview(QWidget* parent, TIKBitmap& bitmap, const TAskPdfFileName& askPdf) {
  // Checked first, so the no-printer box appears even for a picture too small to print.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    OfferPdfInstead(parent, bitmap, askPdf);
    return;
  }
  if (!IsPrintable(bitmap)) return;
  const QImage picture = ToQImage(bitmap);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(kPrintJobTitle);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(kPrintPreviewCaption);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&picture](QPrinter* p) { PaintPictureOnPage(*p, picture); });
  dialog.exec();
}

} // namespace ink
