#pragma once
// The effect chains of Apply, shared by the full-size document and the live preview.
//
// Each chain runs on the current layer of a view, which holds a copy of the photo layer.
// Widths and radii are measured in pixels of the picture they run on, so a chain that runs on
// a smaller proxy of the picture takes a scale (proxy width / picture width): blur radii are
// multiplied by it and the outline window is multiplied and rounded. At scale 1 the chains
// are exactly Apply's.

#include <array>

#include "ops/ImageProc.h"
#include "styler/Settings.h"

namespace ink {

// The settings Apply reads, taken at one moment, so that work on another thread never reads
// the controls while they move.
struct TApplySettings {
  std::array<int, kSliderCount> Sliders{}; // positions, indexed by TSliderId
  bool WhiteBalance = false;
  TColor BackgroundColour = kStartBackgroundColour;
  std::array<bool, kLayerOutline + 1> Visible{true, true, true, true, true}; // by TDocLayer

  int operator[](TSliderId id) const { return Sliders[static_cast<size_t>(id)]; }
  int& operator[](TSliderId id) { return Sliders[static_cast<size_t>(id)]; }
};

// The start values of every setting.
TApplySettings StartSettings();

// A blur radius of the full-size picture at a scale.
double ScaledRadius(int radius, double scale);
// An outline window of the full-size picture at a scale: rounded, at least the smallest
// window the slider offers.
int ScaledWindow(int window, double scale);

// Layer 2: blur, colour reduction, a little more saturation.
void RunColourChain(TImageProc& proc, const TApplySettings& s, double scale);
// Layer 3: optional blur and colour reduction, then the black-and-white threshold.
void RunShadingChain(TImageProc& proc, const TApplySettings& s, double scale);
// Layer 4: optional stylize, local threshold, noise removal, optional clean-up.
void RunOutlineChain(TImageProc& proc, const TApplySettings& s, double scale);

} // namespace ink
