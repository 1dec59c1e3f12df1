#include "styler/ApplyPreview.h"

#include <algorithm>
#include <cmath>

#include "layers/ImageView.h"
#include "ops/Resample.h"
#include "styler/StylizeDocument.h"

namespace ink {

namespace {

// The photo layer Apply would start from, at full size: every layer of the pristine copy
// drawn over the main view's grey.
TIKBitmap FlattenedPhoto(TImageView& pristine) {
  TImageView doc(pristine.Layers(0).Width(), pristine.Layers(0).Height(), kMainViewBackground);
  pristine.LayersDrawTo(*doc.IKBitmap());
  return TIKBitmap(*doc.IKBitmap());
}

// Draws a picture (with its alpha channel) over the main view's grey, as Apply draws the
// pristine copy into layer 0.
TIKBitmap PhotoOverGrey(const TIKBitmap& picture) {
  TImageView source(1, 1, clWhite);
  source.IKBitmap()->Assign(picture);
  source.HostImageChanged();
  return FlattenedPhoto(source);
}

// Builds layers 1 to 4 over the photo in layer 0, as Apply does, at a scale.
void BuildLayers(TImageView& v, const TApplySettings& s, double scale) {
  TImageProc& proc = v.Proc();
  if (s.WhiteBalance) proc.WhiteBalance_AutoWhite();
  v.LayersAdd();
  proc.Fill(s.BackgroundColour);
  v.Layers(kLayerBackground).Transparency = s[TSliderId::BackgroundOpacity];
  v.SetLayersCurrent(kLayerPhoto);
  v.LayersCreateFromSelection();
  RunColourChain(proc, s, scale);
  v.Layers(kLayerColours).Transparency = s[TSliderId::ToonColoursOpacity];
  v.SetLayersCurrent(kLayerPhoto);
  v.LayersCreateFromSelection();
  RunShadingChain(proc, s, scale);
  v.Layers(kLayerShading).Operation = iklMIN;
  v.Layers(kLayerShading).Transparency = s[TSliderId::ShadingOpacity];
  v.SetLayersCurrent(kLayerPhoto);
  v.LayersCreateFromSelection();
  RunOutlineChain(proc, s, scale);
  v.Layers(kLayerOutline).Operation = iklMIN;
  v.Layers(kLayerOutline).Transparency = s[TSliderId::OutlineOpacity];
}

// Makes the mask the alpha channel of the three effect layers, through a temporary layer.
void ApplyMask(TImageView& v, const TIKBitmap& mask) {
  v.SetLayersCurrent(kLayerOutline);
  v.LayersAdd();
  TImageView maskView(1, 1, clWhite);
  maskView.IKBitmap()->Assign(mask);
  maskView.HostImageChanged();
  maskView.LayersDrawTo(*v.Layers(kLayerMaskTemp).Bitmap());
  for (TDocLayer layer : {kLayerColours, kLayerShading, kLayerOutline}) v.LayersCopyToAlpha(layer);
  v.LayersRemove(kLayerMaskTemp);
}

} // namespace

std::shared_ptr<const TPreviewSource> TPreviewSource::Make(const TIKBitmap& pristine, int maxWidth, int maxHeight) {
  if (pristine.IsEmpty() || maxWidth < 1 || maxHeight < 1) return nullptr;
  const int w = pristine.Width(), h = pristine.Height();
  const double fit = std::min({1.0, static_cast<double>(maxWidth) / w, static_cast<double>(maxHeight) / h});
  const int pw = std::max(1, static_cast<int>(std::lround(w * fit)));
  const int ph = std::max(1, static_cast<int>(std::lround(h * fit)));
  auto source = std::make_shared<TPreviewSource>();
  source->m_pictureWidth = w;
  source->m_pictureHeight = h;
  source->m_scale = static_cast<double>(pw) / w;
  if (pw == w && ph == h) {
    source->m_photo = PhotoOverGrey(pristine);
  } else {
    // The box filter: every proxy pixel is the mean of the picture pixels it covers.
    TIKBitmap scaled;
    if (!ResampleBitmap(pristine, scaled, pw, ph, rfFastLinear, TProgressRec{})) return nullptr;
    source->m_photo = PhotoOverGrey(scaled);
  }
  return source;
}

TIKBitmap RenderPreview(const TPreviewJob& job) {
  if (job.IsEmpty()) return TIKBitmap();
  const TApplySettings& s = job.Settings;
  TImageView v(1, 1, kMainViewBackground);
  v.IKBitmap()->Assign(job.Source->Photo());
  v.HostImageChanged();
  BuildLayers(v, s, job.Source->Scale());
  ApplyMask(v, *job.Mask);
  for (TDocLayer layer : {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground})
    v.Layers(layer).Visible = s.Visible[layer];
  TIKBitmap composite;
  v.LayersDrawTo(composite);
  return composite;
}

TPreviewJob TApplyPreview::Job(int maxWidth, int maxHeight) {
  TPreviewJob job;
  if (m_doc.State() == TWorkflowState::NoImage) return job;
  if (!m_source || m_version != m_doc.PictureVersion() || maxWidth != m_maxWidth || maxHeight != m_maxHeight) {
    m_source.reset(); // the old proxy goes before the new one is made
    TImageView& pristine = m_doc.ImageViewRevert;
    if (pristine.LayersCount() == 1) {
      m_source = TPreviewSource::Make(*pristine.IKBitmap(), maxWidth, maxHeight);
    } else {
      // A picture of several layers (Photoshop) is flattened at full size first.
      m_source = TPreviewSource::Make(FlattenedPhoto(pristine), maxWidth, maxHeight);
    }
    m_version = m_doc.PictureVersion();
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
  }
  if (!m_source) return job;
  job.Source = m_source;
  job.Settings = m_doc.ApplySettings();
  job.Mask = MaskAtProxySize(*m_source);
  return job;
}

// The mask is kept at the picture's size; the nearest pixel is enough for a proxy and costs
// only as much as the proxy has pixels.
std::shared_ptr<const TIKBitmap> TApplyPreview::MaskAtProxySize(const TPreviewSource& source) {
  const TIKBitmap& photo = source.Photo();
  auto mask = std::make_shared<TIKBitmap>();
  if (!ResampleBitmap(*m_doc.ImageView3.IKBitmap(), *mask, photo.Width(), photo.Height(), rfNone, TProgressRec{}))
    return nullptr;
  return mask;
}

} // namespace ink
