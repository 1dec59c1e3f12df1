#pragma once
// The "Presets" menu: the built-in presets, then the user's own, each putting its settings in
// the side panel (a tick marks those it shows now); below them "Save Preset...", and "Rename Preset" and "Delete Preset" with
// the user's presets. The list is read from the presets file each time the menu opens, so a
// preset saved by another window or from the command line shows up.

#include <QMenu>
#include <functional>
#include <optional>

#include "styler/Presets.h"

namespace ink {

class TPresetsMenu : public QMenu {
  Q_OBJECT
public:
  // current: the settings the side panel shows; apply: puts settings there.
  TPresetsMenu(const QString& presetsFile, std::function<TStyleSettings()> current,
               std::function<void(const TStyleSettings&)> apply, QWidget* parent);

  // Dialogs, replaceable for tests: a name typed by the user (nothing when cancelled), a yes
  // or no question, an error.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QString& text)>
      AskName;
  std::function<bool(QWidget* parent, const QString& question)> Confirm;
  std::function<void(QWidget* parent, const QString& message)> ShowError;

  const TPresetStore& Store() const { return m_store; }
  // Builds the menu from the file as it is now (also done whenever it opens).
  void Rebuild();

  void SaveCurrent();
  void RenamePreset(const QString& name);
  void DeletePreset(const QString& name);

private:
  void Report(const Result<bool>& result);
  QWidget* DialogParent() const;

  TPresetStore m_store;
  std::function<TStyleSettings()> m_current;
  std::function<void(const TStyleSettings&)> m_apply;
};

} // namespace ink
