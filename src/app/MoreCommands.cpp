/*
 * Puts a "More" button at the right end of the main window's toolbar, with a pop-up menu holding
 * the recent-files and presets submenus and a command that copies the settings as a command line.
 * The window's DocumentOpened signal records the last opened file, which feeds the recent list and
 * is named in the copied command. An event filter on the toolbar moves the button on each resize.
 */
#include "app/MoreCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/PresetsMenu.h"
#include "app/RecentFilesMenu.h"
#include "app/WindowShortcuts.h"
#include "styler/Presets.h"
#include "styler/StylizeCommandLine.h"

namespace ink {

namespace {

constexpr int kButtonSize = 45;
constexpr int kMargin = 5;

// Three bars, the usual sign of a menu, in the toolbar glyphs' light ink.
QIcon MenuIcon() {
  // Drawn at 48 by 48 and shown at the button's 22 by 22 icon size: three round-capped bars at
  // heights 12, 24 and 36, each running from x 8 to 40.
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xd8, 0xdc, 0xe2), 4.5, Qt::SolidLine, Qt::RoundCap));
  for (int y : {12, 24, 36}) p.drawLine(QPointF(8, y), QPointF(40, y));
  return QIcon(pixmap);
}

} // namespace

TMoreCommands::TMoreCommands(TForm1& window, QFrame* toolbar)
    : QObject(&window), m_window(window), m_toolbar(toolbar) {
  setObjectName("MoreCommands");
  m_button = new QToolButton(toolbar);
  m_button->setObjectName("MoreButton");
  m_button->setText("More");
  m_button->setToolTip("More Commands");
  m_button->setAccessibleName("More");
  m_button->setAccessibleDescription("More Commands");
  m_button->setIcon(MenuIcon());
  m_button->setIconSize(QSize(22, 22));
  m_button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_button->setAutoRaise(true);
  m_button->setPopupMode(QToolButton::InstantPopup);

  m_menu = new QMenu(m_button);
  m_menu->setObjectName("MoreMenu");
  // Errors go through the window's dialog set so tests can answer them; with no ShowError set they
  // are dropped.
  auto showError = [this](const QString& message) {
    if (m_window.Dialogs().ShowError) m_window.Dialogs().ShowError(&m_window, message);
  };
  m_recent = new TRecentFilesMenu(
      window.SettingsFilePath(),
      [this](const QString& file) {
        // A recent file picked while Apply runs is ignored.
        if (!m_window.IsApplying()) m_window.OpenFile(file);
      },
      showError, m_menu);
  m_menu->addMenu(m_recent);
  m_presets = new TPresetsMenu(
      QString::fromStdString(PresetsFile(window.DataFolder().toStdString())),
      [this] { return CaptureSettings(m_window.Document()); },
      [this](const TStyleSettings& s) { m_window.ApplyStyleSettings(s); }, m_menu);
  m_menu->addMenu(m_presets);
  m_menu->addSeparator();
  QAction* copy = m_menu->addAction("Copy Settings as Command");
  copy->setObjectName("CopySettingsCommand");
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  copy->setShortcutVisibleInContextMenu(true);
  copy->setShortcutContext(Qt::WindowShortcut);
  // The action belongs to both the menu and the window, so it appears in the menu and its shortcut
  // is live at all times.
  window.addAction(copy); // the shortcut works while the menu is closed
  connect(copy, &QAction::triggered, this, &TMoreCommands::CopySettingsCommand);
  m_button->setMenu(m_menu);

  connect(&window, &TForm1::DocumentOpened, this, &TMoreCommands::DocumentOpened);
  toolbar->installEventFilter(this);
  PlaceButton();
}

void TMoreCommands::DocumentOpened(const QString& file) {
  // Kept absolute so the copied command does not depend on the current folder; a pasted picture
  // (empty name) clears it and is not remembered.
  m_openedFile = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  if (!file.isEmpty()) m_recent->Remember(file);
}

QString TMoreCommands::SettingsCommand() const {
  return QString::fromStdString(
      StylizeCommandLine(CaptureSettings(m_window.Document()), m_openedFile.toStdString()));
}

void TMoreCommands::CopySettingsCommand() {
  if (m_window.IsApplying()) return;
  QApplication::clipboard()->setText(SettingsCommand());
}

void TMoreCommands::PlaceButton() {
  // For a toolbar 800 wide the button spans x 750 to 795, leaving the 5-pixel margin at the right
  // and the top.
  m_button->setGeometry(m_toolbar->width() - kButtonSize - kMargin, kMargin, kButtonSize, kButtonSize);
}

bool TMoreCommands::eventFilter(QObject* watched, QEvent* event) {
  // Returns the base result, so the toolbar still receives its resize.
  if (watched == m_toolbar && event->type() == QEvent::Resize) PlaceButton();
  return QObject::eventFilter(watched, event);
}

} // namespace ink
