#pragma once
// The live preview: Apply's result computed on a proxy of the picture at the size it is shown,
// fast enough to follow a slider.
//
//   pristine copy --(box downscale, once per picture and size)--> TPreviewSource (proxy photo)
//   proxy + settings + mask at proxy size --RenderPreview--> composite at proxy size
//
// The render runs Apply's steps (ApplySteps.h) on its own small view with widths and radii
// scaled by proxy width / picture width, so the proxy looks like the full-size result shrunk
// to the same size. It reads nothing of the document: a job holds copies of all it needs, so
// it can run on another thread while the document stays with its owner, and the document
// itself is never changed by a preview; only Apply builds it.

#include <cstdint>
#include <memory>

#include "core/Bitmap.h"
#include "styler/ApplySteps.h"

namespace ink {

class TStylizeDocument;

// The photo layer as Apply starts it (the pristine copy drawn over the main view's grey),
// scaled to fit a box. Immutable once made; shared by the jobs that use it.
class TPreviewSource {
public:
  // Scales the picture to fit maxWidth x maxHeight (never enlarged) with the box filter.
  // Null for an empty picture or box.
  static std::shared_ptr<const TPreviewSource> Make(const TIKBitmap& pristine, int maxWidth, int maxHeight);

  const TIKBitmap& Photo() const { return m_photo; }
  // Proxy width / picture width (1 when the picture fits the box).
  double Scale() const { return m_scale; }
  int PictureWidth() const { return m_pictureWidth; }
  int PictureHeight() const { return m_pictureHeight; }

private:
  TIKBitmap m_photo;
  double m_scale = 1;
  int m_pictureWidth = 0, m_pictureHeight = 0;
};

// Everything one preview needs.
struct TPreviewJob {
  std::shared_ptr<const TPreviewSource> Source;
  TApplySettings Settings;
  std::shared_ptr<const TIKBitmap> Mask; // the layer mask at the proxy's size
  bool IsEmpty() const { return !Source || !Mask; }
};

// The composite Apply would show for the job's settings, at the proxy's size (ik24RGB);
// empty for an empty job.
TIKBitmap RenderPreview(const TPreviewJob& job);

// Makes jobs from a document, keeping the proxy until the picture or the box changes. Lives on
// the document's thread.
class TApplyPreview {
public:
  explicit TApplyPreview(TStylizeDocument& doc) : m_doc(doc) {}
  // A job for the settings as they stand; empty before the first Open.
  TPreviewJob Job(int maxWidth, int maxHeight);
  // Drops the proxy (the next job scales the picture again).
  void Forget() { m_source.reset(); }

private:
  std::shared_ptr<const TIKBitmap> MaskAtProxySize(const TPreviewSource& source);

  TStylizeDocument& m_doc;
  std::shared_ptr<const TPreviewSource> m_source;
  uint64_t m_version = 0;
  int m_maxWidth = 0, m_maxHeight = 0;
};

} // namespace ink
