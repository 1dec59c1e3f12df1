#pragma once
// TPackedBitmap: a compact, exact copy of an image buffer, for the document's history.
//
// The layers of a stylized document are mostly cheap to store: the background is one colour,
// shading and outline are black and white, the toon colours a few dozen colours, and the
// three effect layers share one alpha channel. A packed copy therefore stores the pixels of
// a buffer whose pixels are 1, 3 or 4 bytes wide as indices into the colours it actually
// uses, when there are at most 256 of them:
//
//   colours used   1      2      3..4   5..16   17..256        more
//   bits/pixel     0      1      2      4       8              raw rows
//
// (an 8-bit buffer only packs below 17 grey levels; 8 bits would gain nothing). Every other
// format is stored as raw rows. Within one TPackCache, a buffer whose pixels equal those of
// one packed earlier shares that copy instead of storing its own.
//
// Unpacking gives back the same size, pixel format, row alignment, pixels, palette, alpha
// channel and the attributes TIKBitmap::Assign copies (full flag, palette used, dither).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"

namespace ink {

class TPackedPixels;

// Remembers what a snapshot has packed so far, so that equal pixels are stored once.
class TPackCache {
public:
  // A stored copy of b's pixels, or null.
  std::shared_ptr<const TPackedPixels> Find(const TIKBitmap& b) const;
  void Remember(const TIKBitmap& b, std::shared_ptr<const TPackedPixels> pixels);

private:
  struct Entry {
    const TIKBitmap* source;
    std::shared_ptr<const TPackedPixels> pixels;
  };
  std::vector<Entry> m_entries;
};

class TPackedBitmap {
public:
  TPackedBitmap() = default;
  // Packs b (and its alpha channel). Throws std::bad_alloc when memory runs out.
  static TPackedBitmap Pack(const TIKBitmap& b, TPackCache& cache);
  // Makes target an exact copy of what was packed, in place (views and processing objects
  // keep pointing at it). Throws std::bad_alloc when the pixels cannot be allocated.
  void UnpackInto(TIKBitmap& target) const;
  // Bytes held, each shared pixel block counted once per call with the same seen list.
  size_t Bytes(std::vector<const void*>& seen) const;

private:
  bool m_empty = true;
  int m_width = 0, m_height = 0;
  TIKPixelFormat m_format = iknull;
  int m_bitAlignment = 32;
  std::vector<TRGB> m_palette;
  bool m_full = false;
  int m_paletteUsed = 0;
  TIKDitherMethod m_dither = ikOrdered;
  std::shared_ptr<const TPackedPixels> m_pixels;
  std::shared_ptr<const TPackedBitmap> m_alpha;
};

} // namespace ink
