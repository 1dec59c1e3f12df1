// The presets that come with the program, tuned by eye on the sample photos (a portrait, a
// cat, a cup of coffee on dark wood, a rocket at night). With the start values a dark photo
// comes out mostly black, since everything under the shading threshold 128 turns black:
// "Light for dark photos" lowers the threshold, balances the colours and fades the shading.
// "Bold comic" is for well-lit photos, "Soft pastel" keeps lines and shading faint, and
// "Ink sketch" makes the colour layer transparent, leaving black on the white background.

#include "styler/Presets.h"

namespace ink {

namespace {

struct TPresetValues {
  const char* name;
  int shading, smoothBlack, colours, toonSmooth, lineSimplify, lineStylize;
  bool whiteBalance;
  int outlineOpacity, shadingOpacity, coloursOpacity;
};

TStylePreset MakePreset(const TPresetValues& v) {
  TStylePreset p;
  p.Name = v.name;
  p.BuiltIn = true;
  TStyleSettings& s = p.Settings;
  s.SetSlider(TSliderId::ShadingAmount, v.shading);
  s.SetSlider(TSliderId::ShadingBlur, v.smoothBlack);
  s.SetSlider(TSliderId::ToonColours, v.colours);
  s.SetSlider(TSliderId::ToonBlur, v.toonSmooth);
  s.SetSlider(TSliderId::OutlineBlur, v.lineSimplify);
  s.SetSlider(TSliderId::OutlineStylize, v.lineStylize);
  s.WhiteBalance = v.whiteBalance;
  s.SetSlider(TSliderId::OutlineOpacity, v.outlineOpacity);
  s.SetSlider(TSliderId::ShadingOpacity, v.shadingOpacity);
  s.SetSlider(TSliderId::ToonColoursOpacity, v.coloursOpacity);
  return p;
}

} // namespace

const std::vector<TStylePreset>& BuiltinPresets() {
  static const std::vector<TStylePreset> presets = [] {
    // name, shading, smooth black, colours, toon smooth, line simplify, line stylize, white
    // balance, opacities (outline, shading, colours)
    const TPresetValues values[] = {
        {"Light for dark photos", 48, 2, 6, 2, 1, 0, true, 255, 160, 255},
        {"Bold comic", 64, 3, 6, 3, 2, 0, false, 255, 255, 255},
        {"Soft pastel", 40, 3, 10, 5, 2, 0, true, 110, 70, 255},
        {"Ink sketch", 56, 2, 5, 2, 1, 0, false, 255, 255, 0},
    };
    std::vector<TStylePreset> list;
    for (const TPresetValues& v : values) list.push_back(MakePreset(v));
    return list;
  }();
  return presets;
}

} // namespace ink
