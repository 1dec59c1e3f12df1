#pragma once
// Palette helpers shared by the writers that store palettes or one-bit images.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/Bitmap.h"

namespace ink::io {

// A copy of b in ik24RGB (b itself when it is ik24RGB is not copied: the result is empty and
// the caller uses b).
TIKBitmap CopyAs24(const TIKBitmap& b);

// The two colours of an ik24RGB image that holds exactly two, darker first (by grey level;
// on equal grey levels, in the order first met). Empty for one colour or more than two.
std::optional<std::pair<TRGB, TRGB>> FindTwoColours(const TIKBitmap& b24);

// An ik1g copy of an ik24RGB image of exactly two colours: bit 1 where the pixel has the
// lighter colour (the second), 0 for the darker.
TIKBitmap TwoColourBits(const TIKBitmap& b24, const std::pair<TRGB, TRGB>& colours);

// True when every pixel of an ik24RGB image has red = green = blue.
bool IsGreyImage(const TIKBitmap& b24);

// Reduces an ik24RGB image to at most `colours` palette entries (1..256) through the colour
// quantizer: dest becomes ik8p with the palette (unused entries black) and one index per
// pixel, every index below `colours`. When background is given, backgroundIndex receives the
// quantizer's index for that colour.
bool QuantizeToPalette(const TIKBitmap& b24, int colours, TIKBitmap& dest, const TRGB* background = nullptr,
                       int* backgroundIndex = nullptr);

// Index of the palette entry nearest to c (squared distance) among the first n entries.
int NearestPaletteIndex(const TRGB* palette, int n, TRGB c);

} // namespace ink::io
