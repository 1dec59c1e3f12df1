#pragma once
// The whole state of a stylized document as one string, for tests that must see a document
// come back exactly (undo, redo, a cancelled Apply). Header-only: the styler and window
// tests include it; the support library itself stays below the styler.

#include <string>

#include "styler/StylizeDocument.h"

namespace ink::test {

// Everything a buffer holds that a copy must give back: size, format, row alignment, pixel
// bytes, palette, flags and the alpha channel.
inline std::string BitmapBytes(const TIKBitmap& b) {
  std::string s = std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " f" +
                  std::to_string(b.PixelFormat()) + " a" + std::to_string(b.BitAlignment()) + " full" +
                  std::to_string(b.Full()) + " used" + std::to_string(b.PaletteUsed()) + " d" +
                  std::to_string(b.DefaultDitherMethod()) + " pal" + std::to_string(b.PaletteLength()) + ":";
  if (const TRGB* pal = b.PaletteBuffer())
    s.append(reinterpret_cast<const char*>(pal), sizeof(TRGB) * b.PaletteLength());
  const size_t bytes = (static_cast<size_t>(b.Width()) * b.BitCount() + 7) / 8;
  if (!b.IsEmpty())
    for (int y = 0; y < b.Height(); ++y) s.append(reinterpret_cast<const char*>(b.Scanline(y)), bytes);
  if (const TIKBitmap* alpha = b.AlphaChannelIfAny()) s += "|alpha " + BitmapBytes(*alpha);
  return s;
}

inline std::string LayerBytes(const TIKLayer& l) {
  const TLayerAttributes a = TLayerAttributes::Of(l);
  std::string s = "vis" + std::to_string(a.Visible) + " t" + std::to_string(a.Transparency) + " op" +
                  std::to_string(a.Operation) + " pos" + std::to_string(a.PosX) + "," +
                  std::to_string(a.PosY) + " box" + std::to_string(a.VisibleBox) + " lock" +
                  std::to_string(a.Locked) + " rot" + std::to_string(a.Rotate) + " name" + a.Name + " guid";
  s.append(reinterpret_cast<const char*>(a.GUID.data()), a.GUID.size());
  return s + " " + BitmapBytes(*l.Bitmap());
}

// The whole document: every layer with its attributes, the current layer, the pristine
// copy, the mask and its thumbnail, the layer settings, the workflow state.
inline std::string DocumentBytes(TStylizeDocument& doc) {
  std::string s = "state" + std::to_string(static_cast<int>(doc.State())) + " current" +
                  std::to_string(doc.ImageView1.LayersCurrent()) + " layers" +
                  std::to_string(doc.ImageView1.LayersCount()) + "\n";
  for (int i = 0; i < doc.ImageView1.LayersCount(); ++i) s += LayerBytes(doc.ImageView1.Layers(i)) + "\n";
  for (TImageView* v : {&doc.ImageViewRevert, &doc.ImageView3, &doc.ImageView4})
    s += BitmapBytes(*v->IKBitmap()) + "\n";
  for (TDocLayer layer : {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground})
    s += std::to_string(doc.ViewCheckBox(layer).Checked) + "/" +
         std::to_string(doc.OpacitySlider(layer).Position()) + " ";
  s += "bg" + std::to_string(doc.BackgroundColour()) + " mask" + std::to_string(doc.MaskLoaded());
  return s;
}

} // namespace ink::test
