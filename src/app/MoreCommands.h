#pragma once
// The toolbar's "More" button, at its right end, and its menu: "Open Recent", "Presets" and
// "Copy Settings as Command" (Ctrl+Shift+C), which puts the `inkvale stylize` command line
// for the current settings on the clipboard.

#include <QObject>
#include <QString>

class QFrame;
class QMenu;
class QToolButton;

namespace ink {

class TForm1;
class TPresetsMenu;
class TRecentFilesMenu;

class TMoreCommands : public QObject {
  Q_OBJECT
public:
  TMoreCommands(TForm1& window, QFrame* toolbar);

  TPresetsMenu* Presets() const { return m_presets; }
  TRecentFilesMenu* Recent() const { return m_recent; }
  // The command line for the current settings and the file last opened.
  QString SettingsCommand() const;
  void CopySettingsCommand();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void DocumentOpened(const QString& file);
  void PlaceButton();

  TForm1& m_window;
  QFrame* m_toolbar;
  QToolButton* m_button = nullptr;
  QMenu* m_menu = nullptr;
  TPresetsMenu* m_presets = nullptr;
  TRecentFilesMenu* m_recent = nullptr;
  QString m_openedFile; // the file of the picture shown; empty for a pasted one
};

} // namespace ink
