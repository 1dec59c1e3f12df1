// Flattening a view's layer stack: LayersDrawTo, LayersCopyToAlpha and LayersMergeAll.
//
// Layer i lands in the destination with its top-left corner at (PosX + ox, PosY + oy),
// where ox, oy make room for layers at negative positions:
//
//   (0,0) +--------------------------------+
//         | layer at (-10, -20)            |
//         |    +---------------------------+----+
//         |    | layer 0 at (0, 0) lands   |    |
//         +----|   at (ox, oy) = (10, 20)  |    |
//              +--------------------------------+

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "layers/BlendOps.h"
#include "layers/ImageView.h"
#include "layers/Render.h"

namespace ink {

namespace {

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Puts the view into the full-size drawing state for the lifetime of the guard and
// restores everything it changed afterwards, also when drawing throws.
class TFullSizeDisplay {
public:
  TFullSizeDisplay(TImageView& view, int offsetX, int offsetY) : m_view(view), m_saved(view.Display) {
    TViewDisplay& d = view.Display;
    const TIKBitmap* base = view.Layers(0).Bitmap();
    d.ZoomX = d.ZoomY = 100;
    d.ViewX = d.ViewY = 0;
    d.OffsetX = offsetX;
    d.OffsetY = offsetY;
    d.ExtentWidth = d.ReferenceWidth = base->Width();
    d.ExtentHeight = d.ReferenceHeight = base->Height();
  }
  ~TFullSizeDisplay() { m_view.Display = m_saved; }
  TFullSizeDisplay(const TFullSizeDisplay&) = delete;
  TFullSizeDisplay& operator=(const TFullSizeDisplay&) = delete;

private:
  TImageView& m_view;
  TViewDisplay m_saved;
};

// Cuts a cropped layer's range [dst, dst + dd) to [lo, hi), moving and shortening its
// source range by the same amount scaled by source size over drawn size.
void CropAxis(int64_t& dst, int64_t& dd, int64_t& src, int64_t& ds, int64_t lo, int64_t hi) {
  const double ratio = dd > 0 ? static_cast<double>(ds) / static_cast<double>(dd) : 0;
  if (dst < lo) {
    const int64_t cut = lo - dst;
    const int64_t shift = static_cast<int64_t>(RoundHalfEven(static_cast<double>(cut) * ratio));
    src += shift;
    ds -= shift;
    dd -= cut;
    dst = lo;
  }
  if (dst + dd > hi) {
    const int64_t excess = dst + dd - hi;
    dd -= excess;
    ds -= static_cast<int64_t>(std::trunc(static_cast<double>(excess) * ratio));
  }
}

// True when drawing layer over the whole of dest makes dest an exact copy of the layer's
// pixels: one to one, opaque, no blend or colour adjustment, and nothing of dest showing
// through (its row padding, which drawing leaves alone, matches the layer's too).
bool DrawsExactCopy(const TRenderLayer& layer, const TIKBitmap& dest) {
  const TIKBitmap& src = *layer.Source;
  const TRenderArgs& a = layer.Args;
  if (&src == &dest || a.UpdRect || a.xDst != 0 || a.yDst != 0 || a.xSrc != 0 || a.ySrc != 0) return false;
  if (a.dxDst != dest.Width() || a.dyDst != dest.Height() || a.dxSrc != src.Width() || a.dySrc != src.Height() ||
      src.Width() != dest.Width() || src.Height() != dest.Height())
    return false;
  if (a.Transparency < 255) return false;
  const TIKBitmap* alpha = a.EnableAlpha ? src.AlphaChannelIfAny() : nullptr;
  if (alpha && !alpha->Full()) return false;
  if (src.PixelFormat() == ik24RGB) {
    if (a.RenderOperation != iklNormal || src.Contrast() != 0 || src.WhiteValue() - src.BlackValue() != 0) return false;
    if (src.EnableChannelOffset() && (src.ChannelOffset(0) || src.ChannelOffset(1) || src.ChannelOffset(2)))
      return false;
  } else if (src.PixelFormat() != ik1g) {
    return false;
  }
  if (dest.PixelFormat() != ik24RGB || src.BitAlignment() != dest.BitAlignment()) return false;
  if (!src.CanReadRowsInParallel() || !dest.CanReadRowsInParallel()) return false; // file-located
  const size_t used = static_cast<size_t>(dest.Width()) * 3, len = static_cast<size_t>(dest.RowLen());
  if (used == len) return true;
  // Padding: a one-bit layer brings none (0), a colour layer its own; dest keeps its own.
  std::vector<uint8_t> s(len), d(len);
  for (int y = 0; y < dest.Height(); ++y) {
    const uint8_t* dr = dest.ReadRow(y, d.data()) + used;
    const bool zero = std::all_of(dr, dr + (len - used), [](uint8_t v) { return v == 0; });
    if (src.PixelFormat() == ik1g ? !zero : std::memcmp(src.ReadRow(y, s.data()) + used, dr, len - used) != 0)
      return false;
  }
  return true;
}

// Makes dest hold the layer's pixels without drawing them, when that gives what drawing
// would (DrawsExactCopy): a colour layer's rows are shared, a one-bit layer's bits kept
// as they are. False when dest must be drawn.
bool CopyWithoutDrawing(const std::vector<TRenderLayer>& drawn, TIKBitmap& dest) {
  if (drawn.size() != 1 || !DrawsExactCopy(drawn.front(), dest)) return false;
  TIKBitmap& src = *drawn.front().Source;
  const bool done = src.PixelFormat() == ik1g ? dest.HoldBits(src, ik24RGB) : dest.ShareImage(src);
  if (done) dest.SetFull(false);
  return done;
}

// The layer loop: draws the visible layers, bottom first, into dest at full size, offset by
// the display's drawing offset and scroll position. (Painting at other zooms belongs to
// whatever shows the view on screen.)
void DrawLayers(TImageView& view, TIKBitmap& dest) {
  const TIKBitmap* current = view.IKBitmap();
  if (current->Width() == 0 || current->Height() == 0) return;
  if (const TIKBitmap* a = current->AlphaChannelIfAny();
      a && (a->Width() != current->Width() || a->Height() != current->Height()))
    return;
  const TIKLayer& base = view.Layers(0);
  if (base.Bitmap()->Width() == 0 || base.Bitmap()->Height() == 0) return;

  const TViewDisplay& disp = view.Display;
  auto mapX = [&](int64_t x) { return x + disp.OffsetX - disp.ViewX; };
  auto mapY = [&](int64_t y) { return y + disp.OffsetY - disp.ViewY; };
  // Layer 0's rectangle, to which cropped layers are clipped.
  const int64_t baseLeft = mapX(base.PosX), baseTop = mapY(base.PosY);
  const int64_t baseRight = baseLeft + base.Bitmap()->Width();
  const int64_t baseBottom = baseTop + base.Bitmap()->Height();

  std::vector<TRenderLayer> drawn;
  for (int i = 0; i < view.LayersCount(); ++i) {
    TIKLayer& layer = view.Layers(i);
    TIKBitmap* b = layer.Bitmap();
    if (!layer.Visible) continue;
    if (b->Width() < view.MinBitmapSize && b->Height() < view.MinBitmapSize) continue;

    int64_t xDst = mapX(layer.PosX), yDst = mapY(layer.PosY);
    int64_t dxDst = layer.Width(), dyDst = layer.Height();
    int64_t xSrc = 0, ySrc = 0, dxSrc = b->Width(), dySrc = b->Height();
    if (layer.Cropped) {
      CropAxis(xDst, dxDst, xSrc, dxSrc, baseLeft, baseRight);
      CropAxis(yDst, dyDst, ySrc, dySrc, baseTop, baseBottom);
    }
    if (!FitsInt(xDst) || !FitsInt(yDst) || !FitsInt(dxDst) || !FitsInt(dyDst) || !FitsInt(xSrc) ||
        !FitsInt(ySrc) || !FitsInt(dxSrc) || !FitsInt(dySrc))
      continue;

    TRenderArgs args;
    args.xDst = static_cast<int>(xDst);
    args.yDst = static_cast<int>(yDst);
    args.dxDst = static_cast<int>(dxDst);
    args.dyDst = static_cast<int>(dyDst);
    args.xSrc = static_cast<int>(xSrc);
    args.ySrc = static_cast<int>(ySrc);
    args.dxSrc = static_cast<int>(dxSrc);
    args.dySrc = static_cast<int>(dySrc);
    args.EnableAlpha = view.EnableAlphaChannel;
    args.SolidBackground = drawn.empty() && disp.BackgroundStyle == ikbsSolid;
    args.Transparency = layer.Transparency;
    args.Filter = layer.UseResampleFilter ? layer.ResampleFilter : rfNone;
    args.RenderOperation = layer.Operation;
    drawn.push_back(TRenderLayer{b, args});

    TIKDrawingInfo& info = layer.DrawingInfo;
    info.XDst = args.xDst;
    info.YDst = args.yDst;
    info.WidthDst = args.dxDst;
    info.HeightDst = args.dyDst;
    info.XSrc = args.xSrc;
    info.YSrc = args.ySrc;
    info.WidthSrc = args.dxSrc;
    info.HeightSrc = args.dySrc;
  }
  if (!CopyWithoutDrawing(drawn, dest)) RenderLayersToTIKBitmap(drawn, dest);
}

// Makes dest an allocated ik24RGB buffer of width x height: a buffer in another format is
// converted first (its pixels keep their place, as colour), an empty one is allocated and
// filled with the background; then Resize keeps the old pixels at the top-left and fills
// the new area. False, with dest unchanged where possible, when memory runs out.
bool PrepareDestination(TIKBitmap& dest, int width, int height, TColor background) {
  if (dest.IsEmpty()) {
    dest.SetFullReallocate(true);
    if (!dest.Allocate(width, height, ik24RGB)) return false;
    dest.Fill(background);
  } else if (dest.PixelFormat() != ik24RGB) {
    dest.SetPixelFormat(ik24RGB);
    if (dest.PixelFormat() != ik24RGB || dest.IsEmpty()) return false;
  }
  dest.Resize(width, height, background, 255, ikhLeft, ikvTop);
  return dest.Width() == width && dest.Height() == height;
}

} // namespace

void TImageView::LayersDrawTo(TIKBitmap& destination) {
  // Flattening into one of the view's own buffers goes through a copy, so no layer is
  // resized or overwritten while it is being drawn.
  for (const auto& layer : m_layers) {
    const TIKBitmap* b = layer->Bitmap();
    if (b == &destination || b->AlphaChannelIfAny() == &destination) {
      TIKBitmap work(destination);
      LayersDrawTo(work);
      destination.Assign(work);
      return;
    }
  }

  // Output extent: the union of the layer rectangles; hidden layers count, cropped ones
  // do not.
  const TIKLayer& base = Layers(0);
  int64_t right = int64_t{base.PosX} + base.Width();
  int64_t bottom = int64_t{base.PosY} + base.Height();
  int64_t ox = 0, oy = 0;
  for (const auto& layer : m_layers) {
    if (layer->Cropped) continue;
    right = std::max(right, int64_t{layer->PosX} + layer->Width());
    bottom = std::max(bottom, int64_t{layer->PosY} + layer->Height());
    if (layer->PosX < 0) ox = std::max(ox, -int64_t{layer->PosX});
    if (layer->PosY < 0) oy = std::max(oy, -int64_t{layer->PosY});
  }
  const int64_t width = right + ox, height = bottom + oy;
  if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return;
  if (!PrepareDestination(destination, static_cast<int>(width), static_cast<int>(height), m_background))
    return;

  {
    TFullSizeDisplay fullSize(*this, static_cast<int>(ox), static_cast<int>(oy));
    DrawLayers(*this, destination);
  }
  Update();
}

void TImageView::LayersCopyToAlpha(int destLayer) {
  if (destLayer < 0 || destLayer >= LayersCount()) return;
  TIKBitmap* target = Layers(destLayer).Bitmap();
  // An empty buffer cannot hold a matching alpha channel.
  if (target->IsEmpty()) return;
  const int width = target->Width(), height = target->Height();
  TIKBitmap* alpha = target->AlphaChannel();
  if (!alpha) return;
  const TIKBitmap& picture = *IKBitmap();
  if (picture.PixelFormat() == ik24RGB && picture.Width() == width && picture.Height() == height &&
      alpha->PixelFormat() == ik8g && alpha->Width() == width && alpha->Height() == height) {
    // A colour picture of the layer's size (the document's mask) turns grey straight into
    // the channel, without a full-size colour copy of it; a black-and-white one held as bits
    // gives the same bits (white 255, black 0).
    if (!alpha->ShareBitsOf(picture)) alpha->CopyAndConvertFormat(picture);
    alpha->SetFull(false);
    Update();
    return;
  }
  // The picture is aligned on the top-left corners: cropped where larger, transparent (0)
  // where it does not reach.
  alpha->AssignImage(*IKBitmap());
  alpha->Resize(width, height, 0, 0, ikhLeft, ikvTop);
  alpha->SetPixelFormat(ik8g);
  alpha->SetFull(false);
  // Out of memory half-way: a channel that does not fit its buffer is never left behind.
  if (alpha->PixelFormat() != ik8g || alpha->Width() != width || alpha->Height() != height)
    target->RemoveAlphaChannel();
  Update();
}

void TImageView::LayersMergeAll() {
  const TIKBitmap* current = IKBitmap();
  if (current->IsEmpty()) return;
  auto merged = std::make_unique<TIKBitmap>();
  merged->SetMinFileSize(current->MinFileSize());
  if (!merged->Allocate(current->Width(), current->Height(), ik24RGB)) return;
  merged->Fill(m_background);
  {
    TFullSizeDisplay fullSize(*this, 0, 0);
    DrawLayers(*this, *merged);
  }
  m_layers.clear();
  auto layer = std::make_unique<TIKLayer>(this, std::move(merged));
  layer->VisibleBox = false;
  layer->Locked = true;
  m_layers.push_back(std::move(layer));
  BindCurrent(0);
}

} // namespace ink
