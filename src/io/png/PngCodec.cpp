// The PNG loader and saver as the dispatch runs them. The loader exchanges the background
// colour with the dispatch (the view's colour in, the file's background chunk out); the saver
// writes the alpha channel as the transparency mask. What loads and what is refused is the
// reader's and the writer's (PngReader.cpp, PngWriter.cpp).

#include "io/Codecs.h"
#include "io/png/Png.h"

namespace ink {

TCodecResult LoadPngStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext& context) {
  // Without a background chunk the background stays the view's own.
  params.PNG_Background = context.Background;
  TCodecResult r = ReadPng(stream, bitmap, params, false, progress);
  context.OfferedBackground = params.PNG_Background;
  return r;
}

TCodecResult SavePngStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return WritePng(stream, bitmap, params, bitmap.AlphaChannelIfAny(), progress);
}

} // namespace ink
