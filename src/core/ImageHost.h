#pragma once
// What the image core needs from a view. The view (layer module) implements it; processing
// and input/output objects talk to it only through this interface.

#include "core/Types.h"

namespace ink {

class TIKBitmap;
class TIKMask;

// Told when the host's current buffer changes (another layer made current, or the buffer
// object replaced).
class TBufferListener {
public:
  virtual ~TBufferListener() = default;
  virtual void ViewBufferChanged() = 0;
};

class TImageHost {
public:
  virtual ~TImageHost() = default;
  // The current layer's buffer.
  virtual TIKBitmap* HostBitmap() = 0;
  // Colour used to clear buffers and fill uncovered areas.
  virtual TColor HostBackground() const = 0;
  // Takes a background colour a file offered (an input/output object whose ChangeBackground
  // is set passes it on); a host without a background of its own ignores it.
  virtual void SetHostBackground(TColor) {}
  // The selection mask, or null when the host has none.
  virtual const TIKMask* HostSelectionMask() const = 0;
  // The buffer's pixels changed: recompute the display and raise the image-changed event.
  virtual void HostImageChanged() = 0;
  virtual int HostDpiX() const = 0;
  virtual int HostDpiY() const = 0;
  virtual void SetHostDpi(int dpiX, int dpiY) = 0;
  virtual void AddBufferListener(TBufferListener* l) = 0;
  virtual void RemoveBufferListener(TBufferListener* l) = 0;
};

} // namespace ink
