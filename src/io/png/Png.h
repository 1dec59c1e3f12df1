#pragma once
// The PNG reader and writer: adapters over libpng 1.6.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

// Reads a PNG image. 1-bit grey images load as ik1g, everything else as ik24RGB (with
// IsNativePixelFormat: 8-bit palette as ik8p, 8- and 16-bit grey as ik8g and ik16g); four
// channels (or a transparency chunk) give an alpha channel. On failure sets the abort flag;
// rows decoded before the error stay in the bitmap.
TCodecResult ReadPng(TStream& stream, TIKBitmap& bitmap, TIOParams& params, bool paramsOnly,
                     TProgressRec& progress);

// Writes bitmap as the PNG options of params say; alphaMask (an ik8g buffer of the same size,
// or null) makes the image transparent where it is not 255.
TCodecResult WritePng(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alphaMask,
                      TProgressRec& progress);

} // namespace ink
