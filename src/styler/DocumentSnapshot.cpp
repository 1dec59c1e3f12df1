/*
 * Captures the parts of a stylized document that one command will change, and writes them back on
 * undo. Capture reads the layer stack of ImageView1, the pristine view, the mask views and the
 * layer-setting controls as a TDocumentParts asks. It packs every buffer through one TPackCache,
 * so equal pixels are held once. Layer attributes, the layer count, the current layer and the
 * workflow state are taken on every capture, whatever parts are named. Copies of single layers are
 * kept in layer order, so RestoreLayers walks the bits in the same order Capture did.
 */
#include "styler/DocumentSnapshot.h"

#include <new>

#include "styler/StylizeDocument.h"

namespace ink {

namespace {
// The four layers whose view check box and opacity slider are saved; index i here is index i of
// the LayerSettings arrays in both capture and restore.
constexpr TDocLayer kSettingsLayers[4] = {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground};

// Bit test on a layer set; a layer from 8 up never matches, since the set has only eight bits.
bool Has(uint8_t set, int layer) { return layer < 8 && ((set >> layer) & 1u); }
} // namespace

TLayerAttributes TLayerAttributes::Of(const TIKLayer& l) {
  TLayerAttributes a;
  a.ResizedWidth = l.ResizedWidth;
  a.ResizedHeight = l.ResizedHeight;
  a.Visible = l.Visible;
  a.VisibleBox = l.VisibleBox;
  a.Transparency = l.Transparency;
  a.PosX = l.PosX;
  a.PosY = l.PosY;
  a.ClientAreaBox = l.ClientAreaBox;
  a.Cropped = l.Cropped;
  a.Locked = l.Locked;
  a.Selectable = l.Selectable;
  a.Magnify = l.Magnify;
  a.Operation = l.Operation;
  a.UserData = l.UserData;
  a.ResampleFilter = l.ResampleFilter;
  a.UseResampleFilter = l.UseResampleFilter;
  a.Name = l.Name;
  a.IsMask = l.IsMask;
  a.DrawingInfo = l.DrawingInfo;
  a.DrawOuter = l.DrawOuter;
  a.GUID = l.GUID;
  a.RotateCenterX = l.RotateCenterX;
  a.RotateCenterY = l.RotateCenterY;
  // Rotation is read through an accessor and written back with SetRotate, unlike the plain fields.
  a.Rotate = l.Rotate();
  return a;
}

void TLayerAttributes::ApplyTo(TIKLayer& l) const {
  l.ResizedWidth = ResizedWidth;
  l.ResizedHeight = ResizedHeight;
  l.Visible = Visible;
  l.VisibleBox = VisibleBox;
  l.Transparency = Transparency;
  l.PosX = PosX;
  l.PosY = PosY;
  l.ClientAreaBox = ClientAreaBox;
  l.Cropped = Cropped;
  l.Locked = Locked;
  l.Selectable = Selectable;
  l.Magnify = Magnify;
  l.Operation = Operation;
  l.UserData = UserData;
  l.ResampleFilter = ResampleFilter;
  l.UseResampleFilter = UseResampleFilter;
  l.Name = Name;
  l.IsMask = IsMask;
  l.DrawingInfo = DrawingInfo;
  l.DrawOuter = DrawOuter;
  l.GUID = GUID;
  l.RotateCenterX = RotateCenterX;
  l.RotateCenterY = RotateCenterY;
  l.SetRotate(Rotate);
}

std::unique_ptr<TDocumentSnapshot> TDocumentSnapshot::Capture(TStylizeDocument& doc,
                                                              const TDocumentParts& parts) {
  auto s = std::make_unique<TDocumentSnapshot>();
  s->m_parts = parts;
  s->m_state = doc.m_state;
  TImageView& v = doc.ImageView1;
  s->m_layerCount = v.LayersCount();
  s->m_currentLayer = v.LayersCurrent();
  // Attributes of every layer are stored whatever the parts, so any restore can reapply them.
  for (int i = 0; i < v.LayersCount(); ++i) s->m_attributes.push_back(TLayerAttributes::Of(v.Layers(i)));
  // One cache serves the whole capture: a buffer equal to one packed earlier, such as an alpha
  // channel shared by the effect layers, shares its packed pixels. The cache points at the live
  // buffers, so they must not change until Capture returns.
  TPackCache cache;
  for (int i = 0; i < v.LayersCount(); ++i) {
    if (parts.Stack || Has(parts.PixelLayers, i))
      s->m_layers.push_back(TPackedBitmap::Pack(*v.Layers(i).Bitmap(), cache));
    // For each AlphaLayers layer, m_hasAlpha records whether it had an alpha channel, and m_alphas
    // gets an entry even when it had none. The two vectors stay aligned, and on restore a layer
    // without alpha loses any alpha it gained since.
    if (!Has(parts.AlphaLayers, i)) continue;
    const TIKBitmap* alpha = v.Layers(i).Bitmap()->AlphaChannelIfAny();
    s->m_hasAlpha.push_back(alpha != nullptr);
    s->m_alphas.push_back(alpha ? TPackedBitmap::Pack(*alpha, cache) : TPackedBitmap());
  }
  if (parts.Pristine) s->m_pristine = TPackedBitmap::Pack(*doc.ImageViewRevert.IKBitmap(), cache);
  if (parts.Mask) {
    s->m_mask = TPackedBitmap::Pack(*doc.ImageView3.IKBitmap(), cache);
    s->m_thumbnail = TPackedBitmap::Pack(*doc.ImageView4.IKBitmap(), cache);
    s->m_maskLoaded = doc.m_maskLoaded;
  }
  if (parts.LayerSettings) {
    for (int i = 0; i < 4; ++i) {
      s->m_settings.checked[static_cast<size_t>(i)] = doc.ViewCheckBox(kSettingsLayers[i]).Checked;
      s->m_settings.opacity[static_cast<size_t>(i)] = doc.OpacitySlider(kSettingsLayers[i]).Position();
    }
    s->m_settings.backgroundColour = doc.m_backgroundColour;
  }
  // The size is counted once here and kept, so Bytes() costs nothing.
  s->m_bytes = s->CountBytes();
  return s;
}

size_t TDocumentSnapshot::CountBytes() const {
  std::vector<const void*> seen;
  // All packed copies share one seen list, so shared pixel blocks are counted once; the heap
  // storage of each layer's UserData and Name is added on top.
  size_t total = sizeof(*this) + m_attributes.size() * sizeof(TLayerAttributes);
  for (const TPackedBitmap& p : m_layers) total += p.Bytes(seen);
  for (const TPackedBitmap& p : m_alphas) total += p.Bytes(seen);
  for (const TPackedBitmap* p : {&m_pristine, &m_mask, &m_thumbnail}) total += p->Bytes(seen);
  for (const TLayerAttributes& a : m_attributes) total += a.UserData.capacity() + a.Name.capacity();
  return total;
}

void TDocumentSnapshot::Restore(TStylizeDocument& doc) const {
  // m_restoring stays true while parts are written back and is cleared on success and on
  // exception; the workflow state is put back only when every part was restored.
  doc.m_restoring = true;
  try {
    // Settings go first, then the layers, the pristine copy and the mask.
    if (m_parts.LayerSettings) RestoreLayerSettings(doc);
    if (m_parts.Stack)
      RestoreStack(doc);
    else
      RestoreLayers(doc);
    if (m_parts.Pristine) {
      m_pristine.UnpackInto(*doc.ImageViewRevert.IKBitmap());
      doc.ImageViewRevert.HostImageChanged();
    }
    if (m_parts.Mask) RestoreMask(doc);
  } catch (...) {
    doc.m_restoring = false;
    throw;
  }
  doc.m_restoring = false;
  doc.m_state = m_state;
}

void TDocumentSnapshot::RestoreStack(TStylizeDocument& doc) const {
  TImageView& v = doc.ImageView1;
  while (v.LayersCount() > m_layerCount) v.LayersRemove(v.LayersCount() - 1);
  while (v.LayersCount() < m_layerCount) v.LayersAdd(std::make_unique<TIKBitmap>());
  for (int i = 0; i < m_layerCount; ++i) m_layers[static_cast<size_t>(i)].UnpackInto(*v.Layers(i).Bitmap());
  // Separately named alpha channels, every layer's attributes and the current layer are put back
  // by RestoreLayers, which skips its single-layer pixel step under Stack.
  RestoreLayers(doc);
}

// Pixels and alpha channels of single layers, then every layer's attributes and the current
// layer. The buffers are rewritten in place, so the processing objects keep their targets.
void TDocumentSnapshot::RestoreLayers(TStylizeDocument& doc) const {
  TImageView& v = doc.ImageView1;
  // Only layers present both now and at capture are written.
  const int count = std::min(v.LayersCount(), m_layerCount);
  // pixels and alphas are cursors into m_layers and m_alphas; they advance for each set bit even
  // past count, so later entries stay matched to their layers. With PixelLayers 0b101, m_layers[0]
  // goes to layer 0 and m_layers[1] to layer 2.
  size_t pixels = 0, alphas = 0;
  for (int i = 0; i < m_layerCount; ++i) {
    if (!m_parts.Stack && Has(m_parts.PixelLayers, i) && pixels < m_layers.size()) {
      if (i < count) m_layers[pixels].UnpackInto(*v.Layers(i).Bitmap());
      ++pixels;
    }
    if (!Has(m_parts.AlphaLayers, i) || alphas >= m_alphas.size()) continue;
    if (i < count) {
      TIKBitmap& b = *v.Layers(i).Bitmap();
      if (!m_hasAlpha[alphas]) {
        b.RemoveAlphaChannel();
      } else {
        TIKBitmap* alpha = b.AlphaChannel();
        // A null alpha channel from AlphaChannel is treated as memory running out.
        if (!alpha) throw std::bad_alloc();
        m_alphas[alphas].UnpackInto(*alpha);
      }
    }
    ++alphas;
  }
  for (int i = 0; i < count; ++i) m_attributes[static_cast<size_t>(i)].ApplyTo(v.Layers(i));
  // The current layer is set only when that index still exists.
  if (m_currentLayer < v.LayersCount()) v.SetLayersCurrent(m_currentLayer);
  v.HostImageChanged();
}

void TDocumentSnapshot::RestoreMask(TStylizeDocument& doc) const {
  m_mask.UnpackInto(*doc.ImageView3.IKBitmap());
  doc.ImageView3.HostImageChanged();
  m_thumbnail.UnpackInto(*doc.ImageView4.IKBitmap());
  doc.ImageView4.HostImageChanged();
  doc.m_maskLoaded = m_maskLoaded;
}

void TDocumentSnapshot::RestoreLayerSettings(TStylizeDocument& doc) const {
  for (int i = 0; i < 4; ++i) {
    doc.ViewCheckBox(kSettingsLayers[i]).Checked = m_settings.checked[static_cast<size_t>(i)];
    doc.OpacitySlider(kSettingsLayers[i]).SetPosition(m_settings.opacity[static_cast<size_t>(i)]);
  }
  doc.m_backgroundColour = m_settings.backgroundColour;
}

} // namespace ink
