#pragma once
// The automatic black-shading level.
//
// The shading layer turns every pixel darker than its threshold black, so one fixed level
// suits only pictures of average brightness: at 128 a dark photo comes out mostly black. The
// automatic level is read from the picture's grey histogram instead: the threshold, no higher
// than the start value 128, whose black share comes closest to a quarter of the pixels (the
// higher threshold on a tie). A bright photo keeps 128 and is shaded only where it is really
// dark; a dark one gets a lower level and keeps its mid-tones.

#include "core/Bitmap.h"
#include "ops/Threshold.h"

namespace ink {

// The share of pixels the automatic level aims to blacken, in percent.
inline constexpr int kAutoShadingSharePercent = 25;

// Counts the grey level (21 R + 71 G + 8 B) div 100 of every pixel, in any pixel format;
// the alpha channel is not looked at. An empty picture gives an empty histogram.
TGreyHistogram PictureGreyHistogram(const TIKBitmap& picture);

// The automatic level of a histogram; 128 for an empty one.
int AutoShadingLevel(const TGreyHistogram& histogram);
inline int AutoShadingLevel(const TIKBitmap& picture) { return AutoShadingLevel(PictureGreyHistogram(picture)); }

} // namespace ink
