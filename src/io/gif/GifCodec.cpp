// The GIF loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/gif/Gif.h"

namespace ink {

TCodecResult LoadGifStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext& context) {
  TCodecResult r = LoadGif(stream, bitmap, params, progress);
  // The object is offered the transparent colour, else the screen's background.
  context.OfferedBackground = RGBToColor(params.GIF_FlagTranspColor ? params.GIF_TranspColor : params.GIF_Background);
  return r;
}

TCodecResult SaveGifStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return WriteGif(stream, bitmap, params, progress);
}

} // namespace ink
