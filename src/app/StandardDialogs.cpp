// The platform dialogs behind TWindowDialogs: Qt's own file dialog (so the format-options
// button can sit in it), the colour dialog, message boxes, the About box and print preview
// (PicturePrinting).

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include "app/AboutBox.h"
#include "app/BitmapImage.h"
#include "app/MainWindow.h"
#include "app/PicturePrinting.h"
#include "app/SaveOptionsDialog.h"
#include "io/ImageIO.h"
#include "styler/FileFilters.h"

#include <QFileInfo>
#include <QLabel>

namespace ink {

namespace {

// Qt reads a filter's patterns from its last parentheses, separated by blanks; the dialog
// hides that part (HideNameFilterDetails), so the user sees the descriptions as they stand.
QStringList NameFilters(const std::vector<TFileFilter>& filters) {
  QStringList list;
  for (const TFileFilter& f : filters) {
    QString patterns = QString::fromStdString(f.Patterns);
    list << QString("%1 (%2)").arg(QString::fromStdString(f.Description), patterns.replace(';', ' '));
  }
  return list;
}

void SetFilters(QFileDialog& dialog, const QStringList& names) {
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(names);
}

// Preview pictures are read with the program's own readers, so the preview shows what Open
// will get. Large files are left out: reading them would stall the dialog.
constexpr qint64 kMaxPreviewFileSize = 16 << 20;
constexpr int kPreviewSize = 180;

QImage PreviewOf(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.isFile() || info.size() > kMaxPreviewFileSize) return {};
  try {
    TIKBitmap bitmap;
    TImageIO io;
    io.SetAttachedBitmap(&bitmap);
    io.LoadFromFile(fileName.toStdString(), -1);
    io.SetAttachedBitmap(nullptr);
    if (io.Aborting()) return {};
    const QImage image = ToQImage(bitmap);
    if (image.isNull()) return {};
    return image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } catch (...) {
    return {}; // a file that cannot be opened has no preview
  }
}

void AddPreview(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;
  auto* preview = new QLabel(&dialog);
  preview->setObjectName("Preview");
  preview->setAccessibleName("Preview");
  preview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
  preview->setAlignment(Qt::AlignCenter);
  preview->setStyleSheet("background: #1a1e23; border: 1px solid #3e4650;");
  grid->addWidget(preview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    const QImage image = PreviewOf(path);
    preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
  });
}

// The folder the last dialog ended in, for this run only (nothing but the window's place is
// kept between runs).
QString& LastFolder() {
  static QString folder;
  return folder;
}

QString Chosen(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  LastFolder() = dialog.directory().absolutePath();
  return dialog.selectedFiles().first();
}

QString OpenImageDialog(QWidget* parent, const QString& caption) {
  QFileDialog dialog(parent, caption, LastFolder());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  SetFilters(dialog, NameFilters(OpenImageFilters()));
  dialog.setSizeGripEnabled(true);
  AddPreview(dialog);
  return Chosen(dialog);
}

QString SaveImageDialog(QWidget* parent, TIOParams& params) {
  const std::vector<TFileFilter> filters = SaveImageFilters();
  QFileDialog dialog(parent, "Save Image", LastFolder());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList names = NameFilters(filters);
  SetFilters(dialog, names);
  dialog.setDefaultSuffix("jpg");
  dialog.setSizeGripEnabled(true);
  auto selectedType = [&]() {
    const int i = static_cast<int>(names.indexOf(dialog.selectedNameFilter()));
    return i >= 0 ? filters[static_cast<size_t>(i)].FileType : 0;
  };
  // A name typed without an extension gets the one of the chosen filter.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& name) {
    const int i = static_cast<int>(names.indexOf(name));
    if (i >= 0) dialog.setDefaultSuffix(QString::fromStdString(filters[static_cast<size_t>(i)].Patterns).mid(2));
  });
  auto* options = new QPushButton("Options...", &dialog);
  options->setObjectName("FormatOptionsButton");
  options->setAccessibleName("Format options");
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(options, grid->rowCount(), 0, 1, 1);
  QObject::connect(options, &QPushButton::clicked, &dialog, [&] { EditFormatOptions(&dialog, selectedType(), params); });
  return Chosen(dialog);
}

QString SaveLayersDialog(QWidget* parent) {
  QFileDialog dialog(parent, "Export Layers", LastFolder());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter("Photoshop (*.psd)");
  dialog.setDefaultSuffix("psd");
  dialog.setSizeGripEnabled(true);
  return Chosen(dialog);
}

} // namespace

TWindowDialogs StandardDialogs() {
  TWindowDialogs d;
  d.OpenImage = OpenImageDialog;
  d.SaveImage = SaveImageDialog;
  d.SaveLayers = SaveLayersDialog;
  d.PickColour = [](QWidget* parent, const QColor& current) -> std::optional<QColor> {
    const QColor c = QColorDialog::getColor(current, parent, "Background Colour");
    if (!c.isValid()) return std::nullopt;
    return c;
  };
  d.ShowError = [](QWidget* parent, const QString& message) { QMessageBox::critical(parent, "Inkvale", message); };
  d.ShowAbout = [](QWidget* parent) {
    TAboutBox box(parent);
    box.exec();
  };
  d.PrintPreview = [](QWidget* parent, TIKBitmap& bitmap) { ShowPrintPreview(parent, bitmap); };
  return d;
}

} // namespace ink
