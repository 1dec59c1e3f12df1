#pragma once
// TStyleSettings: everything a user chooses for the look of a picture, apart from the picture
// itself: the seven effect sliders, white balance, which layers show, their opacities and the
// background colour. Presets store it, the window copies it to and from the document, and the
// command line's options describe it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "styler/Settings.h"

namespace ink {

class TStylizeDocument;

struct TStyleSettings {
  TStyleSettings();

  // Slider positions in declaration order (kSliderDecls), each within its range.
  std::array<int, kSliderCount> Sliders;
  // The outline width follows the picture's size, as Open chooses it; the OutlineTrackBar
  // position is then the slider's start value and means nothing.
  bool AutoOutlineWidth = true;
  // The black shading level is read from each opened picture's grey histogram ("AUTO"); the
  // ShadingAmount position then means nothing.
  bool AutoBlackShading = false;
  bool WhiteBalance = false;
  // Indexed by TDocLayer; the photo (kLayerPhoto) always shows.
  std::array<bool, kLayerOutline + 1> Visible{true, true, true, true, true};
  TColor BackgroundColour = kStartBackgroundColour;

  int Slider(TSliderId id) const { return Sliders[static_cast<size_t>(id)]; }
  // Clamps to the slider's range. Setting the outline width ends AutoOutlineWidth, setting
  // the black shading ends AutoBlackShading.
  void SetSlider(TSliderId id, int position);
  void SetAutoOutlineWidth();
  void SetAutoBlackShading();

  bool operator==(const TStyleSettings&) const = default;
};

// The settings the document's controls show now.
TStyleSettings CaptureSettings(TStylizeDocument& doc);
// Moves the document's controls to the settings as the user would: opacity, visibility and
// background colour change the stylized picture at once, the effect sliders wait for Apply.
// An automatic outline width is the one Open chooses for the opened picture ("AUTO" in its
// number box).
void ApplySettings(const TStyleSettings& settings, TStylizeDocument& doc);

// The layers the user can hide, by the names the command line and the presets file use.
struct TLayerName {
  TDocLayer Layer;
  std::string_view Name;
};
inline constexpr std::array<TLayerName, 4> kLayerNames{{
    {kLayerOutline, "outline"},
    {kLayerShading, "shading"},
    {kLayerColours, "colours"},
    {kLayerBackground, "background"},
}};

// A colour value 0x00BBGGRR as six hexadecimal digits RRGGBB, and back (a leading '#' is
// allowed); nothing for any other text.
std::string ColourText(TColor colour);
std::optional<TColor> ParseColourText(std::string_view text);

} // namespace ink
