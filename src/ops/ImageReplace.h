#pragma once
// Replacing a buffer's image by a freshly built one without copying the pixels.
//
// Operations that cannot work in place (quarter turns, turns by other angles, scaling)
// build the new image in a second buffer prepared with PrepareLike and hand it over with
// AdoptImage; the target keeps every attribute that is not part of the image itself.

#include "core/Bitmap.h"

namespace ink {

// Gives image (empty) the storage settings of target: the size above which pixels go to a
// temporary file, the heap and the row alignment; so a new image allocated in it lands
// where one allocated in target would.
void PrepareLike(const TIKBitmap& target, TIKBitmap& image);

// Gives image target's attributes that belong to the buffer rather than to its pixels:
// access, dither method, grey stretch, channel offsets, contrast, storage settings, the
// reallocation switch and the canvas alpha. Every operation that puts a new image in place of
// an old one keeps exactly these.
void CopyBufferAttributes(const TIKBitmap& target, TIKBitmap& image);

// Moves image's storage, size, format, palette, Full flag and alpha channel into target;
// target keeps its other attributes (access, dither method, grey stretch, channel offsets,
// contrast, storage settings). image is left empty.
void AdoptImage(TIKBitmap& target, TIKBitmap& image);

} // namespace ink
