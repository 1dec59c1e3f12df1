#pragma once
// Reduction of an ik24RGB picture to an ik8p one: the palette of at most
// dest.PaletteUsed() colours and the index of every pixel.

#include "core/Bitmap.h"

namespace ink {

// src is ik24RGB, dest an allocated ik8p buffer of the same size. Fills dest's 256-entry
// palette and its indices. Returns false when the sizes or formats do not fit.
bool MapToPalette(const TIKBitmap& src, TIKBitmap& dest);

} // namespace ink
