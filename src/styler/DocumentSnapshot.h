#pragma once
// TDocumentSnapshot: what one document command is about to change, kept so that the command
// can be undone (or a cancelled Apply rolled back) exactly.
//
// A command names the parts it changes; only those are stored, the pixels packed
// (TPackedBitmap). The attributes of every layer, the current layer and the workflow state
// are always stored: they cost a few hundred bytes.
//
//   command                    parts
//   Apply                      the whole layer stack
//   opacity, visibility        layer settings (attributes only)
//   background colour          layer settings, pixels of layer 1
//   random hue                 pixels of layers 0 and 2
//   mask commands              alpha channels of layers 2 to 4, the mask and its thumbnail
//   document transforms        the whole layer stack, the pristine copy, the mask

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layers/Layer.h"
#include "styler/PackedBitmap.h"

namespace ink {

class TStylizeDocument;
enum class TWorkflowState : uint8_t;

struct TDocumentParts {
  bool Stack = false;         // every layer's pixels, alpha and attributes; the layer count
  uint8_t PixelLayers = 0;    // bit i: pixels and alpha of layer i
  uint8_t AlphaLayers = 0;    // bit i: the alpha channel of layer i
  bool Pristine = false;      // the pristine copy
  bool Mask = false;          // the full-size mask, its thumbnail, whether a mask is loaded
  bool LayerSettings = false; // view check boxes, opacity sliders, background colour
};

// Every attribute of a layer besides its buffer.
struct TLayerAttributes {
  int ResizedWidth = 0, ResizedHeight = 0;
  bool Visible = true, VisibleBox = true;
  int Transparency = 255;
  int PosX = 0, PosY = 0;
  TRect ClientAreaBox;
  bool Cropped = false, Locked = false, Selectable = true;
  TIKMagnify Magnify;
  TIKRenderOperation Operation = iklNormal;
  std::vector<uint8_t> UserData;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;
  TIKDrawingInfo DrawingInfo;
  bool DrawOuter = false;
  std::array<uint8_t, 16> GUID{};
  double RotateCenterX = 0.5, RotateCenterY = 0.5;
  double Rotate = 0;

  static TLayerAttributes Of(const TIKLayer& layer);
  void ApplyTo(TIKLayer& layer) const;
};

class TDocumentSnapshot {
public:
  // Stores the given parts of doc. Throws std::bad_alloc when memory runs out.
  static std::unique_ptr<TDocumentSnapshot> Capture(TStylizeDocument& doc, const TDocumentParts& parts);
  // Puts the stored parts back into doc, exactly as they were.
  void Restore(TStylizeDocument& doc) const;
  const TDocumentParts& Parts() const { return m_parts; }
  // Memory held, in bytes.
  size_t Bytes() const { return m_bytes; }

private:
  struct LayerSettings {
    std::array<bool, 4> checked{};
    std::array<int, 4> opacity{};
    uint32_t backgroundColour = 0;
  };
  void RestoreStack(TStylizeDocument& doc) const;
  void RestoreLayers(TStylizeDocument& doc) const;
  void RestoreMask(TStylizeDocument& doc) const;
  void RestoreLayerSettings(TStylizeDocument& doc) const;
  size_t CountBytes() const;

  TDocumentParts m_parts;
  TWorkflowState m_state{};
  int m_layerCount = 0;
  int m_currentLayer = 0;
  std::vector<TLayerAttributes> m_attributes;
  std::vector<TPackedBitmap> m_layers; // Stack: every layer; else the PixelLayers, in order
  std::vector<TPackedBitmap> m_alphas; // the AlphaLayers, in order (empty: no alpha)
  std::vector<bool> m_hasAlpha;
  TPackedBitmap m_pristine, m_mask, m_thumbnail;
  bool m_maskLoaded = false;
  LayerSettings m_settings;
  size_t m_bytes = 0;
};

} // namespace ink
