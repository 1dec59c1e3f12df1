#pragma once
// The desktop clipboard behind TClipboard, and the way back: what Paste finds there.
//
// A copy travels as one QMimeData: the picture as a standard image (image/png and Qt's own
// image data, which every desktop program pastes), the bitmap block as image/bmp with its
// file header, and the raw block under kRawMimeType, which gives back the exact buffer.

#include <QImage>
#include <QMimeData>
#include <memory>
#include <optional>

#include "clipboard/Clipboard.h"
#include "core/Bitmap.h"

namespace ink {

// The MIME type of the raw form, named after its registered clipboard name.
inline constexpr char kRawMimeType[] = "application/x-inkvale-raw-format";

class TDesktopClipboard final : public TClipboard {
public:
  // picture: the copied picture as the screen shows it, for the standard image formats.
  explicit TDesktopClipboard(QImage picture);
  ~TDesktopClipboard() override;

  // The desktop clipboard is never held by another program while we ask for it.
  bool Open() override { return true; }
  void Empty() override;
  bool SetData(TClipboardFormat format, std::vector<uint8_t> block) override;
  // Publishes what was handed over in one go (nothing at all after Empty alone).
  void Close() override;

private:
  QImage m_picture;
  std::unique_ptr<QMimeData> m_data;
};

// A picture Paste can open, with the resolution it came with (0 when unknown).
struct TPastedPicture {
  TIKBitmap Picture;
  int DpiX = 0, DpiY = 0;
};

// The raw form when the clipboard holds one that reads back, else the standard image
// (laid over white, as 24-bit colour); nothing when it holds no picture.
std::optional<TPastedPicture> PictureFromMimeData(const QMimeData* data);

// True when PictureFromMimeData would find something to try.
bool HasPastablePicture(const QMimeData* data);

} // namespace ink
