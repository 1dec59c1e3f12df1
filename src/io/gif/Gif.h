#pragma once
// The GIF reader and writer, and the loader's composition of animated files.
//
// Reading: ReadGif decodes one image of a file, the one GIF_ImageIndex names, and counts the
// images. A 1-bit image whose table is exactly black, white loads as ik1g; every other one
// as ik24RGB (ik8p with IsNativePixelFormat). A transparent colour gives an alpha channel
// that is 0 exactly at the transparent pixels, and none when no pixel is transparent.
//
// What it refuses (abort flag set, the bitmap untouched): a missing "GIF" signature, a file
// that ends inside its header or right after it, a file without an image, an image of zero
// width or height, beyond the pixel cap or larger than its LZW data could describe, and LZW
// data the decoder refuses (minimum code size outside 2..9, a code above the next free
// code, a full table not followed by a clear code, data after a clear-then-end pair).
// Data that ends early (a block cut by the end of the file, LZW data that runs out before
// the image is full) keeps the picture decoded so far, unreached pixels with index 0, and
// reports Truncated: the same policy as the BMP and PNG readers. A file that ends after a
// whole block is read as if its trailer followed.

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TGifReadOptions {
  bool IgnoreTransparency = false; // no alpha channel from the transparent colour
  bool ParamsOnly = false;         // fill params and count images without decoding pixels
};

// pictureRead (optional) tells whether the bitmap received the chosen image, which it may
// have also when the result is Truncated.
TCodecResult ReadGif(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TGifReadOptions& options, bool* pictureRead = nullptr);

// The loader: reads images 0 to GIF_ImageIndex (never beyond the last) and, when the file
// holds two or more, composes them onto the logical screen, with alpha 0 outside the
// images and at transparent pixels. A single-image file loads at its own size. A screen
// beyond the pixel cap, or far larger than the image on it (more than 16 megapixels and
// 256 times the image), is refused with the first image left in the bitmap.
TCodecResult LoadGif(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress);

// Writes one image: GIF_Version, a global table of 2^BitsPerSample entries (8 bits unless
// params ask for fewer), a graphic control extension, the image, a comment extension with
// GIF_Comments and the trailer. A picture with more colours than the table is reduced by
// the quantizer without dithering; an alpha channel takes the table's last entry as the
// transparent colour for every pixel whose alpha is not 255.
TCodecResult WriteGif(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress);

} // namespace ink
