#include "io/PsdViewLayers.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "io/psd/PsdFormat.h"
#include "ops/Resample.h"

namespace ink {

namespace {

struct TBlendPair {
  TIKRenderOperation operation;
  TPsdBlendKey key;
};

// Operations whose formulas are Photoshop's blend modes.
constexpr std::array<TBlendPair, 18> kBlendPairs{{
    {iklNormal, {'n', 'o', 'r', 'm'}},
    {iklMIN, {'d', 'a', 'r', 'k'}},
    {iklMAX, {'l', 'i', 't', 'e'}},
    {iklMul, {'m', 'u', 'l', ' '}},
    {iklScreen, {'s', 'c', 'r', 'n'}},
    {iklOverlay, {'o', 'v', 'e', 'r'}},
    {iklHardLight, {'h', 'L', 'i', 't'}},
    {iklSoftLight, {'s', 'L', 'i', 't'}},
    {iklSub, {'d', 'i', 'f', 'f'}},
    {iklAdd, {'l', 'd', 'd', 'g'}},
    {iklExclusion, {'s', 'm', 'u', 'd'}},
    {iklColorEdge, {'d', 'i', 'v', ' '}},
    {iklColorBurn, {'i', 'd', 'i', 'v'}},
    {iklSubtractive, {'l', 'b', 'r', 'n'}},
    {iklHue, {'h', 'u', 'e', ' '}},
    {iklSaturation, {'s', 'a', 't', ' '}},
    {iklColor, {'c', 'o', 'l', 'r'}},
    {iklLuminosity, {'l', 'u', 'm', ' '}},
}};

// The buffer a layer is written from: its own when the file can take it as it is, otherwise
// a copy in the document's format at the layer's drawn size.
const TIKBitmap* FileBuffer(const TIKLayer& layer, TIKPixelFormat format, TPsdViewSave& save) {
  const TIKBitmap* b = layer.Bitmap();
  const bool resize = layer.Width() != b->Width() || layer.Height() != b->Height();
  if (b->PixelFormat() == format && !resize) return b;
  auto copy = std::make_unique<TIKBitmap>(*b);
  if (copy->PixelFormat() != format) copy->SetPixelFormat(format);
  if (resize && layer.Width() > 0 && layer.Height() > 0) {
    TIKBitmap scaled;
    if (ResampleBitmap(*copy, scaled, layer.Width(), layer.Height(),
                       layer.UseResampleFilter ? layer.ResampleFilter : rfNone, TProgressRec{}) &&
        !scaled.IsEmpty()) {
      *copy = std::move(scaled);
      if (copy->PixelFormat() != format) copy->SetPixelFormat(format);
    }
  }
  save.Copies.push_back(std::move(copy));
  return save.Copies.back().get();
}

const TIKBitmap* MaskBuffer(const TIKLayer& mask, TPsdViewSave& save) {
  const TIKBitmap* b = mask.Bitmap();
  if (b->PixelFormat() == ik8g) return b;
  auto copy = std::make_unique<TIKBitmap>(*b);
  copy->RemoveAlphaChannel(false);
  copy->SetPixelFormat(ik8g);
  save.Copies.push_back(std::move(copy));
  return save.Copies.back().get();
}

// A reader fills alpha channels created all 255 (marked Full, which drawing skips).
void SyncAlpha(TIKLayer& layer) {
  if (TIKBitmap* a = layer.Bitmap()->AlphaChannelIfAny()) a->SyncFull();
}

void CopyAttributes(const TPsdLoadedLayer& from, TIKLayer& to) {
  SyncAlpha(to);
  to.PosX = from.PosX;
  to.PosY = from.PosY;
  to.Transparency = from.Opacity;
  to.Visible = from.Visible;
  to.Name = from.Name;
  // Every layer is clipped to the document, as Photoshop clips it to the canvas (clipping
  // groups, clipped further to the layer below, are not modelled). An uncropped layer would
  // widen the composite to wherever the file places it, which a hostile file could put a
  // billion pixels away.
  to.Cropped = true;
  to.Operation = OperationOfPsdBlendKey(from.BlendKey);
  to.IsMask = from.IsMask;
}

} // namespace

TPsdBlendKey PsdBlendKeyOf(TIKRenderOperation operation) {
  for (const TBlendPair& p : kBlendPairs)
    if (p.operation == operation) return p.key;
  return kPsdBlendNormal;
}

TIKRenderOperation OperationOfPsdBlendKey(const TPsdBlendKey& key) {
  for (const TBlendPair& p : kBlendPairs)
    if (p.key == key) return p.operation;
  return iklNormal;
}

void PreparePsdViewSave(TImageView& view, TPsdViewSave& save) {
  // An empty destination is filled with the view's background before the layers are drawn.
  view.LayersDrawTo(save.Merged);
  const TIKPixelFormat base = view.Layers(0).Bitmap()->PixelFormat();
  int mode = 0, depth = 0;
  if (base != save.Merged.PixelFormat() && psd::ModeOfFormat(base, mode, depth)) save.Merged.SetPixelFormat(base);
  const TIKPixelFormat format = save.Merged.PixelFormat();
  // The composite starts at the leftmost and topmost layer that widens it, so every position
  // moves by as much as the composite reaches left of and above layer 0's origin.
  int64_t ox = 0, oy = 0;
  for (int i = 0; i < view.LayersCount(); ++i) {
    const TIKLayer& layer = view.Layers(i);
    if (layer.Cropped) continue;
    ox = std::max<int64_t>(ox, -int64_t{layer.PosX});
    oy = std::max<int64_t>(oy, -int64_t{layer.PosY});
  }
  save.Layers.reserve(static_cast<size_t>(view.LayersCount()));
  for (int i = 0; i < view.LayersCount(); ++i) {
    const TIKLayer& layer = view.Layers(i);
    if (layer.Bitmap()->IsEmpty()) continue;
    TPsdLayer record;
    record.PosX = static_cast<int>(layer.PosX + ox);
    record.PosY = static_cast<int>(layer.PosY + oy);
    record.IsMask = layer.IsMask;
    if (layer.IsMask) {
      record.Bitmap = MaskBuffer(layer, save);
    } else {
      record.Bitmap = FileBuffer(layer, format, save);
      record.Opacity = static_cast<uint8_t>(std::clamp(layer.Transparency, 0, 255));
      record.Visible = layer.Visible;
      record.Name = layer.Name.empty() ? "Layer " + std::to_string(i + 1) : layer.Name;
      record.BlendKey = PsdBlendKeyOf(layer.Operation);
    }
    save.Layers.push_back(std::move(record));
  }
}

void PutPsdLayersIntoView(TImageView& view, std::vector<TPsdLoadedLayer>& layers, bool replace, int documentWidth,
                          int documentHeight) {
  for (size_t i = 0; i < layers.size(); ++i) {
    TPsdLoadedLayer& file = layers[i];
    if (!file.Bitmap) continue;
    if (i == 0 && replace) {
      TIKLayer& base = view.Layers(0);
      const bool coversDocument = !file.IsMask && file.PosX == 0 && file.PosY == 0 &&
                                  file.Bitmap->Width() == documentWidth && file.Bitmap->Height() == documentHeight;
      if (coversDocument) {
        base.Bitmap()->Assign(*file.Bitmap);
        CopyAttributes(file, base);
        continue;
      }
      // A transparent canvas of the document's size holds the document's rectangle.
      TIKBitmap canvas(std::max(documentWidth, 1), std::max(documentHeight, 1), ik24RGB);
      canvas.Fill(0);
      canvas.AlphaChannel()->Fill(0);
      base.Bitmap()->Assign(canvas);
      base.Locked = true;
    }
    const int index = view.LayersAdd(std::move(file.Bitmap));
    CopyAttributes(file, view.Layers(index));
  }
}

} // namespace ink
