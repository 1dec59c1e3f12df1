#pragma once
// Where the main window's placement is kept between runs: the file "Inkvale.ini" in the
// folder "Morrowfen" under the user's data folder, section "Main", keys "Left", "Top",
// "Width", "Height" (the restored rectangle) and "Maximized". Plain C++: the window turns
// the rectangle into geometry.

#include <string>

namespace ink {

struct TPlacement {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
  // Bounds are applied only when both sizes are positive.
  bool HasBounds() const { return Width > 0 && Height > 0; }
};

// Creates a folder and every missing parent; failures are ignored (a later write reports).
void CreateFolderPath(const std::string& path);

// The settings folder under a data folder (created when missing), and the file in it.
std::string SettingsFolder(const std::string& dataFolder);
std::string SettingsFile(const std::string& dataFolder);

// Reads the placement; never fails (what cannot be read is 0).
TPlacement ReadPlacement(const std::string& file);
// Writes the five keys in order; throws std::runtime_error("Unable to write to ...") at the
// first key that cannot be written.
void WritePlacement(const std::string& file, const TPlacement& placement);

} // namespace ink
