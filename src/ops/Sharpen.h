#pragma once
// Pixel work of Sharpen: each channel is pushed away from the mean of the neighbours in its
// (2h+1) x (2h+1) square that share neither its row nor its column; with h = 1 those are the
// four diagonal neighbours.
//
//   x . x        . = left out (own row and column)
//   . o .        x = averaged
//   x . x

#include <cstdint>
#include <vector>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/ColourAdjust.h"

namespace ink {

// result[v * 256 + mean] = trunc(v + (v - mean) * g), clamped to 0..255, g = intensity / 10
// as a double: every value a channel can take, for every mean it can be compared with.
std::vector<uint8_t> SharpenTable(int intensity);

// Sharpens columns x1..x2-1 and rows y1..y2-1 of b (ik24RGB) with h = neighbourhood div 2,
// reading only a copy of the picture taken first, so results never feed back. For a pixel
// (x, y) the square is xa..xd by ya..yd (x - h .. x + h and y - h .. y + h clipped to the
// buffer); the sum over it without row y and column x is divided by (xd - xa)(yd - ya),
// truncating, and the mean is 0 where that product is 0 (h <= 0, or a buffer one pixel
// wide or high). Reports the usual per-row progress. Returns false, changing nothing,
// when the copy cannot be had.
bool SharpenArea(TIKBitmap& b, const TRectArea& r, int intensity, int neighbourhood, const TProgressRec& progress);

} // namespace ink
