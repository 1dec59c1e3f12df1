/*
 * Shows a composite picture at a zoom inside a scroll area whose scroll bar values are the offset
 * of the zoomed image in viewport pixels. SetComposite, SetZoom and resizeEvent each read the
 * image point at the view centre first, then reset the scroll ranges with UpdateScrollBars, then
 * scroll back to that point with CentreOn, so that order matters. paintEvent draws only the
 * exposed part of the image. It draws from the live preview when one is set, and otherwise from
 * the smallest fitting level of a halving pyramid in m_levels that is built on demand. Wheel
 * notches are added up, and each whole notch steps the zoom and emits a signal before the zoom is
 * applied.
 */
#include "app/ImageViewWidget.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ink {

namespace {
const QColor kSurround(0x80, 0x80, 0x80); // the main view's grey background
// Number of translucent rings DrawShadow stacks; the outermost ring has a corner radius of this
// many pixels.
constexpr int kShadowDepth = 8;

// Halves a picture by averaging 2 x 2 blocks (an odd last row or column is averaged alone).
QImage Halve(const QImage& src) {
  // Each side is at least 1, so a source 1 pixel high or wide still gives a 1-pixel result; for
  // example 5 x 1 becomes 2 x 1.
  const int w = std::max(1, src.width() / 2), h = std::max(1, src.height() / 2);
  QImage dst(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // Clamping only matters for a source 1 pixel high: both rows are then row 0, because 2y+1
    // never passes the last row otherwise.
    const auto* r0 = reinterpret_cast<const QRgb*>(src.constScanLine(std::min(2 * y, src.height() - 1)));
    const auto* r1 = reinterpret_cast<const QRgb*>(src.constScanLine(std::min(2 * y + 1, src.height() - 1)));
    auto* out = reinterpret_cast<QRgb*>(dst.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The same clamp on columns: for a source 1 pixel wide, both columns are column 0.
      const int x0 = std::min(2 * x, src.width() - 1), x1 = std::min(2 * x + 1, src.width() - 1);
      const QRgb a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
      // Adding 2 before dividing by 4 rounds to the nearest value instead of down: 10+11+11+11 =
      // 43 gives 45/4 = 11. The source is read as QRgb, so it must be RGB32.
      out[x] = qRgb((qRed(a) + qRed(b) + qRed(c) + qRed(d) + 2) / 4, (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d) + 2) / 4,
                    (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d) + 2) / 4);
    }
  }
  return dst;
}
} // namespace

// Scroll bars start hidden until SetShowScrollBars turns them on. The viewport does not fill
// itself because paintEvent fills every exposed rectangle with the surround.
TImageViewWidget::TImageViewWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName("Image");
}

void TImageViewWidget::SetComposite(QImage image) {
  // The centre and the old size are read before m_levels is cleared, because both come from the
  // old composite.
  const QPointF centre = CentreInImage();
  const QSize oldSize = Composite().size();
  // Clearing also drops every halved level, so the pyramid is rebuilt from the new picture as
  // zooms ask for it. A null image leaves m_levels empty and Composite() returns m_empty.
  m_levels.clear();
  if (!image.isNull()) {
    // Halve and LevelFor read pixels as QRgb, so every level must be RGB32.
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    m_levels.push_back(std::move(image));
  }
  // The ranges are set for the new size before CentreOn, because QScrollBar::setValue clamps to
  // the current range.
  UpdateScrollBars();
  // The same picture changed keeps its place; a new one (or a turned one) starts centred.
  CentreOn(oldSize == Composite().size() ? centre : QPointF(Composite().width() / 2.0, Composite().height() / 2.0));
  viewport()->update();
}

// The preview's size is not checked here; paintEvent stretches it over the composite's shown area
// whatever its size.
void TImageViewWidget::SetPreview(QImage preview) {
  m_preview = std::move(preview);
  viewport()->update();
}

void TImageViewWidget::ClearPreview() {
  if (m_preview.isNull()) return;
  m_preview = QImage();
  viewport()->update();
}

// The size stays fractional: at 150 % a 400 x 300 composite is shown as 600 x 450.
QSizeF TImageViewWidget::ShownSize() const {
  return QSizeF(Composite().width() * m_zoom / 100.0, Composite().height() * m_zoom / 100.0);
}

// On each axis, an image smaller than the viewport is centred and its scroll bar is ignored; a
// larger one starts at minus the scroll value. Flooring keeps the image on whole pixels: a
// 601-wide viewport with a 400-wide image gives x = 100.
QPointF TImageViewWidget::ImageOrigin() const {
  const QSizeF shown = ShownSize();
  const QSize vp = viewport()->size();
  const double x = shown.width() < vp.width() ? (vp.width() - shown.width()) / 2.0 : -horizontalScrollBar()->value();
  const double y = shown.height() < vp.height() ? (vp.height() - shown.height()) / 2.0 : -verticalScrollBar()->value();
  return {std::floor(x), std::floor(y)};
}

// The viewport centre is mapped back through the origin and the zoom. A viewport 800 wide with
// origin x -200 at 200 % gives (400 + 200) / 2 = 300 image pixels. A null composite gives (0, 0).
QPointF TImageViewWidget::CentreInImage() const {
  if (Composite().isNull()) return {};
  const QPointF origin = ImageOrigin();
  const QSize vp = viewport()->size();
  return QPointF((vp.width() / 2.0 - origin.x()) * 100.0 / m_zoom, (vp.height() / 2.0 - origin.y()) * 100.0 / m_zoom);
}

void TImageViewWidget::CentreOn(QPointF p) {
  const QSize vp = viewport()->size();
  // The scroll value is the image point in viewport pixels minus half the viewport. setValue
  // clamps it, so near an edge the point cannot reach the centre.
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(p.x() * m_zoom / 100.0 - vp.width() / 2.0)));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(p.y() * m_zoom / 100.0 - vp.height() / 2.0)));
}

void TImageViewWidget::UpdateScrollBars() {
  const QSizeF shown = ShownSize();
  const QSize vp = viewport()->size();
  // The maximum is the shown size rounded up minus the viewport, and never negative: an image
  // 1000.4 wide in an 800 viewport scrolls 0..201.
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(shown.width())) - vp.width()));
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(shown.height())) - vp.height()));
  horizontalScrollBar()->setPageStep(vp.width());
  verticalScrollBar()->setPageStep(vp.height());
  horizontalScrollBar()->setSingleStep(std::max(1, vp.width() / 20));
  verticalScrollBar()->setSingleStep(std::max(1, vp.height() / 20));
}

bool TImageViewWidget::SetZoom(double percent) {
  // Written as !(percent > 0) so that NaN is refused too.
  if (!(percent > 0)) return false;
  const QPointF centre = CentreInImage();
  m_zoom = percent;
  UpdateScrollBars();
  CentreOn(centre);
  viewport()->update();
  return true;
}

double TImageViewWidget::FitZoom() const {
  if (Composite().isNull()) return m_zoom;
  // This uses the whole widget's size rather than the viewport's. The smaller of the two ratios
  // makes both sides fit: an 800 x 600 widget and a 1600 x 900 image give min(50, 66.7) = 50.
  const QSize vp = size();
  return std::min(100.0 * vp.width() / Composite().width(), 100.0 * vp.height() / Composite().height());
}

void TImageViewWidget::SetSoftShadow(bool on) {
  m_softShadow = on;
  viewport()->update();
}

void TImageViewWidget::SetShowScrollBars(bool on) {
  const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

double TImageViewWidget::WheelStep(bool in) const {
  // The step is 8 % of the zoom and at least 1 point: at 100 % one notch in gives 108, and at 5 %
  // one notch out gives 4.
  const double step = std::max(1.0, m_zoom * 0.08);
  return in ? m_zoom + step : m_zoom - step;
}

const QImage& TImageViewWidget::LevelFor(double scale, double& levelScale) {
  // The smallest level still at least as large as what is shown: each level halves.
  size_t level = 0;
  levelScale = 1;
  // The loop climbs while the next level would still be drawn at no more than its own size and is
  // still at least 1 pixel on each side. At 30 %: 0.3 × 2 = 0.6 takes level 1, 0.3 × 4 = 1.2
  // stops, so half size is drawn at 0.6. m_levels must hold the full size first; paintEvent checks
  // for that.
  while (scale * levelScale * 2 <= 1.0 && Composite().width() / (levelScale * 2) >= 1 &&
         Composite().height() / (levelScale * 2) >= 1) {
    ++level;
    levelScale *= 2;
    // Missing levels are appended in order, each halved from the one before, so index equals the
    // number of halvings.
    if (m_levels.size() <= level) m_levels.push_back(Halve(m_levels.back()));
  }
  return m_levels[level];
}

void TImageViewWidget::DrawShadow(QPainter& p, const QRectF& r) const {
  p.setPen(Qt::NoPen);
  // The outermost, faintest ring (alpha 10) is drawn first and the inner ones (up to alpha 38) on
  // top, so the shadow darkens towards the picture. Each ring is grown by i around a rectangle
  // shifted about 2.5 pixels down and right.
  for (int i = kShadowDepth; i >= 1; --i) {
    p.setBrush(QColor(0, 0, 0, 10 + 4 * (kShadowDepth - i)));
    p.drawRoundedRect(r.adjusted(-i + 3, -i + 3, i + 2, i + 2), i, i);
  }
}

void TImageViewWidget::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  // The whole exposed rectangle is filled first, so the area around a small or scrolled image
  // needs no separate clearing.
  p.fillRect(event->rect(), kSurround);
  if (Composite().isNull()) return;
  const QPointF origin = ImageOrigin();
  const QSizeF shown = ShownSize();
  const QRectF imageRect(origin, shown);
  // The shadow is drawn before the image so that the image covers its inner part.
  if (m_softShadow) DrawShadow(p, imageRect);
  const QRectF visible = imageRect.intersected(QRectF(event->rect()));
  if (visible.isEmpty()) return;
  if (!m_preview.isNull()) {
    // Preview pixels per shown pixel on each axis: a 400-pixel preview over an image shown 1200
    // wide gives px = 1/3.
    const double px = m_preview.width() / shown.width(), py = m_preview.height() / shown.height();
    const QRectF source((visible.x() - origin.x()) * px, (visible.y() - origin.y()) * py, visible.width() * px,
                        visible.height() * py);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(visible, m_preview, source);
    return;
  }
  // The level scale turns the zoom into level pixels: at 30 % level 1 gives s = 0.6, so a visible
  // strip 600 wide reads 1000 level pixels.
  const double scale = m_zoom / 100.0;
  double levelScale = 1;
  const QImage& level = LevelFor(scale, levelScale);
  const double s = scale * levelScale; // level pixels to viewport pixels
  const QRectF source((visible.x() - origin.x()) / s, (visible.y() - origin.y()) / s, visible.width() / s,
                      visible.height() / s);
  // Magnified pixels stay crisp squares; reduced pictures are filtered.
  p.setRenderHint(QPainter::SmoothPixmapTransform, s < 1.0);
  p.drawImage(visible, level, source);
}

void TImageViewWidget::resizeEvent(QResizeEvent* event) {
  // The centre is read before the ranges are rebuilt for the new viewport, and the view then
  // scrolls back to it.
  const QPointF centre = CentreInImage();
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  CentreOn(centre);
}

void TImageViewWidget::wheelEvent(QWheelEvent* event) {
  if (Composite().isNull()) return;
  // angleDelta counts eighths of a degree and 120 is one standard notch. Smaller touchpad deltas
  // add up across events, and the remainder is kept for the next event.
  m_wheelAccum += event->angleDelta().y();
  while (std::abs(m_wheelAccum) >= 120) {
    const bool in = m_wheelAccum > 0;
    m_wheelAccum -= in ? 120 : -120;
    const double next = WheelStep(in);
    // A step that would reach 0 or below is skipped, but the notch is still used up.
    if (next <= 0) continue;
    // The signal goes out before SetZoom, so a slot still sees the old Zoom().
    if (in)
      emit ZoomIn(next);
    else
      emit ZoomOut(next);
    SetZoom(next);
  }
  event->accept();
}

void TImageViewWidget::contextMenuEvent(QContextMenuEvent* event) {
  emit ContextMenuWanted(event->globalPos());
  event->accept();
}

// ImageOrigin reads the scroll values at paint time, so a scroll only needs a repaint.
void TImageViewWidget::scrollContentsBy(int, int) { viewport()->update(); }

} // namespace ink
