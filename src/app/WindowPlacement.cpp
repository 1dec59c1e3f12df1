/*
 * Builds the settings folder and file path under a data folder, and reads and writes the window
 * placement as five integer keys of one INI section.
 */
#include "app/WindowPlacement.h"

#include <filesystem>
#include <system_error>

#include "app/IniFile.h"

namespace ink {

namespace {
const char* const kSection = "Main";
}

void CreateFolderPath(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, and ec is not looked
  // at.
  std::filesystem::create_directories(std::filesystem::path(path), ec);
}

std::string SettingsFolder(const std::string& dataFolder) {
  std::string folder = dataFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/Morrowfen";
  CreateFolderPath(folder);
  return folder;
}

std::string SettingsFile(const std::string& dataFolder) { return SettingsFolder(dataFolder) + "/Inkvale.ini"; }

TPlacement ReadPlacement(const std::string& file) {
  const TIniFile ini(file);
  TPlacement p;
  p.Left = ini.ReadInteger(kSection, "Left", 0);
  p.Top = ini.ReadInteger(kSection, "Top", 0);
  p.Width = ini.ReadInteger(kSection, "Width", 0);
  p.Height = ini.ReadInteger(kSection, "Height", 0);
  // Missing keys read as 0, so on a first run HasBounds() is false.
  p.Maximized = ini.ReadInteger(kSection, "Maximized", 0) != 0;
  return p;
}

void WritePlacement(const std::string& file, const TPlacement& p) {
  const TIniFile ini(file);
  ini.WriteInteger(kSection, "Left", p.Left);
  ini.WriteInteger(kSection, "Top", p.Top);
  ini.WriteInteger(kSection, "Width", p.Width);
  ini.WriteInteger(kSection, "Height", p.Height);
  ini.WriteInteger(kSection, "Maximized", p.Maximized ? 1 : 0);
}

} // namespace ink
