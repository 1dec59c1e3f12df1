/*
 * Recomputes every blend operation and the per-layer mixing step by separate arithmetic, so that
 * tests can compare rendered pixels with it. ChannelOracle covers the operations that treat blue,
 * green and red alike and returns -1 for the rest. PixelOracle probes it with (0, 0) to choose
 * between applying it per channel and its own whole-pixel cases. Hue, saturation, colour and
 * luminosity convert both pixels through ToHsl, combine the components and come back through
 * FromHsl and HueChannel. Mix then weights a result against the old destination by an alpha, as a
 * layer's opacity does, and all rounding to bytes goes through RoundEven.
 */
#pragma once
// An oracle for the blend operations and the mixing rule, written from the operation table
// in plain arithmetic (floor divisions and doubles) rather than the shifts and lookup
// tables of the implementation. Shared by the blend and drawing tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "core/Types.h"
#include "layers/RenderOperation.h"

namespace ink::oracle {

// Saturates to the byte range. Add 200 + 100 = 300 gives 255, and Subtractive 100 + 100 - 256 =
// -56 gives 0.
inline int Clamp(int v) { return std::clamp(v, 0, 255); }
// Rounds toward minus infinity, whereas C++ integer division truncates: FloorDiv(-7, 2) is -4
// where -7 / 2 is -3. Every division in ChannelOracle has a guard or branch condition that keeps b
// above zero, e.g. max(s, 1) for Div.
inline int FloorDiv(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }
// std::nearbyint follows the current rounding mode, so the EXPECT flags a test that left another
// mode set. In the default mode, 2.5 gives 2 and 127.5 gives 128.
inline int RoundEven(double v) {
  // The default floating-point environment rounds to nearest with ties to even.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  return static_cast<int>(std::nearbyint(v));
}
// The weights add up to 100, so a grey keeps its level: Grey(v, v, v) = floor(100 v / 100) = v.
// Pure red 255 gives floor(5355 / 100) = 53.
inline int Grey(int r, int g, int b) { return FloorDiv(21 * r + 71 * g + 8 * b, 100); }

// Half a cosine period, rising from 0 at i = 0 through 64 at i = 128 to 128 at i = 255.
inline int Curve(int i) { return RoundEven(64 - 64 * std::cos(i * M_PI / 255)); }

// One channel of the per-channel operations; -1 for the others.
inline int ChannelOracle(int op, int s, int d) {
  // Every case here returns 0..255, so -1 cannot be mistaken for a result.
  switch (op) {
  case iklNormal:
    return s;
  case iklAdd:
    return Clamp(d + s);
  case iklSub:
    return std::abs(d - s);
  case iklDiv:
    return FloorDiv(d, std::max(s, 1));
  case iklMul:
    return FloorDiv(d * s, 256);
  case iklOR:
    return d | s;
  case iklAND:
    return d & s;
  case iklXOR:
    return d ^ s;
  case iklMAX:
    return std::max(d, s);
  case iklMIN:
    return std::min(d, s);
  case iklAverage:
    return FloorDiv(d + s, 2);
  case iklScreen:
    // Truncates rather than rounds: 128 on 128 gives 191.75, so 191.
    return static_cast<int>(std::trunc(255.0 - (255.0 - d) * (255.0 - s) / 255.0));
  case iklNegation:
    return 255 - std::abs(255 - s - d);
  case iklExclusion:
    return ((s + d - FloorDiv(s * d, 128)) % 256 + 256) % 256;
  case iklOverlay:
    return d < 128 ? FloorDiv(s * d, 128) : 255 - FloorDiv((255 - s) * (255 - d), 128);
  case iklHardLight:
    return s < 128 ? FloorDiv(s * d, 128) : 255 - FloorDiv((255 - s) * (255 - d), 128);
  case iklSoftLight: {
    const double x = s / 255.0, y = d / 255.0;
    const double v = x < 0.5 ? y * y * (1 - 2 * x) + 2 * x * y : std::sqrt(y) * (2 * x - 1) + 2 * y * (1 - x);
    return Clamp(static_cast<int>(std::trunc(v * 255)));
  }
  case iklXFader: {
    // m is the multiply result and c a screen-like one, and the destination level weights between
    // them. For s = 100, d = 200: m = 78, c = 255 - floor(8525 / 256) = 222, result 78 + floor(144
    // * 200 / 256) = 190.
    const int m = FloorDiv(d * s, 256);
    const int c = 255 - FloorDiv((255 - d) * (255 - s), 256);
    return m + FloorDiv((c - m) * d, 256);
  }
  case iklColorEdge:
    return s == 255 ? 255 : std::min(255, FloorDiv(d * 256, 255 - s));
  case iklColorBurn:
    return s == 0 ? 0 : std::max(0, 255 - FloorDiv((255 - d) * 256, s));
  case iklInverseColorDodge:
    return d == 255 ? 255 : std::min(255, FloorDiv(s * 256, 255 - d));
  case iklInverseColorBurn:
    return d == 0 ? 0 : std::max(0, 255 - FloorDiv((255 - s) * 256, d));
  case iklSoftDodge:
    // In the first branch s = 255 is possible only with d = 0. In the second, s + d >= 256 forces
    // d >= 1, so dividing by d needs no guard. SoftBurn has the same split with s and d swapped,
    // and there s >= 1 in its second branch.
    if (s + d < 256) return s == 255 ? 255 : std::min(255, FloorDiv(d * 128, 255 - s));
    return std::max(0, 255 - FloorDiv((255 - s) * 128, d));
  case iklSoftBurn:
    if (s + d < 256) return d == 255 ? 255 : std::min(255, FloorDiv(s * 128, 255 - d));
    return std::max(0, 255 - FloorDiv((255 - d) * 128, s));
  case iklReflect:
    return s == 255 ? 255 : std::min(255, FloorDiv(d * d, 255 - s));
  case iklGlow:
    return d == 255 ? 255 : std::min(255, FloorDiv(s * s, 255 - d));
  case iklFreeze:
    return s == 0 ? 0 : std::max(0, 255 - FloorDiv((255 - d) * (255 - d), s));
  case iklEat:
    return d == 0 ? 0 : std::max(0, 255 - FloorDiv((255 - s) * (255 - s), d));
  case iklSubtractive:
    return Clamp(d + s - 256);
  case iklInterpolation:
    return std::min(255, Curve(s) + Curve(d));
  case iklStamp:
    return Clamp(d + 2 * s - 256);
  default:
    return -1;
  }
}

struct HslOracle {
  double h, s, l;
};

inline HslOracle ToHsl(TRGB c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  // Equal channels are grey, so hue and saturation are 0.
  if (mx == mn) return {0, 0, l};
  const double delta = mx - mn;
  const double s = l < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
  // Hue comes out in sextants, from -1 to 5 depending on which channel is largest, and is then
  // scaled to a fraction of a turn. A negative value (red largest, blue above green) wraps by
  // adding 1.
  double h = r == mx ? (g - b) / delta : (g == mx ? (b - r) / delta + 2 : (r - g) / delta + 4);
  h /= 6;
  if (h < 0) h += 1;
  return {h, s, l};
}

inline double HueChannel(double m1, double m2, double h) {
  // Wraps h back into 0..1 after FromHsl's shift by 1/3. The result rises from m1 to m2, holds m2,
  // falls back, then stays at m1.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

inline TRGB FromHsl(HslOracle c) {
  auto byte = [](double v) { return static_cast<uint8_t>(Clamp(RoundEven(v * 255))); };
  // Only the fractional part of h is kept, and s and l are clamped, so out-of-range components
  // never reach HueChannel.
  const double h = c.h - std::floor(c.h), s = std::clamp(c.s, 0.0, 1.0), l = std::clamp(c.l, 0.0, 1.0);
  // Saturation 0 gives a grey from lightness alone: l = 0.5 gives 127.5, rounded to even 128.
  if (s == 0) return TRGB{byte(l), byte(l), byte(l)};
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  return TRGB{byte(HueChannel(m1, m2, h - 1.0 / 3.0)), byte(HueChannel(m1, m2, h)),
              byte(HueChannel(m1, m2, h + 1.0 / 3.0))};
}

// The whole-pixel result of any operation; y is the destination row.
inline TRGB PixelOracle(int op, TRGB s, TRGB d, int y) {
  // Each per-channel case returns 0 for s = d = 0 and every other op returns -1, so the sign of
  // this probe picks the path.
  const int c = ChannelOracle(op, 0, 0);
  if (c >= 0) {
    // TRGB is built in blue, green, red order.
    return TRGB{static_cast<uint8_t>(ChannelOracle(op, s.b, d.b)),
                static_cast<uint8_t>(ChannelOracle(op, s.g, d.g)),
                static_cast<uint8_t>(ChannelOracle(op, s.r, d.r))};
  }
  const HslOracle hs = ToHsl(s), hd = ToHsl(d);
  auto dubois = [](double v) { return static_cast<uint8_t>(Clamp(RoundEven(v))); };
  switch (op) {
  case iklRed:
    return TRGB{d.b, d.g, s.r};
  case iklGreen:
    return TRGB{d.b, s.g, d.r};
  case iklBlue:
    return TRGB{s.b, d.g, d.r};
  case iklHue:
    return FromHsl({hs.h, hd.s, hd.l});
  case iklSaturation:
    return FromHsl({hd.h, hs.s, hd.l});
  case iklColor:
    return FromHsl({hs.h, hs.s, hd.l});
  case iklLuminosity:
    return FromHsl({hs.h, hd.s, hs.l});
  case iklStereoBW: {
    // The destination is the left view and the source the right one. Red carries the left grey,
    // and green and blue carry the right.
    const auto left = static_cast<uint8_t>(Grey(d.r, d.g, d.b)),
               right = static_cast<uint8_t>(Grey(s.r, s.g, s.b));
    return TRGB{right, right, left};
  }
  case iklStereoColor:
    return TRGB{s.b, s.g, d.r};
  case iklStereoColorDubois: {
    const double r =
        0.4561 * d.r + 0.500484 * d.g + 0.176381 * d.b - 0.0434706 * s.r - 0.0879388 * s.g - 0.00155529 * s.b;
    const double g = -0.0400822 * d.r - 0.0378246 * d.g - 0.0157589 * d.b + 0.378476 * s.r + 0.73364 * s.g -
                     0.0184503 * s.b;
    const double b = -0.0152161 * d.r - 0.0205971 * d.g - 0.00546856 * d.b - 0.0721527 * s.r -
                     0.112961 * s.g + 1.2264 * s.b;
    return TRGB{dubois(b), dubois(g), dubois(r)};
  }
  case iklStereoEven:
    return y % 2 == 0 ? s : d;
  case iklStereoOdd:
    return y % 2 == 1 ? s : d;
  // An unknown ordinal leaves the destination as it was, which is what
  // OrdinalOutsideTheTableLeavesDestinationUnchanged expects of the renderer.
  default:
    return d;
  }
}

// The mixing rule: d + floor(a (r - d) / 256).
inline int Mix(int d, int r, int a) { return d + static_cast<int>(std::floor(a * (r - d) / 256.0)); }

// Applied channel by channel, with flooring. When r > d, alpha 255 stops one short of r: d = 0, r
// = 255 gives floor(65025 / 256) = 254. When r < d it rounds away from r: d = 255, r = 0, a = 128
// gives 255 + floor(-127.5) = 127.
inline TRGB Mix(TRGB d, TRGB r, int a) {
  return TRGB{static_cast<uint8_t>(Mix(d.b, r.b, a)), static_cast<uint8_t>(Mix(d.g, r.g, a)),
              static_cast<uint8_t>(Mix(d.r, r.r, a))};
}

} // namespace ink::oracle
