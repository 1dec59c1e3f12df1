#pragma once
// The mask thumbnail: a small picture shown fitted to its area on the view's grey, with a
// pop-up menu on right-click (a disabled thumbnail gets no mouse events, so no menu).

#include <QImage>
#include <QWidget>

namespace ink {

class TThumbnailView : public QWidget {
  Q_OBJECT
public:
  explicit TThumbnailView(QWidget* parent = nullptr);
  void SetImage(QImage image);
  const QImage& Image() const { return m_image; }

signals:
  void ContextMenuWanted(const QPoint& globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QImage m_image;
};

} // namespace ink
