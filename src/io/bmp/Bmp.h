#pragma once
// The BMP reader and writer (Windows and OS/2 device-independent bitmaps).

#include <cstdint>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TBmpReadOptions {
  int64_t DataSize = 0;      // bytes available from the start; 0: unknown (bfSize, else biSizeImage)
  bool ParamsOnly = false;   // fill params without decoding pixels
  bool NoFileHeader = false; // the stream starts at the info header
  bool IgnoreAlpha = true;   // drop the fourth byte of 32-bit pixels
};

// Reads a bitmap into bitmap and params. 1-bit images load as ik1g; every other one as
// ik24RGB (ik8p for 4 and 8 bits with IsNativePixelFormat). With IgnoreAlpha false, a 32-bit
// image whose fourth bytes are neither all 0 nor all 255 gets them as its alpha channel.
// On failure sets the abort flag and returns why; a header that is refused leaves the
// bitmap untouched.
TCodecResult ReadBmp(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TBmpReadOptions& options);

// Writes bitmap with the depth, header kind and compression params ask for (see the format
// README). writeAlpha stores the alpha channel in the fourth byte of 32-bit pixels.
TCodecResult WriteBmp(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, bool writeAlpha,
                      TProgressRec& progress);

} // namespace ink
