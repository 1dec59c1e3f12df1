#pragma once
// The on-screen display of the main view: a scroll area that draws a cached composite at a
// zoom in percent. Only the visible part is drawn; below 50 % it is drawn from a halved copy
// (a small pyramid built on first use), so even a 24-megapixel document pans and zooms
// smoothly. The widget holds no document: the window hands it the composite whenever the
// document says it changed.
//
//   +---------------- viewport -----------------+
//   |  grey surround (soft shadow under image)  |
//   |      +---------- image at zoom ---------+  |
//   |      |   visible part = source rect     |  |
//
// A live preview, when set, is drawn instead of the composite over the same area.
//
// Wheel zoom: each notch changes the zoom by 8 % of the current zoom (at least 1), keeps the
// point under the view centre in place and raises ZoomIn/ZoomOut with the new zoom before
// the zoom changes.

#include <QAbstractScrollArea>
#include <QImage>
#include <vector>

namespace ink {

class TImageViewWidget : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TImageViewWidget(QWidget* parent = nullptr);

  // The full-size picture to show; the zoom is kept, and so is the centre when the size is.
  void SetComposite(QImage image);
  const QImage& Composite() const { return m_levels.empty() ? m_empty : m_levels.front(); }
  // A live preview drawn in the composite's place, stretched over its area (it is computed
  // smaller); the composite still sets the geometry. Kept until cleared.
  void SetPreview(QImage preview);
  void ClearPreview();
  bool ShowsPreview() const { return !m_preview.isNull(); }
  const QImage& Preview() const { return m_preview; }
  double Zoom() const { return m_zoom; }
  // Refuses a zoom of 0 or less (returns false and keeps the zoom); keeps the view centre.
  bool SetZoom(double percent);
  // The zoom at which the whole picture fits the view.
  double FitZoom() const;
  void SetSoftShadow(bool on);
  void SetShowScrollBars(bool on);
  // The zoom one wheel notch leads to from the current zoom.
  double WheelStep(bool in) const;

signals:
  void ZoomIn(double newZoom);
  void ZoomOut(double newZoom);
  void ContextMenuWanted(const QPoint& globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  QSizeF ShownSize() const;
  QPointF ImageOrigin() const; // viewport position of the image's top-left corner
  QPointF CentreInImage() const;
  void CentreOn(QPointF imagePoint);
  void UpdateScrollBars();
  const QImage& LevelFor(double scale, double& levelScale);
  void DrawShadow(QPainter& p, const QRectF& imageRect) const;

  std::vector<QImage> m_levels; // full size, then halves
  QImage m_empty;
  QImage m_preview;
  double m_zoom = 100;
  bool m_softShadow = false;
  int m_wheelAccum = 0;
};

} // namespace ink
