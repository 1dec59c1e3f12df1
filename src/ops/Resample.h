#pragma once
// Pixel work of resampling, shared by TImageProc::Resample/ResampleTo and by layer drawing.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/OpsTypes.h"

namespace ink {

// Scales src to exactly width x height into dst (reallocated by the call; its format
// follows the resampling rules for the filter and the source format) and scales src's
// alpha channel alike. Returns false when nothing could be produced.
bool ResampleBitmap(const TIKBitmap& src, TIKBitmap& dst, int width, int height,
                    TResampleFilter filter, const TProgressRec& progress);

} // namespace ink
