// The JPEG loader and saver as the dispatch runs them. With JPEG_GetExifThumbnail the loader
// delivers the embedded EXIF thumbnail instead of the image when there is one; the saver
// brings the markers in line with the metadata first. What loads and what is refused is the
// reader's and the writer's (JpegReader.cpp, JpegWriter.cpp).

#include "io/Codecs.h"
#include "io/jpeg/Jpeg.h"

namespace ink {

TCodecResult LoadJpegStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  TJpegReadOptions options;
  options.NativeFormat = params.IsNativePixelFormat;
  if (params.JPEG_GetExifThumbnail) {
    // The embedded thumbnail instead of the image, when there is one.
    const int64_t start = stream.Position();
    TJpegReadOptions first = options;
    first.ParamsOnly = true;
    TCodecResult r = ReadJpeg(stream, bitmap, params, progress, first);
    if (r.ok() && params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
      bitmap.Assign(*params.EXIF_Bitmap);
      params.Width = bitmap.Width();
      params.Height = bitmap.Height();
      return r;
    }
    if (!r.ok()) return r;
    stream.Seek(start, TSeekOrigin::Begin);
  }
  return ReadJpeg(stream, bitmap, params, progress, options);
}

TCodecResult SaveJpegStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                            TCodecContext&) {
  PrepareJpegMarkers(params);
  return WriteJpeg(stream, bitmap, params, progress);
}

} // namespace ink
