#pragma once
// Named style settings: a few built-in presets, and the user's own kept in a small INI file
// beside the settings file ("Inkvale-presets.ini" in the "Morrowfen" folder), which the window
// and `inkvale stylize --preset` share.
//
// The file holds one section per preset, named after it, with one key per setting named after
// its control:
//
//   [Soft pastel]
//   OutlineTrackBar=auto        ; or a width 2..100
//   ShadingAmount=96
//   ...
//   ViewBackground=1
//   BackgroundColour=FFF4E0     ; RRGGBB
//
// Reading never fails: what cannot be understood is skipped (a missing key keeps the start
// value, a number out of range is clamped) and the file is marked damaged. Every change reads
// the file afresh, so that another window or a command line run in between is not undone, and
// replaces it through a temporary file and a rename; a damaged file is first kept beside it as
// "<file>.bak".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Checked.h"
#include "styler/StyleSettings.h"

namespace ink {

struct TStylePreset {
  std::string Name;
  TStyleSettings Settings;
  bool BuiltIn = false;
};

// The presets that come with the program, in the order the window lists them.
const std::vector<TStylePreset>& BuiltinPresets();

// A preset name is trimmed of surrounding blanks; it must then be 1 to kMaxPresetName bytes
// without control characters or brackets and not start with ';' or '#'. Names match without
// regard to (ASCII) case. Why a name cannot be used, or nothing when it can.
inline constexpr size_t kMaxPresetName = 64;
std::string TidyPresetName(std::string_view name);
std::optional<std::string> PresetNameProblem(std::string_view name);
bool SamePresetName(std::string_view a, std::string_view b);

// At most this many presets are read from a file, and saved to it.
inline constexpr size_t kMaxPresets = 1000;

struct TPresetFileContents {
  std::vector<TStylePreset> Presets;
  bool Damaged = false; // something in the text was not understood
};
TPresetFileContents ParsePresetFile(std::string_view text);
std::string FormatPresetFile(const std::vector<TStylePreset>& presets);

// The user's presets file under a data folder (the folder that holds "Morrowfen").
std::string PresetsFile(const std::string& dataFolder);

class TPresetStore {
public:
  explicit TPresetStore(std::string fileName) : m_fileName(std::move(fileName)) {}
  const std::string& FileName() const { return m_fileName; }

  // The saved presets as the file holds them now, leaving out any that would hide a built-in.
  std::vector<TStylePreset> Saved() const;
  // Built-in presets, then the saved ones.
  std::vector<TStylePreset> All() const;
  // A built-in or saved preset of that name.
  std::optional<TStylePreset> Find(std::string_view name) const;

  // Saves (or replaces) a preset of the user's. Fails for an unusable name, a built-in's name,
  // or when the file cannot be written (the message names the file).
  Result<bool> Save(std::string_view name, const TStyleSettings& settings);
  Result<bool> Rename(std::string_view from, std::string_view to);
  Result<bool> Remove(std::string_view name);

private:
  struct TLoaded;
  TLoaded Load() const;
  Result<bool> Store(const TLoaded& loaded, const std::vector<TStylePreset>& presets) const;

  std::string m_fileName;
};

} // namespace ink
