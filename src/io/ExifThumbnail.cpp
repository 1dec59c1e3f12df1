// UpdateEXIFThumbnail lives with the dispatch rather than with the rest of the parameter
// record: it resamples the attached image with an operation, and the codec library links
// without operations.

#include <algorithm>

#include "io/IOParams.h"
#include "ops/Resample.h"

namespace ink {

namespace {
// Width of the EXIF thumbnail that UpdateEXIFThumbnail makes.
constexpr int kExifThumbnailWidth = 160;
} // namespace

void TIOParams::UpdateEXIFThumbnail() {
  if (!EXIF_Bitmap) EXIF_Bitmap = std::make_unique<TIKBitmap>();
  const TIKBitmap* src = fImageIO ? fImageIO->OwnerBitmap() : nullptr;
  if (!src || src->IsEmpty()) return;
  // Height in proportion, as the resampler's "-1" height: (width * source height) div
  // source width, at least 1.
  const int64_t h = std::max<int64_t>(1, static_cast<int64_t>(kExifThumbnailWidth) * src->Height() /
                                             std::max(1, src->Width()));
  TProgressRec none;
  ResampleBitmap(*src, *EXIF_Bitmap, kExifThumbnailWidth, static_cast<int>(std::min<int64_t>(h, 1 << 20)),
                 rfTriangle, none);
}

} // namespace ink
