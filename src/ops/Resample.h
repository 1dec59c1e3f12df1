#pragma once
// Pixel work of resampling, shared by TImageProc::Resample/ResampleTo and by layer drawing.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/OpsTypes.h"

namespace ink {

// Scales src to exactly width x height into dst (reallocated by the call; its format
// follows the resampling rules for the filter and the source format) and scales src's
// alpha channel alike. Returns false when nothing could be produced.
//
// Paths: the same size copies src (alpha included); rfNone takes the nearest pixel in every
// format; otherwise an ik1g source is read as grey 0/255 and gives grey ik24RGB (ik1g for
// rfProjectBW and rfProjectWB), ik8g stays ik8g, and every other format is scaled as
// ik24RGB. rfFastLinear, rfBilinear, rfBicubic and the project filters have paths of their
// own; the kernel filters use the two-pass resampler, whose horizontal and vertical passes
// run on the worker threads. On failure (a side below 1, an empty source, no memory) dst
// is left empty. src and dst may be the same buffer; then it is left unchanged on failure.
bool ResampleBitmap(const TIKBitmap& src, TIKBitmap& dst, int width, int height,
                    TResampleFilter filter, const TProgressRec& progress);

// Works out the target size of ResampleTo from the source size and the request:
// - a requested side below 1 turns keepAspect off; both sides negative: false (nothing to do);
// - width -1: requested height * source width div source height (a requested height of 0
//   standing for the source height); 0: the source width; other negatives: their absolute
//   value; height likewise from the width; each at least 1;
// - keepAspect: the source fitted to the requested box, by the width when the source is
//   wider than high, else by the height; both sides Round(side * scale), ties to even, so
//   a side may become 0 (nothing to draw).
// Returns false when the size cannot be represented.
bool ResampleTargetSize(int srcWidth, int srcHeight, int newWidth, int newHeight, bool keepAspect,
                        int& width, int& height);

} // namespace ink
