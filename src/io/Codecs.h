#pragma once
// The built-in codecs as the dispatch sees them: per format a loader and a saver over a
// stream. A loader is the codec-specific part of the common load sequence (it runs the
// reader, places a transparency mask into the alpha channel and handles the format's own
// options); a saver converts the buffer as its format needs and runs the writer. The
// sequences around them (files, ResetInfo, resolution fix-up, view notices, progress) are
// the dispatch's, so a new codec plugs in by providing these two functions and naming them
// in its row of the format table (io/FormatRegistry.h).

#include <optional>
#include <vector>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "core/Types.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

struct TPsdLayer;
struct TPsdLoadedLayer;

// What the dispatch hands a codec besides the stream, the buffer and the parameters: values,
// never the object or view that runs it, so that the codecs link without views.
struct TCodecContext {
  // The background colour of the view (of the input/output object when it has no view).
  TColor Background = clBlack;
  // A background colour the file offers (PNG background chunk, GIF screen colour); the
  // dispatch hands it to the object's Background.
  std::optional<TColor> OfferedBackground;
  // Layered documents (PSD). Loading: when set, the file's layers are read into this list
  // for the view instead of only the merged image.
  std::vector<TPsdLoadedLayer>* LoadedLayers = nullptr;
  // Saving a view: its layers, and its composite as the merged image (which is written
  // instead of the buffer); without them the buffer is saved as a document of one layer.
  const std::vector<TPsdLayer>* SavedLayers = nullptr;
  const TIKBitmap* Merged = nullptr;
};

using TCodecLoad = TCodecResult (*)(TStream& stream, TIKBitmap& bitmap, TIOParams& params,
                                    TProgressRec& progress, TCodecContext& context);
using TCodecSave = TCodecResult (*)(TStream& stream, TIKBitmap& bitmap, TIOParams& params,
                                    TProgressRec& progress, TCodecContext& context);

// The loader and saver of every built-in format, defined in its folder src/io/<fmt>/. The
// format table (FormatRegistry.cpp) lists those of the codecs in this build; a format whose
// codec is not written yet has its pair declared here and its row left without them.
TCodecResult LoadGifStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SaveGifStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadTiffStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SaveTiffStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
// Adds a page to the TIFF file the stream holds (TIFF_ImageCount receives the page count).
TCodecResult AppendTiffStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadPcxStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SavePcxStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadTgaStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SaveTgaStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadPsdStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SavePsdStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadJpegStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SaveJpegStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadPngStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SavePngStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult LoadBmpStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);
TCodecResult SaveBmpStream(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, TCodecContext&);

} // namespace ink
