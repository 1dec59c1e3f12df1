/*
 * Lets a window open an image file dropped on it. An event filter on the window accepts drags that
 * carry a readable local file while the window is not busy; on a drop it queues the open callback.
 * The readable extensions come from the open dialog's first filter row.
 */
#include "app/FileDrops.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "styler/FileFilters.h"

namespace ink {

namespace {

// The extensions of the open dialog's "All Graphic Files" row, lower case.
QStringList ReadableExtensions() {
  QStringList extensions;
  const std::vector<TFileFilter> filters = OpenImageFilters();
  // With no filter rows the list stays empty, so no drop is ever accepted.
  if (filters.empty()) return extensions;
  for (const QString& pattern :
       QString::fromStdString(filters.front().Patterns).split(';', Qt::SkipEmptyParts))
    extensions << pattern.section('.', -1).toLower();
  return extensions;
}

} // namespace

std::optional<QString> DroppedImageFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  // Built on the first call and reused afterwards.
  static const QStringList extensions = ReadableExtensions();
  for (const QUrl& url : data->urls()) {
    // Remote URLs are skipped; folders fail the isFile test, and only the first matching local
    // file is returned.
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isFile() && extensions.contains(info.suffix().toLower())) return info.absoluteFilePath();
  }
  return std::nullopt;
}

TFileDrops::TFileDrops(QWidget* window, std::function<void(const QString&)> open, std::function<bool()> busy)
    : QObject(window), m_open(std::move(open)), m_busy(std::move(busy)) {
  setObjectName("FileDrops");
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool TFileDrops::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::DragEnter:
  // The check runs on every move too, so a busy state that changes mid-drag is reflected at once.
  case QEvent::DragMove: {
    auto* drag = static_cast<QDropEvent*>(event);
    if (DroppedImageFile(drag->mimeData()) && !m_busy()) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    // Handled here either way, so the window itself never sees drag events.
    return true;
  }
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<QString> file = DroppedImageFile(drop->mimeData());
    // Busy is checked again because it may have changed since the last move.
    if (!file || m_busy()) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // Opened once the drop has ended, so that an error box does not hold the dragging program.
    QMetaObject::invokeMethod(
        this, [this, f = *file] { m_open(f); }, Qt::QueuedConnection);
    return true;
  }
  default:
    return QObject::eventFilter(watched, event);
  }
}

} // namespace ink
