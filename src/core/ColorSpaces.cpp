/*
 * Converts 8-bit colour to byte-coded L*a*b* by undoing the sRGB transfer curve, mixing into XYZ
 * relative to the white point and applying the Lab function; LabToRGB runs the same steps
 * backwards and clamps linear values to 0..1 before re-encoding.
 */
#include "core/ColorSpaces.h"

#include <algorithm>
#include <cmath>

namespace ink {

namespace {
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double FromLinear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
// Below the threshold the cube root gives way to a straight line meeting it there, so near-black
// values keep a finite slope; LabFInv undoes both pieces.
double LabF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; }
double LabFInv(double t) { return t * t * t > 216.0 / 24389.0 ? t * t * t : (116 * t - 16) * 27.0 / 24389.0; }
// Rounds to nearest, then clamps, so out-of-range a* or b* saturate: a* = -150 gives -22, stored
// as 0.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
} // namespace

void RGBToLab(TRGB c, uint8_t* p) {
  const double r = ToLinear(c.r / 255.0), g = ToLinear(c.g / 255.0), b = ToLinear(c.b / 255.0);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kXn;
  const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kYn;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kZn;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  // L* in 0..100 is stretched to bytes: white gives fy = 1, L* = 100, byte 255.
  p[0] = ToByte((116 * fy - 16) * 255 / 100);
  p[1] = ToByte(500 * (fx - fy) + 128);
  p[2] = ToByte(200 * (fy - fz) + 128);
}

TRGB LabToRGB(const uint8_t* p) {
  const double l = p[0] * 100.0 / 255, a = p[1] - 128.0, bb = p[2] - 128.0;
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
  const double x = LabFInv(fx) * kXn, y = LabFInv(fy) * kYn, z = LabFInv(fz) * kZn;
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  auto ch = [](double v) { return ToByte(FromLinear(std::clamp(v, 0.0, 1.0)) * 255); };
  // TRGB takes its components blue first.
  return TRGB{ch(b), ch(g), ch(r)};
}

} // namespace ink
