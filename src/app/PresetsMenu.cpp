/*
 * Builds the Presets menu from a preset store on disk and two callbacks: one reads the side
 * panel's settings, the other puts a preset's settings there. The menu is rebuilt from the store
 * each time it opens. Each save, rename or delete ends in Rebuild through Report, so the menu
 * matches the file after success or failure alike. The dialogs are public function members, set
 * here to standard boxes, which tests may replace.
 */
#include "app/PresetsMenu.h"

#include <QInputDialog>
#include <QMessageBox>

namespace ink {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TPresetsMenu::TPresetsMenu(const QString& presetsFile, std::function<TStyleSettings()> current,
                           std::function<void(const TStyleSettings&)> apply, QWidget* parent)
    : QMenu("Presets", parent), m_store(presetsFile.toStdString()), m_current(std::move(current)),
      m_apply(std::move(apply)) {
  setObjectName("PresetsMenu");
  AskName = [](QWidget* p, const QString& title, const QString& label,
               const QString& text) -> std::optional<QString> {
    bool ok = false;
    // ok is false on cancel, which becomes nullopt; an accepted empty name is returned as it is.
    const QString name = QInputDialog::getText(p, title, label, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return name;
  };
  Confirm = [](QWidget* p, const QString& question) {
    // The standard question box offers Yes and No; anything but Yes counts as no.
    return QMessageBox::question(p, "Presets", question) == QMessageBox::Yes;
  };
  ShowError = [](QWidget* p, const QString& message) { QMessageBox::warning(p, "Presets", message); };
  connect(this, &QMenu::aboutToShow, this, &TPresetsMenu::Rebuild);
  Rebuild();
}

// Dialogs are parented to the top-level window the menu sits in; with no parent widget they get
// none.
QWidget* TPresetsMenu::DialogParent() const { return parentWidget() ? parentWidget()->window() : nullptr; }

void TPresetsMenu::Rebuild() {
  clear();
  const std::vector<TStylePreset> saved = m_store.Saved();
  const TStyleSettings current = m_current();
  auto addPresets = [this, &current](const std::vector<TStylePreset>& presets) {
    for (const TStylePreset& p : presets) {
      QAction* a = addAction(Q(p.Name));
      a->setObjectName(p.BuiltIn ? "BuiltinPreset" : "SavedPreset");
      // A tick at the presets the side panel shows now.
      a->setCheckable(true);
      // Ticked only when the preset's settings compare equal to the side panel's, so several can
      // be ticked when presets coincide.
      a->setChecked(p.Settings == current);
      // Copied into the lambda because p refers into vectors that are gone once Rebuild returns.
      const TStyleSettings settings = p.Settings;
      connect(a, &QAction::triggered, this, [this, settings] { m_apply(settings); });
    }
  };
  addPresets(BuiltinPresets());
  // The separator between built-in and saved presets appears only when saved ones exist.
  if (!saved.empty()) addSeparator();
  addPresets(saved);
  addSeparator();
  QAction* save = addAction("Save Preset...");
  save->setObjectName("SavePreset");
  connect(save, &QAction::triggered, this, &TPresetsMenu::SaveCurrent);
  QMenu* rename = addMenu("Rename Preset");
  rename->setObjectName("RenamePresetMenu");
  QMenu* remove = addMenu("Delete Preset");
  remove->setObjectName("DeletePresetMenu");
  // Only saved presets are listed for renaming and deleting; both submenus are disabled when there
  // are none.
  for (const TStylePreset& p : saved) {
    const QString name = Q(p.Name);
    connect(rename->addAction(name), &QAction::triggered, this, [this, name] { RenamePreset(name); });
    connect(remove->addAction(name), &QAction::triggered, this, [this, name] { DeletePreset(name); });
  }
  rename->setEnabled(!saved.empty());
  remove->setEnabled(!saved.empty());
}

void TPresetsMenu::Report(const Result<bool>& result) {
  if (!result && ShowError) ShowError(DialogParent(), Q(result.error()));
  Rebuild();
}

void TPresetsMenu::SaveCurrent() {
  const std::optional<QString> name =
      AskName(DialogParent(), "Save Preset", "Name of the preset:", QString());
  if (!name) return;
  const std::string tidy = TidyPresetName(name->toStdString());
  // The lookup uses the tidied name, as the save does, so the question names the preset actually
  // replaced; a built-in match is not asked about and the store's Save decides.
  const std::optional<TStylePreset> existing = m_store.Find(tidy);
  if (existing && !existing->BuiltIn &&
      !Confirm(DialogParent(), QString("Replace the preset \"%1\"?").arg(Q(existing->Name))))
    return;
  Report(m_store.Save(tidy, m_current()));
}

void TPresetsMenu::RenamePreset(const QString& name) {
  const std::optional<QString> to =
      AskName(DialogParent(), "Rename Preset", QString("New name for \"%1\":").arg(name), name);
  if (!to) return;
  // The typed name goes to the store unchanged; a failure there is shown by Report.
  Report(m_store.Rename(name.toStdString(), to->toStdString()));
}

void TPresetsMenu::DeletePreset(const QString& name) {
  if (!Confirm(DialogParent(), QString("Delete the preset \"%1\"?").arg(name))) return;
  Report(m_store.Remove(name.toStdString()));
}

} // namespace ink
