#pragma once
// Device conversions between 8-bit RGB and the CMYK and CIE L*a*b* pixel formats. Neither
// format occurs on the styliser's own paths; these are plain, uncalibrated conversions.

#include <cstdint>

#include "core/Types.h"

namespace ink {

// CMYK bytes are stored as 255 minus the ink amount (c', m', y', k').
// Back to RGB: red = c' k' / 255 (integer division), likewise green and blue.
inline TRGB CMYKToRGB(const uint8_t* p) {
  return TRGB{static_cast<uint8_t>(p[2] * p[3] / 255), static_cast<uint8_t>(p[1] * p[3] / 255),
              static_cast<uint8_t>(p[0] * p[3] / 255)};
}

// The inverse of CMYKToRGB up to rounding: k' is the largest channel and c', m', y' scale
// each channel up to it.
inline void RGBToCMYK(TRGB c, uint8_t* p) {
  const int k = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
  if (k == 0) {
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
    return;
  }
  p[0] = static_cast<uint8_t>((c.r * 255 + k / 2) / k);
  p[1] = static_cast<uint8_t>((c.g * 255 + k / 2) / k);
  p[2] = static_cast<uint8_t>((c.b * 255 + k / 2) / k);
  p[3] = static_cast<uint8_t>(k);
}

// L* scaled to 0..255, a* and b* offset by 128; sRGB with a D65 white point.
void RGBToLab(TRGB c, uint8_t* p);
TRGB LabToRGB(const uint8_t* p);

} // namespace ink
