#pragma once
// Keyboard shortcuts of the toolbar commands. Each one presses its toolbar button, so that it
// does exactly what the button does, and nothing while the button is disabled or a command
// is running; the buttons' hints name their shortcuts ("Open Image (Ctrl+O)").

#include <QKeySequence>
#include <functional>
#include <vector>

class QWidget;

namespace ink {

struct TToolbarShortcut {
  const char* button;             // object name of the toolbar button
  std::vector<QKeySequence> keys; // the first is the one its hint shows
};

// Ctrl+O Open, Ctrl+S Save, Ctrl+P Print, Ctrl+C Copy, Ctrl+V Paste, Ctrl++ (and Ctrl+=, the
// same key without Shift) In, Ctrl+- Out, Ctrl+0 100%, Ctrl+1 Fit.
const std::vector<TToolbarShortcut>& ToolbarShortcuts();

// Installs the shortcuts on window for the buttons found among its children. `busy` tells
// when the window takes no commands.
void InstallToolbarShortcuts(QWidget* window, std::function<bool()> busy);

// "Hint (Shortcut)" in the platform's spelling of the keys.
QString HintWithShortcut(const QString& hint, const QKeySequence& keys);

} // namespace ink
