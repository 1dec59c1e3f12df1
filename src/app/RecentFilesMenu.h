#pragma once
// The "Open Recent" menu: the files opened lately, newest first, each opening its file, and
// "Clear Recent Files". Files that are gone are dropped when the menu opens; one that goes
// between the menu opening and the click is dropped with a message.

#include <QMenu>
#include <functional>

#include "app/RecentFiles.h"

namespace ink {

class TRecentFilesMenu : public QMenu {
  Q_OBJECT
public:
  TRecentFilesMenu(const QString& settingsFile, std::function<void(const QString&)> open,
                   std::function<void(const QString&)> showError, QWidget* parent);

  const TRecentFiles& Files() const { return m_files; }
  // Remembers a file that was opened (made absolute).
  void Remember(const QString& file);
  // Builds the menu from the settings file as it is now (also done whenever it opens).
  void Rebuild();

private:
  void OpenRecent(const QString& file);

  TRecentFiles m_files;
  std::function<void(const QString&)> m_open;
  std::function<void(const QString&)> m_showError;
};

} // namespace ink
