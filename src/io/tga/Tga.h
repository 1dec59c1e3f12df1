#pragma once
// The Targa reader and writer.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TTgaReadOptions {
  bool IgnoreAlpha = false; // leave 32-bit alpha (and 32-bit colour-map alpha) out
  bool ParamsOnly = false;  // fill params without decoding pixels
};

// Reads a Targa image (types 1, 2, 3 and their run-length forms 9, 10, 11) into bitmap and
// params. 1-bit images load as ik1g, everything else as ik24RGB; alpha from 32-bit pixels or
// colour-map entries becomes the alpha channel unless every value is 0. On failure sets the
// abort flag and returns why.
TCodecResult ReadTga(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TTgaReadOptions& options);

// Writes an ik24RGB or ik1g bitmap with the depth and options params ask for (see the format
// README), followed by the extension area and footer. alphaMask (an ik8g buffer of the
// bitmap's size, or null) makes a 32-bit file. Other pixel formats are refused.
TCodecResult WriteTga(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alphaMask,
                      TProgressRec& progress);

} // namespace ink
