/*
 * Shows the stored recent files as a menu, rebuilt from the settings file each time it opens.
 * Picking an entry checks that the file still exists before handing it to the open callback; a
 * vanished file is taken off the list and reported. Write failures are swallowed or reported
 * through showError rather than thrown.
 */
#include "app/RecentFilesMenu.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace ink {

TRecentFilesMenu::TRecentFilesMenu(const QString& settingsFile, std::function<void(const QString&)> open,
                                   std::function<void(const QString&)> showError, QWidget* parent)
    : QMenu("Open Recent", parent), m_files(settingsFile.toStdString()), m_open(std::move(open)),
      m_showError(std::move(showError)) {
  setObjectName("RecentFilesMenu");
  setToolTipsVisible(true); // the full path of each file
  connect(this, &QMenu::aboutToShow, this, &TRecentFilesMenu::Rebuild);
  Rebuild();
}

void TRecentFilesMenu::Remember(const QString& file) {
  try {
    // Stored as an absolute path, so one picture opened through different relative names is one
    // entry.
    m_files.Add(QFileInfo(file).absoluteFilePath().toStdString());
  } catch (const std::runtime_error&) {
    // A settings folder that takes no writes costs the list, not the opened picture.
  }
}

void TRecentFilesMenu::Rebuild() {
  clear();
  std::vector<std::string> files;
  try {
    files = m_files.ExistingFiles();
  } catch (const std::runtime_error&) {
    // A failed write while pruning still shows the list, missing files included.
    files = m_files.Files();
  }
  int number = 1;
  for (const std::string& f : files) {
    const QString file = QString::fromStdString(f);
    // "&1 photo.jpg": the number is the key that picks the entry while the menu is open.
    const QString prefix = number < 10 ? QString("&%1 ").arg(number) : QString("1&0 ");
    // A doubled & shows as itself instead of marking a key.
    QAction* a = addAction(prefix + QFileInfo(file).fileName().replace('&', "&&"));
    a->setObjectName("RecentFile");
    a->setData(file);
    a->setToolTip(QDir::toNativeSeparators(file));
    connect(a, &QAction::triggered, this, [this, file] { OpenRecent(file); });
    ++number;
  }
  if (files.empty()) addAction("No Recent Files")->setEnabled(false);
  addSeparator();
  QAction* clearList = addAction("Clear Recent Files");
  clearList->setObjectName("ClearRecentFiles");
  clearList->setEnabled(!files.empty());
  connect(clearList, &QAction::triggered, this, [this] {
    try {
      m_files.Clear();
    } catch (const std::runtime_error& e) {
      m_showError(QString::fromStdString(e.what()));
    }
    Rebuild();
  });
}

void TRecentFilesMenu::OpenRecent(const QString& file) {
  if (!QFileInfo(file).isFile()) {
    try {
      // A failed removal is ignored; the message below is shown either way.
      m_files.Remove(file.toStdString());
    } catch (const std::runtime_error&) {
    }
    Rebuild();
    m_showError(QString("\"%1\" is no longer there; it has been taken off the recent files.").arg(file));
    return;
  }
  m_open(file);
}

} // namespace ink
