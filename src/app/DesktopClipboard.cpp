/*
 * Implements the clipboard by gathering formats into one QMimeData between Empty and Close, then
 * handing it to the application clipboard. The paste side reads that data back: it prefers the raw
 * block and falls back to a standard image flattened over white. SetData fails until Empty has
 * created the container.
 */
#include "app/DesktopClipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QPainter>

#include "app/BitmapImage.h"
#include "clipboard/ClipboardBlocks.h"

namespace ink {

namespace {

QByteArray ToByteArray(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray EncodePNG(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // An empty array tells SetData that encoding failed.
  if (!image.save(&buffer, "PNG")) return {};
  return png;
}

std::span<const uint8_t> Bytes(const QByteArray& a) {
  // Only a view: it is valid while the array it points into lives.
  return {reinterpret_cast<const uint8_t*>(a.constData()), static_cast<size_t>(a.size())};
}

} // namespace

TDesktopClipboard::TDesktopClipboard(QImage picture) : m_picture(std::move(picture)) {}

TDesktopClipboard::~TDesktopClipboard() = default;

// Each call starts a new container and discards anything handed over before.
void TDesktopClipboard::Empty() { m_data = std::make_unique<QMimeData>(); }

bool TDesktopClipboard::SetData(TClipboardFormat format, std::vector<uint8_t> block) {
  if (!m_data) return false;
  if (format == TClipboardFormat::InkvaleRaw) {
    // The raw block goes out byte for byte under its own MIME type.
    m_data->setData(kRawMimeType, ToByteArray(block));
    return true;
  }
  // Any other format is taken as a device-independent bitmap. Its BMP file form and a PNG of the
  // screen picture are published together, or nothing is published if either encoding fails.
  const auto bmp = BMPFileFromDIB(block);
  const QByteArray png = EncodePNG(m_picture);
  if (!bmp || png.isEmpty()) return false;
  m_data->setImageData(m_picture);
  m_data->setData("image/png", png);
  m_data->setData("image/bmp", ToByteArray(*bmp));
  return true;
}

void TDesktopClipboard::Close() {
  // release hands ownership to the Qt clipboard and leaves m_data null. A second Close then does
  // nothing, and SetData fails until the next Empty.
  if (m_data) QApplication::clipboard()->setMimeData(m_data.release());
}

bool HasPastablePicture(const QMimeData* data) {
  return data && (data->hasFormat(kRawMimeType) || data->hasImage());
}

std::optional<TPastedPicture> PictureFromMimeData(const QMimeData* data) {
  if (!data) return std::nullopt;
  TPastedPicture pasted;
  // The resolution comes from the BMP copy when one is present, and applies to whichever form is
  // pasted.
  if (const auto res = BMPFileResolution(Bytes(data->data("image/bmp")))) {
    pasted.DpiX = res->DpiX;
    pasted.DpiY = res->DpiY;
  }
  if (data->hasFormat(kRawMimeType)) {
    const QByteArray raw = data->data(kRawMimeType);
    // A raw block that fails to load, or loads empty, falls through to the standard image.
    if (!raw.isEmpty() && pasted.Picture.LoadRAWFromBufferOrStream(Bytes(raw), nullptr) && !pasted.Picture.IsEmpty())
      return pasted;
  }
  if (!data->hasImage()) return std::nullopt;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) return std::nullopt;
  // Transparent parts paste as white, as they look over a page.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  pasted.Picture = FromQImage(flat);
  if (pasted.Picture.IsEmpty()) return std::nullopt;
  return pasted;
}

} // namespace ink
