#pragma once
// TIKLayer: one image buffer plus placement and drawing attributes in a view's layer stack.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "layers/RenderOperation.h"
#include "ops/OpsTypes.h"

namespace ink {

class TImageView;

enum TIKMagnifySource : uint8_t { ikmCanvas, ikmLayers };

struct TIKMagnify {
  bool Enabled = false;
  double Rate = 2.0;
  int Style = 0;
  TIKMagnifySource Source = ikmCanvas;
};

struct TPointD {
  double x = 0, y = 0;
};

// Where a layer was last drawn.
struct TIKDrawingInfo {
  int XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
  int XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
  std::array<TPointD, 4> RotatedDest{};
};

class TIKLayer {
public:
  // The layer takes ownership of bitmap (FreeBitmapOnDestroy true).
  TIKLayer(TImageView* owner, std::unique_ptr<TIKBitmap> bitmap);
  ~TIKLayer();
  TIKLayer(const TIKLayer&) = delete;
  TIKLayer& operator=(const TIKLayer&) = delete;

  // Resets every attribute to its default; the buffer is kept.
  void SetDefaults();

  // Drawn size: ResizedWidth/ResizedHeight when not 0, else the buffer's size.
  int Width() const;
  int Height() const;
  void SetWidth(int w) { ResizedWidth = w; }
  void SetHeight(int h) { ResizedHeight = h; }
  double Rotate() const { return m_rotate; }
  // A whole multiple of 360 degrees is stored as 0.
  void SetRotate(double degrees);

  TIKBitmap* Bitmap() const { return m_bitmap; }
  // Replaces the buffer; the old one is freed when the layer owned it.
  void SetBitmap(std::unique_ptr<TIKBitmap> bitmap);
  TImageView* Owner() const { return m_owner; }

  int ResizedWidth = 0;
  int ResizedHeight = 0;
  bool Visible = true;
  bool VisibleBox = true;
  int Transparency = 255;
  int PosX = 0;
  int PosY = 0;
  TRect ClientAreaBox;
  bool Cropped = false;
  bool Locked = false;
  bool Selectable = true;
  TIKMagnify Magnify;
  TIKRenderOperation Operation = iklNormal;
  std::vector<uint8_t> UserData; // freed with the layer
  bool FreeBitmapOnDestroy = true;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;
  TIKDrawingInfo DrawingInfo;
  bool DrawOuter = false;
  std::array<uint8_t, 16> GUID{};
  double RotateCenterX = 0.5;
  double RotateCenterY = 0.5;

  int UserDataLen() const { return static_cast<int>(UserData.size()); }

private:
  TImageView* m_owner;
  TIKBitmap* m_bitmap = nullptr;
  double m_rotate = 0;
};

} // namespace ink
