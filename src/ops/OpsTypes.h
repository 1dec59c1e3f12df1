#pragma once
// Enumerations of the processing operations.

#include <cstdint>

namespace ink {

// Modes of the local threshold.
enum TIKThreshMode : uint8_t { iktMean, iktMedian, iktMeanMinMax };

// Interpolation of rotations by angles other than multiples of 90 degrees.
enum TIKAntialiasMode : uint8_t { ikrFast, ikrBilinear, ikrBicubic };

enum TFlipDir : uint8_t { fdHorizontal, fdVertical };

enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
};

} // namespace ink
