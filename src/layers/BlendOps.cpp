// The 43 blend operations and the mixing rule of layer drawing.
//
// Each operation is written once as a scalar function of one channel (or one pixel) and
// turned into row functions by a template:
// - ChannelRow / ChannelMixRow: plain integer arithmetic the compiler vectorises (min, max,
//   shifts, ...), the second with the mixing step folded in;
// - TableRow / TableMixRow: operations with divisions or floating point read a 256 x 256
//   table of all (s, d) pairs, built from the scalar function on first use and never
//   changed after;
// - whole-pixel rows for the operations that look at all three channels (single channels,
//   HSL, stereo); these are mixed in a second pass.

#include "layers/BlendOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/Types.h"
#include "layers/MixRows.h"

namespace ink {

double RoundHalfEven(double v) {
  const double f = std::floor(v);
  const double diff = v - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

const std::array<uint8_t, 256>& InterpolationCurve() {
  static const std::array<uint8_t, 256> curve = [] {
    std::array<uint8_t, 256> k{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i)
      k[static_cast<size_t>(i)] = static_cast<uint8_t>(RoundHalfEven(64 - 64 * std::cos(i * pi / 255)));
    return k;
  }();
  return curve;
}

void MixRow(uint8_t* d, const uint8_t* r, const uint8_t* a, size_t bytes) { MixBytes(d, r, a, bytes); }

namespace {

// --- per-channel operations: s = source, d = destination, both 0..255

int OpAdd(int s, int d) { return std::min(d + s, 255); }
int OpSub(int s, int d) { return d > s ? d - s : s - d; }
int OpDiv(int s, int d) { return d / std::max(s, 1); }
int OpMul(int s, int d) { return (d * s) >> 8; }
int OpOr(int s, int d) { return d | s; }
int OpAnd(int s, int d) { return d & s; }
int OpXor(int s, int d) { return d ^ s; }
int OpMax(int s, int d) { return std::max(d, s); }
int OpMin(int s, int d) { return std::min(d, s); }
int OpAverage(int s, int d) { return (d + s) >> 1; }
// Defined in floating point; the quotient is never within rounding error of a whole number
// unless it is one, so truncation is exact.
int OpScreen(int s, int d) { return static_cast<int>(255 - (255 - d) * (255.0 - s) / 255); }
int OpNegation(int s, int d) {
  const int t = 255 - s - d;
  return 255 - (t < 0 ? -t : t);
}
int OpExclusion(int s, int d) { return (s + d - ((s * d) >> 7)) & 255; }
int OpOverlay(int s, int d) { return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7); }
int OpHardLight(int s, int d) { return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7); }
int OpSoftLight(int s, int d) {
  const double x = s / 255.0, y = d / 255.0;
  const double v = x < 0.5 ? y * y * (1 - 2 * x) + 2 * x * y : std::sqrt(y) * (2 * x - 1) + 2 * y * (1 - x);
  return ClampByte(static_cast<int>(v * 255));
}
int OpXFader(int s, int d) {
  const int m = (d * s) >> 8;
  const int c = 255 - (((255 - d) * (255 - s)) >> 8);
  return m + (((c - m) * d) >> 8);
}
int OpColorEdge(int s, int d) { return s == 255 ? 255 : std::min(255, (d << 8) / (255 - s)); }
int OpColorBurn(int s, int d) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) << 8) / s); }
int OpInverseColorDodge(int s, int d) { return d == 255 ? 255 : std::min(255, (s << 8) / (255 - d)); }
int OpInverseColorBurn(int s, int d) { return d == 0 ? 0 : std::max(0, 255 - ((255 - s) << 8) / d); }
// In the second branch s + d >= 256, so the divisor is at least 1.
int OpSoftDodge(int s, int d) {
  if (s + d < 256) return s == 255 ? 255 : std::min(255, (d << 7) / (255 - s));
  return std::max(0, 255 - ((255 - s) << 7) / d);
}
int OpSoftBurn(int s, int d) {
  if (s + d < 256) return d == 255 ? 255 : std::min(255, (s << 7) / (255 - d));
  return std::max(0, 255 - ((255 - d) << 7) / s);
}
int OpReflect(int s, int d) { return s == 255 ? 255 : std::min(255, d * d / (255 - s)); }
int OpGlow(int s, int d) { return d == 255 ? 255 : std::min(255, s * s / (255 - d)); }
int OpFreeze(int s, int d) { return s == 0 ? 0 : std::max(0, 255 - (255 - d) * (255 - d) / s); }
int OpEat(int s, int d) { return d == 0 ? 0 : std::max(0, 255 - (255 - s) * (255 - s) / d); }
int OpSubtractive(int s, int d) { return std::clamp(d + s - 256, 0, 255); }
int OpInterpolation(int s, int d) {
  const auto& k = InterpolationCurve();
  return std::min(255, k[static_cast<size_t>(s)] + k[static_cast<size_t>(d)]);
}
int OpStamp(int s, int d) { return std::clamp(d + 2 * s - 256, 0, 255); }

template <int (*F)(int, int)>
INK_ROW_KERNEL void ChannelRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  const size_t bytes = static_cast<size_t>(n) * 3;
  // out may be d itself: element i reads and writes only position i.
INK_IVDEP
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(F(s[i], d[i]));
}

// Mixing folded into the blend loop, so the row is read and written once.
template <int (*F)(int, int)>
INK_ROW_KERNEL void ChannelMixRow(const uint8_t* s, uint8_t* d, const uint8_t* a, int n) {
  const size_t bytes = static_cast<size_t>(n) * 3;
INK_IVDEP
  for (size_t i = 0; i < bytes; ++i) {
    const uint16_t w = a[i];
    const uint16_t r = static_cast<uint8_t>(F(s[i], d[i]));
    d[i] =
        static_cast<uint8_t>((static_cast<uint16_t>((256 - w) * d[i]) + static_cast<uint16_t>(w * r)) >> 8);
  }
}

// All 65536 results of F, indexed by s * 256 + d; built once, read-only afterwards.
template <int (*F)(int, int)> const uint8_t* PairTable() {
  static const std::unique_ptr<uint8_t[]> table = [] {
    auto t = std::make_unique<uint8_t[]>(65536);
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) t[static_cast<size_t>(s * 256 + d)] = static_cast<uint8_t>(F(s, d));
    return t;
  }();
  return table.get();
}

// Minimum and maximum, the blends of the shading and outline layers, go through the
// vectorised mixing kernels.
void MinMixRow(const uint8_t* s, uint8_t* d, const uint8_t* a, int n) { MinMixBytes(s, d, a, static_cast<size_t>(n) * 3); }
void MaxMixRow(const uint8_t* s, uint8_t* d, const uint8_t* a, int n) { MaxMixBytes(s, d, a, static_cast<size_t>(n) * 3); }

template <int (*F)(int, int)> void TableRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  const uint8_t* t = PairTable<F>();
  const size_t bytes = static_cast<size_t>(n) * 3;
  for (size_t i = 0; i < bytes; ++i) out[i] = t[(static_cast<size_t>(s[i]) << 8) | d[i]];
}

template <int (*F)(int, int)> void TableMixRow(const uint8_t* s, uint8_t* d, const uint8_t* a, int n) {
  const uint8_t* t = PairTable<F>();
  const size_t bytes = static_cast<size_t>(n) * 3;
  for (size_t i = 0; i < bytes; ++i) {
    const uint16_t w = a[i];
    const uint16_t r = t[(static_cast<size_t>(s[i]) << 8) | d[i]];
    d[i] =
        static_cast<uint8_t>((static_cast<uint16_t>((256 - w) * d[i]) + static_cast<uint16_t>(w * r)) >> 8);
  }
}

void NormalMixRow(const uint8_t* s, uint8_t* d, const uint8_t* a, int n) {
  MixRow(d, s, a, static_cast<size_t>(n) * 3);
}

void NormalRow(const uint8_t* s, const uint8_t*, uint8_t* out, int n, int) {
  std::memcpy(out, s, static_cast<size_t>(n) * 3);
}

// --- whole-pixel operations. Pixels are blue, green, red; every value of a pixel is read
// before any is written, so out may be d.

// Takes channel c (0 blue, 1 green, 2 red) from s and the others from d.
template <int C> void ChannelFromSourceRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* sp = s + 3 * i;
    const uint8_t* dp = d + 3 * i;
    uint8_t* o = out + 3 * i;
    uint8_t v[3] = {dp[0], dp[1], dp[2]};
    v[C] = sp[C];
    o[0] = v[0];
    o[1] = v[1];
    o[2] = v[2];
  }
}

// Hue, saturation and lightness, all 0..1.
struct Hsl {
  double h = 0, s = 0, l = 0;
};

Hsl PixelToHsl(const uint8_t* p) {
  const double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl out;
  out.l = (mx + mn) / 2;
  if (mx == mn) return out;
  const double delta = mx - mn;
  out.s = out.l < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
  double h;
  if (r == mx)
    h = (g - b) / delta;
  else if (g == mx)
    h = (b - r) / delta + 2;
  else
    h = (r - g) / delta + 4;
  h /= 6;
  if (h < 0) h += 1;
  out.h = h;
  return out;
}

double HueToChannel(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * h * 6;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

uint8_t UnitToByte(double v) {
  const double r = RoundHalfEven(v * 255);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

void HslToPixel(Hsl c, uint8_t* p) {
  double h = c.h - std::floor(c.h);
  if (!std::isfinite(h)) h = 0;
  const double s = std::clamp(c.s, 0.0, 1.0), l = std::clamp(c.l, 0.0, 1.0);
  if (s == 0) {
    p[0] = p[1] = p[2] = UnitToByte(l);
    return;
  }
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  p[2] = UnitToByte(HueToChannel(m1, m2, h + 1.0 / 3.0));
  p[1] = UnitToByte(HueToChannel(m1, m2, h));
  p[0] = UnitToByte(HueToChannel(m1, m2, h - 1.0 / 3.0));
}

Hsl HueOf(const Hsl& s, const Hsl& d) { return {s.h, d.s, d.l}; }
Hsl SaturationOf(const Hsl& s, const Hsl& d) { return {d.h, s.s, d.l}; }
Hsl ColorOf(const Hsl& s, const Hsl& d) { return {s.h, s.s, d.l}; }
Hsl LuminosityOf(const Hsl& s, const Hsl& d) { return {s.h, d.s, s.l}; }

template <Hsl (*Combine)(const Hsl&, const Hsl&)>
void HslRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  for (int i = 0; i < n; ++i) {
    const Hsl hs = PixelToHsl(s + 3 * i);
    const Hsl hd = PixelToHsl(d + 3 * i);
    HslToPixel(Combine(hs, hd), out + 3 * i);
  }
}

// Red-cyan anaglyphs: d is the left view, s the right view.
void StereoBWRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* sp = s + 3 * i;
    const uint8_t* dp = d + 3 * i;
    const uint8_t left = GreyLevel(dp[2], dp[1], dp[0]);
    const uint8_t right = GreyLevel(sp[2], sp[1], sp[0]);
    uint8_t* o = out + 3 * i;
    o[0] = right;
    o[1] = right;
    o[2] = left;
  }
}

void StereoColorRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  for (int i = 0; i < n; ++i) {
    const uint8_t red = d[3 * i + 2];
    out[3 * i] = s[3 * i];
    out[3 * i + 1] = s[3 * i + 1];
    out[3 * i + 2] = red;
  }
}

uint8_t RoundClamp(double v) {
  const double r = RoundHalfEven(v);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The least-squares red-cyan matrices of Eric Dubois.
void StereoColorDuboisRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int) {
  for (int i = 0; i < n; ++i) {
    const double dB = d[3 * i], dG = d[3 * i + 1], dR = d[3 * i + 2];
    const double sB = s[3 * i], sG = s[3 * i + 1], sR = s[3 * i + 2];
    const double r =
        0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB;
    const double g =
        -0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB;
    const double b =
        -0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB;
    out[3 * i] = RoundClamp(b);
    out[3 * i + 1] = RoundClamp(g);
    out[3 * i + 2] = RoundClamp(r);
  }
}

// Line-interleaved stereo: rows of one parity show the source, the others the destination.
template <int SourceParity>
void StereoLinesRow(const uint8_t* s, const uint8_t* d, uint8_t* out, int n, int y) {
  const uint8_t* from = (y & 1) == SourceParity ? s : d;
  if (from != out) std::memcpy(out, from, static_cast<size_t>(n) * 3);
}

} // namespace

const std::array<TBlendOpInfo, kRenderOperationCount> kBlendOps = {{
    {iklNormal, "Normal", NormalRow, NormalMixRow},
    {iklAdd, "Add", ChannelRow<OpAdd>, ChannelMixRow<OpAdd>},
    {iklSub, "Sub", ChannelRow<OpSub>, ChannelMixRow<OpSub>},
    {iklDiv, "Div", TableRow<OpDiv>, TableMixRow<OpDiv>},
    {iklMul, "Mul", ChannelRow<OpMul>, ChannelMixRow<OpMul>},
    {iklOR, "OR", ChannelRow<OpOr>, ChannelMixRow<OpOr>},
    {iklAND, "AND", ChannelRow<OpAnd>, ChannelMixRow<OpAnd>},
    {iklXOR, "XOR", ChannelRow<OpXor>, ChannelMixRow<OpXor>},
    {iklMAX, "MAX", ChannelRow<OpMax>, MaxMixRow},
    {iklMIN, "MIN", ChannelRow<OpMin>, MinMixRow},
    {iklAverage, "Average", ChannelRow<OpAverage>, ChannelMixRow<OpAverage>},
    {iklScreen, "Screen", TableRow<OpScreen>, TableMixRow<OpScreen>},
    {iklNegation, "Negation", ChannelRow<OpNegation>, ChannelMixRow<OpNegation>},
    {iklExclusion, "Exclusion", ChannelRow<OpExclusion>, ChannelMixRow<OpExclusion>},
    {iklOverlay, "Overlay", ChannelRow<OpOverlay>, ChannelMixRow<OpOverlay>},
    {iklHardLight, "HardLight", ChannelRow<OpHardLight>, ChannelMixRow<OpHardLight>},
    {iklSoftLight, "SoftLight", TableRow<OpSoftLight>, TableMixRow<OpSoftLight>},
    {iklXFader, "XFader", ChannelRow<OpXFader>, ChannelMixRow<OpXFader>},
    {iklColorEdge, "ColorEdge", TableRow<OpColorEdge>, TableMixRow<OpColorEdge>},
    {iklColorBurn, "ColorBurn", TableRow<OpColorBurn>, TableMixRow<OpColorBurn>},
    {iklInverseColorDodge, "InverseColorDodge", TableRow<OpInverseColorDodge>,
     TableMixRow<OpInverseColorDodge>},
    {iklInverseColorBurn, "InverseColorBurn", TableRow<OpInverseColorBurn>, TableMixRow<OpInverseColorBurn>},
    {iklSoftDodge, "SoftDodge", TableRow<OpSoftDodge>, TableMixRow<OpSoftDodge>},
    {iklSoftBurn, "SoftBurn", TableRow<OpSoftBurn>, TableMixRow<OpSoftBurn>},
    {iklReflect, "Reflect", TableRow<OpReflect>, TableMixRow<OpReflect>},
    {iklGlow, "Glow", TableRow<OpGlow>, TableMixRow<OpGlow>},
    {iklFreeze, "Freeze", TableRow<OpFreeze>, TableMixRow<OpFreeze>},
    {iklEat, "Eat", TableRow<OpEat>, TableMixRow<OpEat>},
    {iklSubtractive, "Subtractive", ChannelRow<OpSubtractive>, ChannelMixRow<OpSubtractive>},
    {iklInterpolation, "Interpolation", TableRow<OpInterpolation>, TableMixRow<OpInterpolation>},
    {iklStamp, "Stamp", ChannelRow<OpStamp>, ChannelMixRow<OpStamp>},
    {iklRed, "Red", ChannelFromSourceRow<2>, nullptr},
    {iklGreen, "Green", ChannelFromSourceRow<1>, nullptr},
    {iklBlue, "Blue", ChannelFromSourceRow<0>, nullptr},
    {iklHue, "Hue", HslRow<HueOf>, nullptr},
    {iklSaturation, "Saturation", HslRow<SaturationOf>, nullptr},
    {iklColor, "Color", HslRow<ColorOf>, nullptr},
    {iklLuminosity, "Luminosity", HslRow<LuminosityOf>, nullptr},
    {iklStereoBW, "StereoBW", StereoBWRow, nullptr},
    {iklStereoColor, "StereoColor", StereoColorRow, nullptr},
    {iklStereoColorDubois, "StereoColorDubois", StereoColorDuboisRow, nullptr},
    {iklStereoEven, "StereoEven", StereoLinesRow<0>, nullptr},
    {iklStereoOdd, "StereoOdd", StereoLinesRow<1>, nullptr},
}};

TBlendRowFn BlendRowFunction(TIKRenderOperation op) {
  const size_t i = static_cast<size_t>(op);
  return i < kBlendOps.size() ? kBlendOps[i].Row : nullptr;
}

TBlendMixRowFn BlendMixRowFunction(TIKRenderOperation op) {
  const size_t i = static_cast<size_t>(op);
  return i < kBlendOps.size() ? kBlendOps[i].MixedRow : nullptr;
}

} // namespace ink
