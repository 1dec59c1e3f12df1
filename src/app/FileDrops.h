#pragma once
// Opening a picture by dropping its file on the window. The window takes a drop when it
// carries a local file whose extension names a format the program reads; the first such file
// of a drop opens, as if chosen in the open dialog.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace ink {

// The first local file among the dropped URLs whose extension the open dialog offers.
std::optional<QString> DroppedImageFile(const QMimeData* data);

class TFileDrops : public QObject {
  Q_OBJECT
public:
  // Makes window accept drops; open is called with the dropped file unless `busy` says the
  // window takes no commands now.
  TFileDrops(QWidget* window, std::function<void(const QString&)> open, std::function<bool()> busy);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::function<void(const QString&)> m_open;
  std::function<bool()> m_busy;
};

} // namespace ink
