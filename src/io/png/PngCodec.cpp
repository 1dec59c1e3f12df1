// The PNG loader and saver as the dispatch runs them.

#include "io/Codecs.h"
#include "io/ImageIO.h"
#include "io/png/Png.h"
#include "layers/ImageView.h"

namespace ink {

TCodecResult LoadPngStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext& context) {
  // Without a background chunk the background stays the view's own.
  if (context.View)
    params.PNG_Background = context.View->Background();
  else if (context.IO)
    params.PNG_Background = context.IO->Background();
  TCodecResult r = ReadPng(stream, bitmap, params, false, progress);
  if (context.IO) context.IO->SetBackground(params.PNG_Background);
  return r;
}

TCodecResult SavePngStream(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                           TCodecContext&) {
  return WritePng(stream, bitmap, params, bitmap.AlphaChannelIfAny(), progress);
}

} // namespace ink
