#pragma once
// Pixel work of the colour reduction: palette reduction of an ik24RGB picture and the two
// black-and-white reductions below three colours.

#include <cstdint>

#include "core/Bitmap.h"
#include "core/Progress.h"

namespace ink {

// Reduces the ik24RGB buffer b in place to at most numColors (3..1024) colours: the
// quantizer's palette is built over the whole picture, then every pixel becomes its palette
// colour. Progress after row r: Trunc((r + 1) * 100 / (height + 0.5)).
void ReduceColours(TIKBitmap& b, int numColors, const TProgressRec& progress);

// The grey threshold that the automatic global threshold uses: the grey level of the
// picture's mean colour (per channel, each row's sum div width, those summed div height),
// the same rule as the buffer's default binarisation. b is ik24RGB and not empty.
int AutomaticGreyThreshold(const TIKBitmap& b);

// Writes the black-and-white picture of the ik24RGB buffer src into the ik1g buffer dst of
// the same size, with per-row progress as ReduceColours.
// Ordered: pixel (x, y) is white when M[x mod 8][y mod 8] < c, where c is 64 for a pixel
// whose three channels are all at least 251 and its grey level div 4 otherwise.
void DitherToBW(const TIKBitmap& src, TIKBitmap& dst, const TProgressRec& progress);
// Threshold: a pixel is white when its grey level is at least threshold.
void ThresholdToBW(const TIKBitmap& src, TIKBitmap& dst, int threshold, const TProgressRec& progress);

} // namespace ink
