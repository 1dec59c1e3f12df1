/*
 * Shows a modal form with the save options of one format and writes the edited values back into
 * the caller's TIOParams. Each case builds its widgets on a stack dialog and fills them from
 * params. It also leaves in `store` a closure that copies the widgets back. The shared tail adds
 * OK and Cancel and runs `store` only on accept, so Cancel leaves params untouched.
 */
#include "app/SaveOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "io/FormatRegistry.h"
#include "io/IOParams.h"

namespace ink {

namespace {

// Makes a spin box owned by parent. The range is set before the value so the value is clamped to
// [min, max] and not to QSpinBox's default 0-99; quality 100 set first would be cut to 99.
QSpinBox* Spin(int min, int max, int value, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setRange(min, max);
  s->setValue(value);
  return s;
}

} // namespace

bool EditFormatOptions(QWidget* parent, int fileType, TIOParams& params) {
  QDialog dialog(parent);
  dialog.setObjectName("FormatOptions");
  auto* form = new QFormLayout(&dialog);
  // Exactly one case fills this. The closure holds widget pointers owned by `dialog`, which are
  // valid because it runs before `dialog` goes out of scope.
  std::function<void()> store;
  switch (fileType) {
  case ioJPEG: {
    dialog.setWindowTitle("JPEG Options");
    auto* quality = Spin(1, 100, params.JPEG_Quality, &dialog);
    quality->setAccessibleName("Quality");
    auto* progressive = new QCheckBox("Progressive", &dialog);
    progressive->setChecked(params.JPEG_Progressive);
    form->addRow("Quality", quality);
    form->addRow(progressive);
    store = [&params, quality, progressive] {
      params.JPEG_Quality = quality->value();
      params.JPEG_Progressive = progressive->isChecked();
    };
    break;
  }
  case ioPNG: {
    dialog.setWindowTitle("PNG Options");
    auto* level = Spin(0, 9, params.PNG_Compression, &dialog);
    level->setAccessibleName("Compression");
    auto* interlaced = new QCheckBox("Interlaced", &dialog);
    interlaced->setChecked(params.PNG_Interlaced);
    form->addRow("Compression", level);
    form->addRow(interlaced);
    store = [&params, level, interlaced] {
      params.PNG_Compression = level->value();
      params.PNG_Interlaced = interlaced->isChecked();
    };
    break;
  }
  case ioBMP: {
    dialog.setWindowTitle("BMP Options");
    auto* rle = new QCheckBox("Run-length compression", &dialog);
    // Only ioBMP_RLE shows as checked; on OK any other stored value becomes ioBMP_UNCOMPRESSED.
    rle->setChecked(params.BMP_Compression == ioBMP_RLE);
    form->addRow(rle);
    store = [&params, rle] { params.BMP_Compression = rle->isChecked() ? ioBMP_RLE : ioBMP_UNCOMPRESSED; };
    break;
  }
  case ioPCX: {
    dialog.setWindowTitle("PCX Options");
    auto* rle = new QCheckBox("Run-length compression", &dialog);
    rle->setChecked(params.PCX_Compression == ioPCX_RLE);
    form->addRow(rle);
    store = [&params, rle] { params.PCX_Compression = rle->isChecked() ? ioPCX_RLE : ioPCX_UNCOMPRESSED; };
    break;
  }
  case ioTGA: {
    dialog.setWindowTitle("Targa Options");
    auto* rle = new QCheckBox("Run-length compression", &dialog);
    rle->setChecked(params.TGA_Compressed);
    form->addRow(rle);
    store = [&params, rle] { params.TGA_Compressed = rle->isChecked(); };
    break;
  }
  case ioGIF: {
    dialog.setWindowTitle("GIF Options");
    auto* interlaced = new QCheckBox("Interlaced", &dialog);
    interlaced->setChecked(params.GIF_Interlaced);
    form->addRow(interlaced);
    store = [&params, interlaced] { params.GIF_Interlaced = interlaced->isChecked(); };
    break;
  }
  // Formats with no options return here, before any dialog is shown.
  default:
    return false;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() == QDialog::Accepted) store();
  // True means the format has options, whether the user pressed OK or Cancel.
  return true;
}

} // namespace ink
