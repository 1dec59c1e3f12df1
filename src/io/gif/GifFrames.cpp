// The loader of GIF files: images 0 to GIF_ImageIndex composed onto the logical screen.
//
//   logical screen (GIF_WinWidth x GIF_WinHeight), background colour, alpha 0
//   +--------------------------------+
//   |   (XPos, YPos)                 |
//   |      +---------+               |   each image is drawn at its position where it is
//   |      |  image  |               |   not transparent (alpha 255 there); an image whose
//   |      +---------+               |   disposal is "draw background" is cleared back to
//   |                                |   the background, alpha 0, before the next one
//   +--------------------------------+
//
// A file with one image loads at the image's own size; the screen plays no part.

#include <algorithm>
#include <cstring>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/gif/Gif.h"

namespace ink {

namespace {

// A logical screen much larger than the images on it is refused beyond this size: a few
// bytes of header must not ask for gigabytes.
inline constexpr int64_t kScreenPixelsAlwaysAllowed = 16 << 20;
inline constexpr int64_t kMaxScreenToImageRatio = 256;

struct TRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

class TGifCanvas {
public:
  bool Empty() const { return m_pixels.IsEmpty(); }

  // Draws the image just read (its parameters in params) onto the canvas.
  TCodecResult Compose(const TIKBitmap& image, TIOParams& params) {
    const int width = std::max(params.GIF_WinWidth, image.Width());
    const int height = std::max(params.GIF_WinHeight, image.Height());
    if (m_previousAction == ioGIF_DrawBackground) Clear(m_previous);
    if (TCodecResult r = CheckScreen(width, height, image); !r.ok()) return r;
    if (!Grow(width, height)) return {TCodecStatus::OutOfMemory, "logical screen"};
    Draw(image, params.GIF_XPos, params.GIF_YPos);
    m_previous = {params.GIF_XPos, params.GIF_YPos, image.Width(), image.Height()};
    m_previousAction = params.GIF_Action;
    params.GIF_Action = ioGIF_DrawBackground;
    params.GIF_XPos = params.GIF_YPos = 0;
    return {};
  }

  void SetBackground(TRGB c) { m_background = c; }

  // Copies the canvas into bitmap in the given pixel format; an alpha channel that is 255
  // everywhere is dropped.
  void DeliverTo(TIKBitmap& bitmap, TIKPixelFormat format) {
    bitmap.AssignImage(m_pixels);
    const TIKBitmap* alpha = m_pixels.AlphaChannelIfAny();
    bitmap.SetAlphaChannelFrom(alpha && !AllOpaque(*alpha) ? alpha : nullptr);
    if (format != bitmap.PixelFormat()) bitmap.SetPixelFormat(format);
  }

private:
  static bool AllOpaque(const TIKBitmap& alpha) {
    for (int y = 0; y < alpha.Height(); ++y) {
      const uint8_t* a = alpha.Scanline(y);
      if (std::any_of(a, a + alpha.Width(), [](uint8_t v) { return v != 255; })) return false;
    }
    return true;
  }

  TCodecResult CheckScreen(int width, int height, const TIKBitmap& image) const {
    if (TCodecResult r = CheckImageSize(width, height); !r.ok()) return r;
    const int64_t screen = static_cast<int64_t>(width) * height;
    const int64_t imagePixels = static_cast<int64_t>(image.Width()) * image.Height();
    if (screen > kScreenPixelsAlwaysAllowed && screen > imagePixels * kMaxScreenToImageRatio)
      return {TCodecStatus::TooLarge, "logical screen " + std::to_string(width) + " x " + std::to_string(height) +
                                          " for an image of " + std::to_string(image.Width()) + " x " +
                                          std::to_string(image.Height())};
    return {};
  }

  // Fills a rectangle (clipped to the canvas) with the background, alpha 0.
  void Clear(const TRect& r) {
    const int x0 = std::max(r.X, 0), x1 = std::min(r.X + r.Width, m_pixels.Width());
    const int y0 = std::max(r.Y, 0), y1 = std::min(r.Y + r.Height, m_pixels.Height());
    TIKBitmap* alpha = m_pixels.AlphaChannel();
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = m_pixels.Scanline(y);
      for (int x = x0; x < x1; ++x) {
        p[3 * x] = m_background.b;
        p[3 * x + 1] = m_background.g;
        p[3 * x + 2] = m_background.r;
      }
      if (x1 > x0) std::memset(alpha->Scanline(y) + x0, 0, static_cast<size_t>(x1 - x0));
    }
  }

  // Makes the canvas at least width x height, keeping its content at the top left.
  bool Grow(int width, int height) {
    if (!Empty() && m_pixels.Width() >= width && m_pixels.Height() >= height) return true;
    const int w = std::max(width, m_pixels.Width()), h = std::max(height, m_pixels.Height());
    TIKBitmap grown;
    if (!grown.Allocate(w, h, ik24RGB)) return false;
    TIKBitmap* alpha = grown.AlphaChannel();
    if (!alpha || alpha->IsEmpty()) return false;
    std::swap(m_pixels, grown);
    Clear({0, 0, w, h});
    if (!grown.IsEmpty()) {
      const TIKBitmap* oldAlpha = grown.AlphaChannelIfAny();
      for (int y = 0; y < grown.Height(); ++y) {
        std::memcpy(m_pixels.Scanline(y), grown.Scanline(y), static_cast<size_t>(grown.Width()) * 3);
        std::memcpy(alpha->Scanline(y), oldAlpha->Scanline(y), static_cast<size_t>(grown.Width()));
      }
    }
    return true;
  }

  // Draws image at (left, top) where it is opaque, clipped to the canvas.
  void Draw(const TIKBitmap& image, int left, int top) {
    TIKBitmap copy;
    const TIKBitmap* rgb = &image;
    if (image.PixelFormat() != ik24RGB) {
      copy = TIKBitmap(image);
      copy.SetPixelFormat(ik24RGB);
      rgb = &copy;
    }
    const TIKBitmap* imageAlpha = image.AlphaChannelIfAny();
    TIKBitmap* alpha = m_pixels.AlphaChannel();
    const int x0 = std::max(left, 0), x1 = std::min(left + image.Width(), m_pixels.Width());
    const int y0 = std::max(top, 0), y1 = std::min(top + image.Height(), m_pixels.Height());
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = rgb->Scanline(y - top);
      const uint8_t* sa = imageAlpha ? imageAlpha->Scanline(y - top) : nullptr;
      uint8_t* d = m_pixels.Scanline(y);
      uint8_t* da = alpha->Scanline(y);
      for (int x = x0; x < x1; ++x) {
        const int sx = x - left;
        if (sa && sa[sx] != 255) continue;
        std::memcpy(d + 3 * x, s + 3 * sx, 3);
        da[x] = 255;
      }
    }
  }

  TIKBitmap m_pixels;
  TRGB m_background{};
  TRect m_previous;
  TIOGIFAction m_previousAction = ioGIF_None;
};

} // namespace

TCodecResult LoadGif(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  const int target = std::max(0, params.GIF_ImageIndex);
  const int64_t start = stream.Position();
  TGifCanvas canvas;
  TIKPixelFormat format = ik24RGB;
  TCodecResult result;
  // Earlier images are read quietly; only the chosen one's reader reports progress, and
  // only when it is the first.
  TProgressRec quiet = progress;
  quiet.fOnProgress = nullptr;
  int count = 1;
  for (int i = 0; i <= target && i < count; ++i) {
    if (stream.Seek(start, TSeekOrigin::Begin) != start)
      return CodecFail(progress, TCodecStatus::Truncated, "cannot return to the start of the file");
    params.SetImageIndex(i);
    TIKBitmap earlier;
    TIKBitmap& image = i == target ? bitmap : earlier;
    bool read = false;
    result = ReadGif(stream, image, params, target == 0 ? progress : quiet, {}, &read);
    if (!read) return result.ok() ? CodecFail(progress, TCodecStatus::CorruptData, "image missing") : result;
    count = params.ImageCount;
    format = image.PixelFormat();
    if (count >= 2) {
      canvas.SetBackground(params.GIF_Background);
      if (TCodecResult r = canvas.Compose(image, params); !r.ok()) return CodecFail(progress, r.Status, r.Detail);
    }
    if (!result.ok() || progress.Aborted()) break;
    progress.Report(static_cast<int>(static_cast<int64_t>(i) * 100 / count));
  }
  if (!canvas.Empty()) canvas.DeliverTo(bitmap, format);
  params.SetImageIndex(target);
  return result;
}

} // namespace ink
