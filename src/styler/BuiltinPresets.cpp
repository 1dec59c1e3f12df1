// The presets that come with the program, tuned by eye on the sample photos (a portrait, a
// cat, a cup of coffee on dark wood, a rocket at night).

#include "styler/Presets.h"

namespace ink {

namespace {

struct TPresetValues {
  const char* name;
  int shading, smoothBlack, colours, toonSmooth, lineSimplify, lineStylize;
  bool whiteBalance;
  int outlineOpacity, shadingOpacity, coloursOpacity;
  bool showShading, showBackground;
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
  s.Visible[kLayerShading] = v.showShading;
  s.Visible[kLayerBackground] = v.showBackground;
  return p;
}

} // namespace

const std::vector<TStylePreset>& BuiltinPresets() {
  static const std::vector<TStylePreset> presets = [] {
    // name, shading, smooth black, colours, toon smooth, line simplify, line stylize, white
    // balance, opacities (outline, shading, colours), shading shown, background shown
    const TPresetValues values[] = {
        {"Light for dark photos", 48, 2, 6, 2, 1, 0, true, 255, 160, 255, true, true},
        {"Bold comic", 100, 2, 6, 3, 2, 2, false, 255, 255, 255, true, true},
        {"Soft pastel", 60, 3, 8, 4, 2, 0, false, 160, 90, 255, true, true},
        {"Ink sketch", 80, 1, 5, 2, 1, 0, false, 255, 200, 0, true, true},
    };
    std::vector<TStylePreset> list;
    for (const TPresetValues& v : values) list.push_back(MakePreset(v));
    return list;
  }();
  return presets;
}

} // namespace ink
