#pragma once
// The PCX reader and writer (ZSoft PaintBrush files).

#include <cstdint>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TPcxReadOptions {
  int64_t DataSize = 0;    // bytes of the file from the stream's position; 0: to the end
  bool ParamsOnly = false; // fill params without decoding pixels
};

// Reads a PCX image into bitmap and params. One plane of 1 bit loads as ik1g (in ik24RGB
// when its header palette names two colours other than black and white), everything else
// as ik24RGB. Decodes 1 bit (1 plane), EGA 1 bit x 4 planes, packed 4 bits, 8 bits with
// the trailing palette and 24 bits as three planes; refuses other layouts, lines shorter than
// the width needs and pixel data the file cannot hold, before allocating. On failure sets the
// abort flag and returns why.
TCodecResult ReadPcx(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TPcxReadOptions& options);

// Writes bitmap as 1, 4, 8 or 24 bits, as params' BitsPerSample x SamplesPerPixel asks (see
// the format README), run-length coded unless PCX_Compression says otherwise. Leaves bitmap
// as it is; other depths and pictures wider or taller than 65536 are refused.
TCodecResult WritePcx(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress);

} // namespace ink
