/*
 * Reads, writes and edits the user's style presets, kept in an INI-like text file with one section
 * per preset and one key per setting. A key table, built once, gives each setting a name and a
 * pair of functions that write its value as text and read it back. FormatPresetFile and
 * ParsePresetFile both walk that table, so the two stay in step. TPresetStore reloads the file on
 * every call and rewrites it whole; presets named like a built-in are hidden from the saved list
 * and cannot be created, renamed or removed. A file that was not read cleanly is copied to .bak
 * before it is written over.
 */
#include "styler/Presets.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "io/common/SafeFile.h"

namespace ink {

namespace {

// A presets file is a few kilobytes; anything much larger is not ours and is not read.
constexpr std::streamsize kMaxFileSize = 1 << 20;

// Written as the first line of every file; the parser skips it as a ';' comment.
constexpr std::string_view kFileHeader =
    "; Inkvale presets: one section per preset, one key per setting (see the Presets menu).\n";

// Strips blanks, tabs and line ends from both ends; all-blank text gives an empty view.
std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// ASCII only; other bytes, including those of UTF-8 characters, compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = Lower(c);
  return lower;
}

// The whole text must be one decimal int: "12x", "" and values out of int range give nullopt.
std::optional<int> ParseWhole(std::string_view text) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// One key of a preset's section: how it is written and read back (false: not understood).
struct TPresetKey {
  std::string Name;
  std::function<std::string(const TStyleSettings&)> Write;
  std::function<bool(std::string_view, TStyleSettings&)> Read;
};

// Outline width and black shading can be automatic. Their keys then hold "auto" in place of the
// number, and reading "auto" in any letter case turns the automatic mode back on.
TPresetKey SliderKey(const TSliderDecl& decl) {
  const TSliderId id = decl.id;
  const bool outline = id == TSliderId::OutlineTrackBar;
  const bool shading = id == TSliderId::ShadingAmount;
  return {std::string(decl.name),
          [id, outline, shading](const TStyleSettings& s) {
            const bool automatic = (outline && s.AutoOutlineWidth) || (shading && s.AutoBlackShading);
            return automatic ? std::string("auto") : std::to_string(s.Slider(id));
          },
          [id, outline, shading](std::string_view v, TStyleSettings& s) {
            if ((outline || shading) && v.size() == 4 && SamePresetName(v, "auto")) {
              if (outline) s.SetAutoOutlineWidth();
              else s.SetAutoBlackShading();
              return true;
            }
            const std::optional<int> n = ParseWhole(v);
            if (n) s.SetSlider(id, *n); // out of range: the slider's nearest end
            return n.has_value();
          }};
}

TPresetKey FlagKey(std::string name, std::function<bool&(TStyleSettings&)> flag) {
  return {std::move(name),
          [flag](const TStyleSettings& s) {
            // The flag accessor needs mutable settings, so the value is read from a copy.
            TStyleSettings copy = s;
            return flag(copy) ? "1" : "0";
          },
          [flag](std::string_view v, TStyleSettings& s) {
            // Only "0" or "1" is understood; "true" or "2" counts as unreadable.
            if (v != "0" && v != "1") return false;
            flag(s) = v == "1";
            return true;
          }};
}

// The keys in the order a section lists them: the effect settings as the side panel shows them,
// then each layer's check box with its opacity, then the background colour.
const std::vector<TPresetKey>& PresetKeys() {
  static const std::vector<TPresetKey> keys = [] {
    std::vector<TPresetKey> k;
    // Takes the sliders whose id is at most ToonBlur, in the order of kSliderDecls.
    for (const TSliderDecl& decl : kSliderDecls)
      if (decl.id <= TSliderId::ToonBlur) k.push_back(SliderKey(decl));
    k.push_back(FlagKey("WhiteBalance", [](TStyleSettings& s) -> bool& { return s.WhiteBalance; }));
    const std::pair<const char*, TSliderId> layers[] = {{"ViewOutline", TSliderId::OutlineOpacity},
                                                        {"ViewShading", TSliderId::ShadingOpacity},
                                                        {"ViewToon", TSliderId::ToonColoursOpacity},
                                                        {"ViewBackground", TSliderId::BackgroundOpacity}};
    // The i-th entry of kLayerNames is paired with the i-th row of layers, for its check box key
    // and its opacity key.
    for (size_t i = 0; i < kLayerNames.size(); ++i) {
      const TDocLayer layer = kLayerNames[i].Layer;
      k.push_back(FlagKey(layers[i].first, [layer](TStyleSettings& s) -> bool& { return s.Visible[layer]; }));
      k.push_back(SliderKey(SliderDecl(layers[i].second)));
    }
    k.push_back({"BackgroundColour", [](const TStyleSettings& s) { return ColourText(s.BackgroundColour); },
                 [](std::string_view v, TStyleSettings& s) {
                   const std::optional<TColor> c = ParseColourText(v);
                   if (c) s.BackgroundColour = *c;
                   return c.has_value();
                 }});
    return k;
  }();
  return keys;
}

// Case-insensitive linear match against the key names.
const TPresetKey* FindKey(std::string_view name) {
  for (const TPresetKey& k : PresetKeys())
    if (SamePresetName(k.Name, name)) return &k;
  return nullptr;
}

bool IsBuiltinName(std::string_view name) {
  return std::any_of(BuiltinPresets().begin(), BuiltinPresets().end(),
                     [&](const TStylePreset& p) { return SamePresetName(p.Name, name); });
}

std::vector<TStylePreset>::iterator FindNamed(std::vector<TStylePreset>& presets, std::string_view name) {
  return std::find_if(presets.begin(), presets.end(),
                      [&](const TStylePreset& p) { return SamePresetName(p.Name, name); });
}

// A usable name that belongs to no built-in preset, or why not.
Result<std::string> UserPresetName(std::string_view typed) {
  // Blanks around the typed name are dropped before it is checked.
  std::string name = TidyPresetName(typed);
  if (auto problem = PresetNameProblem(name)) return Error{*problem};
  if (IsBuiltinName(name)) return Error{"\"" + name + "\" is the name of a built-in preset"};
  return name;
}

} // namespace

std::string TidyPresetName(std::string_view name) { return std::string(Trim(name)); }

// Checks run in order, so the first problem found is the one reported; front() is reached only
// with a non-empty name.
std::optional<std::string> PresetNameProblem(std::string_view name) {
  if (name.empty()) return "a preset needs a name";
  if (name.size() > kMaxPresetName)
    return "a preset name has at most " + std::to_string(kMaxPresetName) + " characters";
  // Trim leaves the size unchanged only when neither end is blank.
  if (Trim(name).size() != name.size()) return "a preset name cannot begin or end with a blank";
  // Such a name would read back as a comment line.
  if (name.front() == ';' || name.front() == '#') return "a preset name cannot begin with ';' or '#'";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "a preset name cannot hold control characters";
    // Brackets would break the section header the name is written into.
    if (c == '[' || c == ']') return "a preset name cannot hold '[' or ']'";
  }
  return std::nullopt;
}

// Equal length and equal bytes after ASCII lower-casing: "Sketch" matches "SKETCH".
bool SamePresetName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

TPresetFileContents ParsePresetFile(std::string_view text) {
  TPresetFileContents out;
  std::unordered_set<std::string> seen; // names read so far, lower case: a file of many
                                        // sections must not take quadratic time
  TStylePreset* current = nullptr;
  bool skipping = false; // inside a section that could not be used
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // The last line needs no newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A header that does not end in ']' yields an empty name, which PresetNameProblem rejects.
      const std::string_view inside =
          line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : std::string_view();
      current = nullptr;
      // A section is skipped and the file marked damaged when its name is unusable, the preset
      // limit is reached, or the name repeats an earlier one in any letter case. Because ||
      // short-circuits, only names that passed the first two checks are added to seen.
      skipping = PresetNameProblem(inside) || out.Presets.size() >= kMaxPresets ||
                 !seen.insert(LowerCase(inside)).second;
      if (skipping) {
        out.Damaged = true;
        continue;
      }
      // current points into out.Presets; the next push_back happens only after current has been
      // replaced.
      out.Presets.push_back({std::string(inside), TStyleSettings{}, false});
      current = &out.Presets.back();
      continue;
    }
    // Keys of a skipped section are dropped without further marks.
    if (skipping) continue;
    const size_t eq = line.find('=');
    const TPresetKey* key = eq == std::string_view::npos ? nullptr : FindKey(Trim(line.substr(0, eq)));
    // The file is marked damaged by a key before any section, a line without '=', an unknown key
    // or a value its Read rejects. The preset is still kept, with the settings read so far and
    // defaults elsewhere.
    if (!current || !key || !key->Read(Trim(line.substr(eq + 1)), current->Settings)) out.Damaged = true;
  }
  return out;
}

// Every key is written for every preset, in PresetKeys order, so ParsePresetFile reads the text
// back in full.
std::string FormatPresetFile(const std::vector<TStylePreset>& presets) {
  std::string text(kFileHeader);
  for (const TStylePreset& p : presets) {
    text += "\n[" + p.Name + "]\n";
    for (const TPresetKey& k : PresetKeys()) text += k.Name + "=" + k.Write(p.Settings) + "\n";
  }
  return text;
}

std::string PresetsFile(const std::string& dataFolder) {
  std::string folder = dataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/Morrowfen/Inkvale-presets.ini";
}

// ---------------------------------------------------------------------------------------

struct TPresetStore::TLoaded {
  TPresetFileContents Contents;
  // True when the file could be opened, even if its contents were then rejected.
  bool Exists = false;
};

TPresetStore::TLoaded TPresetStore::Load() const {
  TLoaded loaded;
  std::ifstream in(m_fileName, std::ios::binary);
  // A missing or unopenable file gives an empty, undamaged set of presets.
  if (!in) return loaded;
  loaded.Exists = true;
  // One byte more than the limit is read, so a larger file is told apart from one of exactly the
  // limit.
  std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
  in.read(text.data(), kMaxFileSize + 1);
  if (in.gcount() > kMaxFileSize) {
    // An oversized file is not parsed: it counts as damaged with no presets, so the next Store
    // backs it up first.
    loaded.Contents.Damaged = true;
    return loaded;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  loaded.Contents = ParsePresetFile(text);
  return loaded;
}

Result<bool> TPresetStore::Store(const TLoaded& loaded, const std::vector<TStylePreset>& presets) const {
  const auto fail = [this](const std::string& why) {
    return Error{"Cannot write the presets file \"" + m_fileName + "\": " + why};
  };
  std::error_code ec;
  const std::filesystem::path path(m_fileName);
  // Missing folders are created; a failure here is not reported on its own.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (loaded.Exists && loaded.Contents.Damaged) {
    // What could not be read is kept for the user rather than written over.
    std::filesystem::copy_file(path, m_fileName + ".bak", std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return fail("cannot keep the damaged file as .bak: " + ec.message());
  }
  auto writer = io::TSafeFileWriter::Create(m_fileName);
  if (!writer) return fail(writer.error());
  const std::string text = FormatPresetFile(presets);
  // A write that stores fewer bytes than the text is reported with the text of the writer's error
  // code, or "short write" when it has none.
  if ((*writer)->Stream().Write(text.data(), text.size()) != text.size())
    return fail((*writer)->WriteError() ? std::strerror((*writer)->WriteError()) : "short write");
  if (auto committed = (*writer)->Commit(); !committed) return fail(committed.error());
  return true;
}

std::vector<TStylePreset> TPresetStore::Saved() const {
  std::vector<TStylePreset> presets = Load().Contents.Presets;
  // Sections named like a built-in preset are dropped, so the file cannot replace a built-in.
  std::erase_if(presets, [](const TStylePreset& p) { return IsBuiltinName(p.Name); });
  return presets;
}

std::vector<TStylePreset> TPresetStore::All() const {
  // Built-ins come first. Find returns the first match, and a saved preset never shares a name
  // with a built-in.
  std::vector<TStylePreset> all = BuiltinPresets();
  for (TStylePreset& p : Saved()) all.push_back(std::move(p));
  return all;
}

std::optional<TStylePreset> TPresetStore::Find(std::string_view name) const {
  std::vector<TStylePreset> all = All();
  auto it = FindNamed(all, TidyPresetName(name));
  if (it == all.end()) return std::nullopt;
  return *it;
}

Result<bool> TPresetStore::Save(std::string_view typed, const TStyleSettings& settings) {
  auto name = UserPresetName(typed);
  if (!name) return Error{name.error()};
  const TLoaded loaded = Load();
  std::vector<TStylePreset> presets = loaded.Contents.Presets;
  // A preset of the same name, in any letter case, is overwritten in place with the new spelling;
  // only a new name counts against kMaxPresets.
  auto it = FindNamed(presets, *name);
  if (it != presets.end())
    *it = {*name, settings, false};
  else if (presets.size() >= kMaxPresets)
    return Error{"the presets file holds the most presets it can (" + std::to_string(kMaxPresets) + ")"};
  else
    presets.push_back({*name, settings, false});
  // Store gets the loaded state, so a damaged file is backed up before it is replaced.
  return Store(loaded, presets);
}

Result<bool> TPresetStore::Rename(std::string_view from, std::string_view typed) {
  auto to = UserPresetName(typed);
  if (!to) return Error{to.error()};
  const TLoaded loaded = Load();
  std::vector<TStylePreset> presets = loaded.Contents.Presets;
  auto it = FindNamed(presets, TidyPresetName(from));
  // A section named like a built-in stays in the file but cannot be renamed.
  if (it == presets.end() || IsBuiltinName(it->Name))
    return Error{"there is no saved preset named \"" + TidyPresetName(from) + "\""};
  auto other = FindNamed(presets, *to);
  // Matching the preset itself is allowed, so a rename may change only letter case.
  if (other != presets.end() && other != it) return Error{"a preset named \"" + *to + "\" already exists"};
  it->Name = *to;
  return Store(loaded, presets);
}

Result<bool> TPresetStore::Remove(std::string_view name) {
  const TLoaded loaded = Load();
  std::vector<TStylePreset> presets = loaded.Contents.Presets;
  // Names are trimmed and matched ignoring ASCII case.
  auto it = FindNamed(presets, TidyPresetName(name));
  if (it == presets.end() || IsBuiltinName(it->Name))
    return Error{"there is no saved preset named \"" + TidyPresetName(name) + "\""};
  presets.erase(it);
  return Store(loaded, presets);
}

} // namespace ink
