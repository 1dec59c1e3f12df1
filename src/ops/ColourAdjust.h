#pragma once
// Pixel work of the colour adjustments: fill, negative, grey and automatic white balance.
// Each works on columns x1..x2-1 and rows y1..y2-1 of a buffer and reports per-row progress.

#include "core/Bitmap.h"
#include "core/Progress.h"

namespace ink {

struct TRectArea {
  int x1, y1, x2, y2;
};

void FillArea(TIKBitmap& b, const TRectArea& r, TRGB color, const TProgressRec& progress);
void NegativeArea(TIKBitmap& b, const TRectArea& r, const TProgressRec& progress);
// b must be ik24RGB.
void GrayArea(TIKBitmap& b, const TRectArea& r, const TProgressRec& progress);
// b must be ik24RGB; works on the whole buffer.
void AutoWhiteBalance(TIKBitmap& b, const TProgressRec& progress);

// The three 256-entry channel tables of the white balance (blue, green, red), from the
// averages of the white pixels' channels.
struct TChannelTables {
  uint8_t t[3][256];
};
TChannelTables WhiteBalanceTables(const double average[3]);

} // namespace ink
