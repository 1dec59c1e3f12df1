#pragma once
// The effect and layer settings, each declared once with its range and start value. The
// window's sliders, the command-line flags and the tests all read these declarations.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/Types.h"

namespace ink {

enum class TSliderId : uint8_t {
  // Effect settings ("Step 1 : Select Effect Settings")
  OutlineTrackBar,
  OutlineBlur,
  OutlineStylize,
  ShadingAmount,
  ShadingBlur,
  ToonColours,
  ToonBlur,
  // Layer opacities ("Visible Layers / Opacity")
  OutlineOpacity,
  ShadingOpacity,
  ToonColoursOpacity,
  BackgroundOpacity,
};
inline constexpr int kSliderCount = 11;

struct TSliderDecl {
  TSliderId id;
  std::string_view name;      // control name
  std::string_view label;     // text beside the slider; empty for the opacity sliders
  int min;
  int max;
  int start;
  std::string_view numberBox; // its number box, empty when it has none
  std::string_view cliFlag;   // the command-line option that sets it
  std::string_view help;      // what it does, for --help
};

inline constexpr std::array<TSliderDecl, kSliderCount> kSliderDecls{{
    {TSliderId::OutlineTrackBar, "OutlineTrackBar", "Outline Width", 2, 100, 2, "OutlineNumber", "--outline-width",
     "window of the outline's local threshold; auto picks it from the image size"},
    {TSliderId::OutlineBlur, "OutlineBlur", "Line Simplify", 0, 5, 0, "OutlineBlurNumber", "--line-simplify",
     "blur and sharpen of the outline clean-up; 0 = none"},
    {TSliderId::OutlineStylize, "OutlineStylize", "Line Stylize", 0, 10, 0, "OutlineStylizeNumber", "--line-stylize",
     "blur before the outline's colour reduction; 0 = outline from the unblurred image"},
    {TSliderId::ShadingAmount, "ShadingAmount", "Black Shading", 0, 255, 128, "ShadingNumber", "--black-shading",
     "threshold of the shading layer; auto reads it from the picture's grey histogram"},
    {TSliderId::ShadingBlur, "ShadingBlur", "Smooth Black", 0, 10, 0, "ShadingBlurNumber", "--smooth-black",
     "blur before the shading's colour reduction; 0 = shading from the unblurred image"},
    {TSliderId::ToonColours, "ToonColours", "Toon Colours", 3, 32, 5, "ToonColoursNumber", "--toon-colours",
     "number of flat colours"},
    {TSliderId::ToonBlur, "ToonBlur", "Toon Smooth", 0, 10, 2, "ToonBlurNumber", "--toon-smooth",
     "blur radius of the colour layer"},
    {TSliderId::OutlineOpacity, "OutlineOpacity", "", 0, 255, 255, "", "--outline-opacity", "opacity of the outline layer"},
    {TSliderId::ShadingOpacity, "ShadingOpacity", "", 0, 255, 255, "", "--shading-opacity", "opacity of the shading layer"},
    {TSliderId::ToonColoursOpacity, "ToonColoursOpacity", "", 0, 255, 255, "", "--colours-opacity",
     "opacity of the colour layer"},
    {TSliderId::BackgroundOpacity, "BackgroundOpacity", "", 0, 255, 255, "", "--background-opacity",
     "opacity of the background layer"},
}};

constexpr const TSliderDecl& SliderDecl(TSliderId id) { return kSliderDecls[static_cast<size_t>(id)]; }

// The outline width chosen from the image size when the user has not set it: the longer
// side div 55, clamped to the slider's range.
constexpr int AutoOutlineWidth(int width, int height) {
  const int v = (width > height ? width : height) / 55;
  const TSliderDecl& s = SliderDecl(TSliderId::OutlineTrackBar);
  return v < s.min ? s.min : (v > s.max ? s.max : v);
}

// Fixed indices of the five layers of the stylized document.
enum TDocLayer : int { kLayerPhoto = 0, kLayerBackground = 1, kLayerColours = 2, kLayerShading = 3, kLayerOutline = 4, kLayerMaskTemp = 5 };

inline constexpr TColor kMainViewBackground = 8421504; // grey 0x808080
inline constexpr TColor kStartBackgroundColour = clWhite;

// Stage texts of Apply, in the order they appear.
inline constexpr std::string_view kStageConversion = "Conversion in progress, please wait ...";
inline constexpr std::string_view kStageBackground = "Adding background, please wait ...";
inline constexpr std::string_view kStageColour = "Converting colour, please wait ...";
inline constexpr std::string_view kStageShading = "Converting shading, please wait ...";
inline constexpr std::string_view kStageOutline = "Converting outline, please wait ...";

} // namespace ink
