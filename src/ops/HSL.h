#pragma once
// Conversions between 8-bit RGB and hue, saturation, lightness (all three 0..1 doubles).

#include <cstdint>

namespace ink {

struct THSL {
  double h = 0, s = 0, l = 0;
};

// RGB to HSL in double precision. Red is tested first, then green, for the hue sector.
inline THSL RGBToHSL(int red, int green, int blue) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  double mx = r, mn = r;
  if (g > mx) mx = g;
  if (b > mx) mx = b;
  if (g < mn) mn = g;
  if (b < mn) mn = b;
  THSL out;
  out.l = (mx + mn) / 2;
  if (mx == mn) return out;
  const double d = mx - mn;
  out.s = out.l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  if (r == mx)
    h = (g - b) / d;
  else if (g == mx)
    h = 2 + (b - r) / d;
  else
    h = 4 + (r - g) / d;
  h = h / 6;
  if (h < 0) h = h + 1;
  out.h = h;
  return out;
}

} // namespace ink
