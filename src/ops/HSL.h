#pragma once
// Conversions between 8-bit RGB and hue, saturation, lightness (all three 0..1 doubles).

#include <cmath>
#include <cstdint>

#include "core/Types.h"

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

// The thirds of a turn used by HSLToRGB, at extended precision. An expression that holds
// one of them is evaluated in long double and only then stored or passed as a double; the
// rest of the conversion is plain double arithmetic. The difference shows in the last bit
// of some channel values and so decides many exact halves when they are rounded to bytes.
inline constexpr long double kOneThirdTurn = 1.0L / 3.0L;
inline constexpr long double kTwoThirdsTurn = 2.0L / 3.0L;

// One channel of HSLToRGB: the value at hue position x (wrapped once into 0..1) of the
// piecewise-linear ramp between m1 and m2. The comparisons run in this order.
inline double HueToChannel(double m1, double m2, double x) {
  if (x < 0)
    x = x + 1;
  else if (x > 1)
    x = x - 1;
  if (6 * x < 1) return m1 + (m2 - m1) * x * 6;
  if (2 * x < 1) return m2;
  if (3 * x < 2) return m1 + (m2 - m1) * (kTwoThirdsTurn - x) * 6; // long double, then double
  return m1;
}

// A channel value 0..1 as a byte: Round(value * 255), halves to even, clamped to 0..255.
inline uint8_t ChannelToByte(double value) {
  const double v = std::nearbyint(value * 255);
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// HSL to RGB. The hue wraps once (below 0 adds a turn, above 1 subtracts one); saturation
// and lightness are clamped to 0..1. Rounding uses the current (default, to nearest even)
// rounding mode.
inline TRGB HSLToRGB(double h, double s, double l) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  l = l < 0 ? 0 : (l > 1 ? 1 : l);
  if (s == 0) {
    const uint8_t v = ChannelToByte(l);
    return TRGB{v, v, v};
  }
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  const double red = HueToChannel(m1, m2, h + kOneThirdTurn);
  const double green = HueToChannel(m1, m2, h);
  const double blue = HueToChannel(m1, m2, h - kOneThirdTurn);
  return TRGB{ChannelToByte(blue), ChannelToByte(green), ChannelToByte(red)};
}

} // namespace ink
