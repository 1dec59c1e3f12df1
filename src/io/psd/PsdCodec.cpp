// The Photoshop loader and saver as the dispatch runs them.

#include <array>

#include "io/Codecs.h"
#include "io/psd/Psd.h"

namespace ink {

TCodecResult LoadPsdStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext& context) {
  return ReadPsd(stream, bitmap, params, progress, nullptr, context.LoadedLayers);
}

// A view saves its own layers with its composite as the merged image. A bare picture saves
// as a document of one layer, the picture itself at 0, 0 and fully opaque,
// and the same picture as the merged image; programs that show layers find it there, and
// the layer's transparency (its alpha channel) reads back as the picture's.
TCodecResult SavePsdStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext& context) {
  if (context.SavedLayers && context.Merged)
    return WritePsd(stream, params, progress, *context.SavedLayers, *context.Merged);
  const std::array<TPsdLayer, 1> layers{TPsdLayer{.Bitmap = &bitmap, .Name = "Layer 1"}};
  return WritePsd(stream, params, progress, layers, bitmap);
}

} // namespace ink
