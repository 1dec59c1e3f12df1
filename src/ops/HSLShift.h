#pragma once
// Pixel work of the hue, saturation and lightness shift.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/ColourAdjust.h"

namespace ink {

// The per-call offsets of the shift: hue in turns, saturation and lightness as fractions.
struct THSLOffsets {
  double dh = 0, ds = 0, dl = 0;
};
// Hue in degrees, saturation and lightness in percent, each divided once.
THSLOffsets MakeHSLOffsets(int hue, int saturation, int lightness);

// The shifted colour: RGB to HSL, the offsets added, HSL back to RGB.
TRGB ShiftHSL(TRGB c, const THSLOffsets& o);

// Shifts every pixel of columns x1..x2-1, rows y1..y2-1 of the ik24RGB buffer b. Per-row
// progress Trunc((row - y1 + 1) * 100 / (rows + 0.5)); rows run in bands on the worker
// threads when b is memory-resident.
void HSLShiftArea(TIKBitmap& b, const TRectArea& r, const THSLOffsets& o, const TProgressRec& progress);

} // namespace ink
