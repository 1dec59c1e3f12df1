#pragma once
// A view's layer stack to and from the layers of a Photoshop document: what the dispatch does
// around the PSD codec when it loads into or saves from a view. Blend operations travel as
// Photoshop's blend keys ("dark" for iklMIN, "mul " for iklMul, ...); an operation without a
// Photoshop counterpart is stored as "norm", and an unknown key loads as iklNormal.

#include <memory>
#include <vector>

#include "core/Bitmap.h"
#include "io/psd/Psd.h"
#include "layers/ImageView.h"
#include "layers/RenderOperation.h"

namespace ink {

TPsdBlendKey PsdBlendKeyOf(TIKRenderOperation operation);
TIKRenderOperation OperationOfPsdBlendKey(const TPsdBlendKey& key);

// What a save of a view writes: the composite of its layers (LayersDrawTo) in the pixel format
// of layer 0, and a record per layer. A layer whose buffer is in another format or drawn at
// another size is written from a converted or resampled copy; the view is not changed.
struct TPsdViewSave {
  TIKBitmap Merged;
  std::vector<TPsdLayer> Layers;
  std::vector<std::unique_ptr<TIKBitmap>> Copies; // the converted buffers Layers point into
};
void PreparePsdViewSave(TImageView& view, TPsdViewSave& save);

// Puts a document's layers into view. With replace, the first layer replaces layer 0 (whose
// buffer object stays, so whatever is attached to it keeps it); a first layer that does not
// cover the document (documentWidth x documentHeight at 0, 0) goes into a new layer over a
// transparent, locked layer 0 of the document's size, so the document keeps its rectangle.
// Every other layer, and every layer without replace, is added on top. The last layer added
// is current.
void PutPsdLayersIntoView(TImageView& view, std::vector<TPsdLoadedLayer>& layers, bool replace, int documentWidth,
                          int documentHeight);

} // namespace ink
