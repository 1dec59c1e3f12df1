/*
 * Builds Apply's start settings from the slider declarations and runs the three effect chains on a
 * processor's current layer, scaling each blur radius and the outline window by the proxy scale.
 */
#include "styler/ApplySteps.h"

#include <algorithm>
#include <cmath>

namespace ink {

TApplySettings StartSettings() {
  TApplySettings s;
  for (const TSliderDecl& d : kSliderDecls) s[d.id] = d.start;
  return s;
}

double ScaledRadius(int radius, double scale) { return radius * scale; }

// Example: window 15 at scale 0.25 gives lround(3.75) = 4, which is raised to the slider's
// smallest window when that is larger.
int ScaledWindow(int window, double scale) {
  const int smallest = SliderDecl(TSliderId::OutlineTrackBar).min;
  return std::max(smallest, static_cast<int>(std::lround(window * scale)));
}

void RunColourChain(TImageProc& proc, const TApplySettings& s, double scale) {
  proc.Blur(ScaledRadius(s[TSliderId::ToonBlur], scale));
  proc.ConvertTo(s[TSliderId::ToonColours], ikOrdered);
  proc.HSLvar(0, 10, 0);
}

void RunShadingChain(TImageProc& proc, const TApplySettings& s, double scale) {
  // A radius of zero skips both the blur and the colour reduction.
  if (s[TSliderId::ShadingBlur] > 0) {
    proc.Blur(ScaledRadius(s[TSliderId::ShadingBlur], scale));
    proc.ConvertTo(s[TSliderId::ToonColours], ikOrdered);
  }
  // The threshold is a grey level, not a width, so it is not scaled.
  proc.ConvertToBWThreshold(s[TSliderId::ShadingAmount]);
  proc.ConvertTo24Bit();
}

void RunOutlineChain(TImageProc& proc, const TApplySettings& s, double scale) {
  if (s[TSliderId::OutlineStylize] > 0) {
    proc.Blur(ScaledRadius(s[TSliderId::OutlineStylize], scale));
    proc.ConvertTo(s[TSliderId::ToonColours], ikOrdered);
  }
  proc.ConvertToBWLocalThreshold(ScaledWindow(s[TSliderId::OutlineTrackBar], scale), iktMean, 4);
  proc.RemoveNoise(10, false);
  proc.ConvertTo24Bit();
  const int simplify = s[TSliderId::OutlineBlur];
  if (simplify > 0) {
    proc.Blur(ScaledRadius(simplify, scale));
    proc.Sharpen(simplify, 2);
    proc.ConvertToBWThreshold(128);
    proc.ConvertTo24Bit();
  }
}

} // namespace ink
