/*
 * Maps toolbar button object names to key sequences and installs one QShortcut per sequence on the
 * window. Each shortcut clicks its button unless the busy callback reports the window busy.
 */
#include "app/WindowShortcuts.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QWidget>

namespace ink {

const std::vector<TToolbarShortcut>& ToolbarShortcuts() {
  // Built once on first call and shared for the rest of the run.
  static const std::vector<TToolbarShortcut> shortcuts{
      {"OpenButton", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
      {"SaveButton", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
      {"PrintButton", {QKeySequence(Qt::CTRL | Qt::Key_P)}},
      {"CopyButton", {QKeySequence(Qt::CTRL | Qt::Key_C)}},
      {"PasteButton", {QKeySequence(Qt::CTRL | Qt::Key_V)}},
      {"ZoomInButton", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
      {"ZoomOutButton", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
      {"Zoom100Button", {QKeySequence(Qt::CTRL | Qt::Key_0)}},
      {"ZoomFitButton", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
  };
  return shortcuts;
}

QString HintWithShortcut(const QString& hint, const QKeySequence& keys) {
  return QString("%1 (%2)").arg(hint, keys.toString(QKeySequence::NativeText));
}

void InstallToolbarShortcuts(QWidget* window, std::function<bool()> busy) {
  for (const TToolbarShortcut& s : ToolbarShortcuts()) {
    auto* button = window->findChild<QAbstractButton*>(s.button);
    // A button the window lacks is skipped, and only its shortcuts are lost.
    if (!button) continue;
    // Only the first sequence is named, so Zoom In's hint shows Ctrl++ and not Ctrl+=.
    button->setToolTip(HintWithShortcut(button->toolTip(), s.keys.front()));
    for (const QKeySequence& keys : s.keys) {
      auto* shortcut = new QShortcut(keys, window);
      shortcut->setObjectName(QString(s.button) + "Shortcut");
      // click() does nothing while the button is disabled.
      QObject::connect(shortcut, &QShortcut::activated, button, [button, busy] {
        if (!busy || !busy()) button->click();
      });
    }
  }
}

} // namespace ink
