#pragma once
// Printing the exported picture: the print preview with its job title and caption, the page
// drawing both the preview and a PDF file share, and the PDF way out when no printer is set
// up (most Linux desktops have none, but every one can make a PDF).

#include <QImage>
#include <functional>
#include <QString>

class QPrinter;
class QWidget;

namespace ink {

class TIKBitmap;

inline constexpr char kPrintJobTitle[] = "Inkvale";
inline constexpr char kPrintPreviewCaption[] = "Print Preview";
inline constexpr char kNoPrinterMessage[] =
    "The Print Preview could not be displayed because a printer has not been configured on this computer.";

// Draws picture on one page of printer, as large as the page allows with its proportions
// kept, centred.
void PaintPictureOnPage(QPrinter& printer, const QImage& picture);

// Writes picture as a one-page PDF file under the job title; false when it cannot.
bool PrintPictureToPdf(const QImage& picture, const QString& fileName);

// A picture of at most one pixel in each direction has nothing to preview.
bool IsPrintable(const TIKBitmap& bitmap);

// Asks where to save the page as PDF; empty when cancelled.
using TAskPdfFileName = std::function<QString(QWidget* parent)>;
QString AskPdfFileName(QWidget* parent);

// The Print command's dialogs: the preview when a printer is set up; otherwise the message
// in an error box that also offers to save the page as PDF (under the name askPdf gives).
void ShowPrintPreview(QWidget* parent, TIKBitmap& bitmap, const TAskPdfFileName& askPdf = AskPdfFileName);

} // namespace ink
