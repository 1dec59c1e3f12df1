#pragma once
// TImageView: a view's model without any display. It holds an ordered stack of layers
// (index 0 at the bottom) of which exactly one is current; its image buffer (IKBitmap) is
// the current layer's buffer. Processing and input/output objects attach to a view and
// always act on that buffer. A window shows a view by subscribing to its events and
// drawing its layers (LayersDrawTo) with the display state below.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ImageHost.h"
#include "core/Mask.h"
#include "core/Progress.h"
#include "layers/Layer.h"

namespace ink {

class TImageProc;

enum TIKBackgroundStyle : uint8_t { ikbsSolid, ikbsSoftShadow, ikbsGrid, ikbsNone };
enum TIKSoftCrop : uint8_t { iksfNone, iksfGray, iksfWhite };

// On-screen state of a view (zoom, scroll, offsets). Flattening sets it to full size for
// the duration of the call and restores it.
struct TViewDisplay {
  double ZoomX = 100;
  double ZoomY = 100;
  int ViewX = 0; // scroll position
  int ViewY = 0;
  int OffsetX = 0; // drawing offset
  int OffsetY = 0;
  int ExtentWidth = 0; // visible extent
  int ExtentHeight = 0;
  int ReferenceWidth = 0; // reference size for the coordinate mapping
  int ReferenceHeight = 0;
  int ClientWidth = 0; // size of the control showing the view
  int ClientHeight = 0;
  TIKBackgroundStyle BackgroundStyle = ikbsSolid;
};

class TImageView : public TImageHost {
public:
  // A view with one layer holding a cleared ik24RGB buffer of the given size.
  explicit TImageView(int width = 1, int height = 1, TColor background = clWhite);
  ~TImageView() override;
  TImageView(const TImageView&) = delete;
  TImageView& operator=(const TImageView&) = delete;

  // --- layers
  int LayersCount() const { return static_cast<int>(m_layers.size()); }
  TIKLayer& Layers(int index) { return *m_layers.at(static_cast<size_t>(index)); }
  const TIKLayer& Layers(int index) const { return *m_layers.at(static_cast<size_t>(index)); }
  TIKLayer& CurrentLayer() { return Layers(m_current); }
  int LayersCurrent() const { return m_current; }
  void SetLayersCurrent(int value);
  TIKBitmap* IKBitmap() { return CurrentLayer().Bitmap(); }

  // Appends a cleared layer of the current layer's size, format and location.
  int LayersAdd();
  // Appends a layer with a new, uncleared buffer at a position.
  int LayersAdd(int width, int height, TIKPixelFormat format, int posX, int posY);
  // Appends a layer holding a copy of bitmap.
  int LayersAdd(const TIKBitmap& bitmap);
  // Appends a layer that takes ownership of bitmap.
  int LayersAdd(std::unique_ptr<TIKBitmap> bitmap);
  // Appends a cleared layer and loads a file into it through FileLoader.
  int LayersAdd(const std::string& fileName, int posX, int posY);
  void LayersInsert(int position);
  void LayersRemove(int index);
  void LayersClear();
  void LayersMove(int curIndex, int newIndex);
  int LayersCreateFromSelection();
  int LayersCreateFromAlpha();

  // Flattening (compositing).
  void LayersDrawTo(TIKBitmap& destination);
  void LayersCopyToAlpha(int destLayer);
  void LayersMergeAll();

  // --- the current buffer
  void Clear();
  void Blank();
  bool IsEmpty();

  // --- view properties
  TColor Background() const { return m_background; }
  void SetBackground(TColor c);
  int DpiX() const { return m_dpiX; }
  int DpiY() const { return m_dpiY; }
  void SetDpiX(int v) { m_dpiX = v; }
  void SetDpiY(int v) { m_dpiY = v; }
  bool EnableAlphaChannel = true;
  int MinBitmapSize = 2;
  bool LayersSelectConstrains = true;
  bool LayersSync = false;
  TIKSoftCrop SoftCrop = iksfNone;
  TViewDisplay Display;

  // Selection (never made by this system; the processing frame honours it).
  TIKMask& SelectionMask() { return m_selection; }
  int SelectionMaskDepth = 1;
  int SelectionIntensity = 1;

  // The view's processing object, created on first use with copies of the view's
  // OnProgress and OnFinishWork handlers.
  TImageProc& Proc();

  // Loads a file into the current buffer; set by whoever owns the view's input/output object.
  std::function<bool(const std::string& fileName)> FileLoader;

  // Events: a repaint is wanted; the image content changed.
  TNotifyEvent OnRefresh;
  TNotifyEvent OnImageChange;
  TIKProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // Asks for a repaint (raises OnRefresh).
  void Update();

  // --- TImageHost
  TIKBitmap* HostBitmap() override { return IKBitmap(); }
  TColor HostBackground() const override { return m_background; }
  void SetHostBackground(TColor c) override { SetBackground(c); }
  const TIKMask* HostSelectionMask() const override { return &m_selection; }
  void HostImageChanged() override;
  int HostDpiX() const override { return m_dpiX; }
  int HostDpiY() const override { return m_dpiY; }
  void SetHostDpi(int dpiX, int dpiY) override;
  void AddBufferListener(TBufferListener* l) override;
  void RemoveBufferListener(TBufferListener* l) override;

private:
  void BindCurrent(int index);
  void NotifyBufferChanged();
  std::unique_ptr<TIKBitmap> NewBufferLikeCurrent();
  int AppendLayer(std::unique_ptr<TIKBitmap> bitmap);

  std::vector<std::unique_ptr<TIKLayer>> m_layers;
  int m_current = 0;
  TColor m_background;
  int m_dpiX = 300;
  int m_dpiY = 300;
  TIKMask m_selection;
  std::vector<TBufferListener*> m_listeners;
  std::unique_ptr<TImageProc> m_proc;
};

} // namespace ink
