#pragma once
// Images for benchmarks: sample photos upscaled at run time (never committed).

#include <string>

#include "core/Bitmap.h"

namespace ink::bench {

// A sample photo (file name in the samples folder, PNG) as ik24RGB.
TIKBitmap LoadSamplePhoto(const std::string& name = "chelsea.png");
// The sample photo upscaled (bilinear) to width x height.
TIKBitmap UpscaledPhoto(int width, int height, const std::string& name = "chelsea.png");
// A 6000 x 4000 (24-megapixel) photo, made once per process and shared.
const TIKBitmap& Photo24MP();

} // namespace ink::bench
