/*
 * Paints a stored QImage scaled to fit and centred on a grey fill with a one-pixel dark border,
 * and turns a right-click into a ContextMenuWanted signal with the screen position.
 */
#include "app/ThumbnailView.h"

#include <QContextMenuEvent>
#include <QPainter>

namespace ink {

TThumbnailView::TThumbnailView(QWidget* parent) : QWidget(parent) {}

void TThumbnailView::SetImage(QImage image) {
  m_image = std::move(image);
  update();
}

void TThumbnailView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
  if (!m_image.isNull() && isEnabled()) {
    // For example, a 200x100 image in an 80x80 view fits as 80x40 at (0, 20). A disabled view
    // paints only the grey and the border.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
  }
  p.setPen(QColor(0x14, 0x18, 0x1c));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TThumbnailView::contextMenuEvent(QContextMenuEvent* event) {
  emit ContextMenuWanted(event->globalPos());
  event->accept();
}

} // namespace ink
