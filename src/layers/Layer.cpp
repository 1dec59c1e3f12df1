/*
 * Layers own their buffer unless FreeBitmapOnDestroy is cleared, carry a random 16-byte
 * identifier, and report a drawn size taken from the resize fields or, when those are 0, from the
 * buffer.
 */
#include "layers/Layer.h"

#include <cmath>
#include <random>

namespace ink {

namespace {
// Fills the bytes four at a time from each 32-bit draw, low byte first, then forces the version
// and variant bits.
std::array<uint8_t, 16> NewGuid() {
  std::random_device rd;
  std::array<uint8_t, 16> g{};
  for (size_t i = 0; i < g.size(); i += 4) {
    const uint32_t v = rd();
    for (size_t k = 0; k < 4; ++k) g[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  g[6] = static_cast<uint8_t>((g[6] & 0x0F) | 0x40); // version 4
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80); // variant
  return g;
}
} // namespace

// A null bitmap becomes a new empty buffer, so a layer's buffer pointer is never null.
TIKLayer::TIKLayer(TImageView* owner, std::unique_ptr<TIKBitmap> bitmap)
    : m_owner(owner), m_bitmap(bitmap ? bitmap.release() : new TIKBitmap()) {
  GUID = NewGuid();
}

TIKLayer::~TIKLayer() {
  if (FreeBitmapOnDestroy) delete m_bitmap;
}

// Afterwards the layer owns the new buffer, whatever FreeBitmapOnDestroy was before.
void TIKLayer::SetBitmap(std::unique_ptr<TIKBitmap> bitmap) {
  if (FreeBitmapOnDestroy) delete m_bitmap;
  m_bitmap = bitmap ? bitmap.release() : new TIKBitmap();
  FreeBitmapOnDestroy = true;
}

void TIKLayer::SetDefaults() {
  ResizedWidth = ResizedHeight = 0;
  m_rotate = 0;
  Visible = true;
  VisibleBox = true;
  Transparency = 255;
  PosX = PosY = 0;
  ClientAreaBox = TRect{};
  Cropped = false;
  Locked = false;
  Selectable = true;
  Magnify = TIKMagnify{};
  Operation = iklNormal;
  UserData.clear();
  ResampleFilter = rfNone;
  UseResampleFilter = false;
  Name.clear();
  IsMask = false;
  DrawingInfo = TIKDrawingInfo{};
  DrawOuter = false;
  // The layer also gets a fresh identifier here; FreeBitmapOnDestroy is left unchanged.
  GUID = NewGuid();
  RotateCenterX = RotateCenterY = 0.5;
}

int TIKLayer::Width() const { return ResizedWidth != 0 ? ResizedWidth : m_bitmap->Width(); }
int TIKLayer::Height() const { return ResizedHeight != 0 ? ResizedHeight : m_bitmap->Height(); }

void TIKLayer::SetRotate(double degrees) {
  // Only exact multiples collapse: 720 and -360 give 0, while 370 stays 370.
  m_rotate = std::fmod(degrees, 360.0) == 0 ? 0 : degrees;
}

} // namespace ink
