// Rotate: exact quarter and half turns, and turns by any other angle (nearest pixel or
// interpolated).

#include "ops/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "core/Parallel.h"
#include "core/ProcessingFrame.h"
#include "ops/Flip.h"
#include "ops/ImageProc.h"
#include "ops/ImageReplace.h"
#include "ops/ResampleFilters.h"
#include "ops/ResidentRows.h"

namespace ink {

namespace {

enum class TTurn { None, QuarterCcw, Half, QuarterCw, Free };

// Whole multiples of 90 degrees are recognised on the exact angle: the remainder of the
// whole part modulo 360 keeps the angle's sign (-90 and 270 are the same turn).
TTurn ClassifyAngle(double angle) {
  if (angle != std::trunc(angle)) return TTurn::Free;
  const double q = std::fmod(angle, 360.0); // exact for whole numbers
  if (q == 0) return TTurn::None;
  if (q == 90 || q == -270) return TTurn::QuarterCcw;
  if (q == 180 || q == -180) return TTurn::Half;
  if (q == 270 || q == -90) return TTurn::QuarterCw;
  return TTurn::Free;
}

// Bytes per pixel of the byte formats; 0 for ik1g and formats without pixels.
int BytesPerPixel(TIKPixelFormat f) { return f == ik1g ? 0 : BitCountOf(f) / 8; }

// ---------------------------------------------------------------------------------------
// Quarter turns

// New row y of a quarter turn is old column Column(y); its pixel x is taken from old row
// SourceRow(x). w and h are the old image's size.
struct TQuarterMap {
  bool ccw;
  int w, h;
  int Column(int y) const { return ccw ? w - 1 - y : y; }
  int SourceRow(int x) const { return ccw ? x : h - 1 - x; }
};

constexpr int kTile = 64;

// New rows y0..y1-1 of a byte format, in square tiles so that the old rows read and the
// new rows written stay in the cache together.
//
// Three-byte pixels move as four-byte words where that stays inside the rows: the extra
// byte read belongs to the old row, the extra byte written is the next new pixel's, which
// is written afterwards (tiles of one row run left to right on one thread).
template <int Bpp>
void TurnBandBytes(const TResidentRows& in, const TQuarterMap& m, TIKBitmap& dst, int y0, int y1) {
  const int dw = m.h;
  const size_t srcRowLen = static_cast<size_t>(in.Bitmap().RowLen());
  const uint8_t* rows[kTile];
  for (int ty = y0; ty < y1; ty += kTile) {
    const int tyEnd = std::min(ty + kTile, y1);
    for (int tx = 0; tx < dw; tx += kTile) {
      const int n = std::min(kTile, dw - tx);
      for (int j = 0; j < n; ++j) rows[j] = in.Row(m.SourceRow(tx + j));
      for (int y = ty; y < tyEnd; ++y) {
        uint8_t* d = dst.Scanline(y) + static_cast<size_t>(tx) * Bpp;
        const size_t sc = static_cast<size_t>(m.Column(y)) * Bpp;
        if constexpr (Bpp == 3) {
          const bool wideRead = sc + 4 <= srcRowLen;
          const int wideWrites = tx + n < dw ? n : n - 1;
          if (wideRead) {
            int j = 0;
            for (; j < wideWrites; ++j) {
              uint32_t v;
              std::memcpy(&v, rows[j] + sc, 4);
              std::memcpy(d + 3 * j, &v, 4);
            }
            for (; j < n; ++j) std::memcpy(d + 3 * j, rows[j] + sc, 3);
            continue;
          }
        }
        for (int j = 0; j < n; ++j) std::memcpy(d + static_cast<size_t>(j) * Bpp, rows[j] + sc, Bpp);
      }
    }
  }
}

template <int Bpp>
void TurnRowBytes(const TResidentRows& in, const TQuarterMap& m, uint8_t* d, int y) {
  const size_t sc = static_cast<size_t>(m.Column(y)) * Bpp;
  for (int x = 0; x < m.h; ++x, d += Bpp) std::memcpy(d, in.Row(m.SourceRow(x)) + sc, Bpp);
}

// New row y of an ik1g image: the bits of old column Column(y), gathered eight at a time.
void TurnRowBits(const TResidentRows& in, const TQuarterMap& m, uint8_t* d, int rowLen, int y) {
  const int sc = m.Column(y);
  const int sb = sc >> 3, shift = 7 - (sc & 7);
  const int dw = m.h;
  std::memset(d, 0, static_cast<size_t>(rowLen));
  for (int x0 = 0; x0 < dw; x0 += 8) {
    const int n = std::min(8, dw - x0);
    unsigned v = 0;
    for (int k = 0; k < n; ++k) v |= ((in.Row(m.SourceRow(x0 + k))[sb] >> shift) & 1u) << (7 - k);
    d[x0 >> 3] = static_cast<uint8_t>(v);
  }
}

// Row padding is cleared so that the new image's bytes never depend on stale memory.
inline void ClearPadding(uint8_t* row, size_t used, int rowLen) {
  if (used < static_cast<size_t>(rowLen)) std::memset(row + used, 0, static_cast<size_t>(rowLen) - used);
}

template <int Bpp>
void TurnAllBytes(const TResidentRows& in, const TQuarterMap& m, TIKBitmap& dst) {
  const size_t used = static_cast<size_t>(dst.Width()) * Bpp;
  if (dst.IsMemoryResident()) {
    ParallelBands(dst.Height(), kTile, [&](int y0, int y1) {
      TurnBandBytes<Bpp>(in, m, dst, y0, y1);
      for (int y = y0; y < y1; ++y) ClearPadding(dst.Scanline(y), used, dst.RowLen());
    });
    return;
  }
  for (int y = 0; y < dst.Height(); ++y) {
    uint8_t* d = dst.Scanline(y);
    TurnRowBytes<Bpp>(in, m, d, y);
    ClearPadding(d, used, dst.RowLen());
  }
}

// Turns src a quarter into dst (prepared, empty): dst is src's height wide and src's width
// high, in src's format with src's palette.
bool TurnQuarter(const TIKBitmap& src, TIKBitmap& dst, bool ccw) {
  TResidentRows in;
  if (!in.Open(src)) return false;
  const TIKPixelFormat f = src.PixelFormat();
  if (!dst.Allocate(src.Height(), src.Width(), f)) return false;
  src.CopyPaletteTo(dst);
  const TQuarterMap m{ccw, src.Width(), src.Height()};
  TAccessGuard writeOnly(dst, ikdWrite);
  switch (BytesPerPixel(f)) {
  case 0:
    if (dst.IsMemoryResident())
      ParallelBands(dst.Height(), 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) TurnRowBits(in, m, dst.Scanline(y), dst.RowLen(), y);
      });
    else
      for (int y = 0; y < dst.Height(); ++y) TurnRowBits(in, m, dst.Scanline(y), dst.RowLen(), y);
    break;
  case 1: TurnAllBytes<1>(in, m, dst); break;
  case 2: TurnAllBytes<2>(in, m, dst); break;
  case 3: TurnAllBytes<3>(in, m, dst); break;
  case 4: TurnAllBytes<4>(in, m, dst); break;
  case 6: TurnAllBytes<6>(in, m, dst); break;
  default: return false;
  }
  dst.SetFull(src.Full());
  return true;
}

// ---------------------------------------------------------------------------------------
// Half turn: row y and row H-1-y exchanged, each mirrored, in one pass.

void TurnHalfInPlace(TIKBitmap& b) {
  const int w = b.Width(), h = b.Height();
  const TIKPixelFormat f = b.PixelFormat();
  const size_t len = static_cast<size_t>(b.RowLen());
  auto exchange = [&](uint8_t* top, uint8_t* bottom) {
    FlipRowHorizontal(top, w, f);
    FlipRowHorizontal(bottom, w, f);
    std::swap_ranges(top, top + len, bottom);
  };
  if (b.IsMemoryResident()) {
    ParallelBands(h / 2, 64, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) exchange(b.Scanline(y), b.Scanline(h - 1 - y));
    });
  } else {
    for (int y = 0; y < h / 2; ++y) {
      exchange(b.GetRow(y), b.GetRow(h - 1 - y));
      b.FreeRow(y);
      b.FreeRow(h - 1 - y);
    }
  }
  if (h % 2 == 1) FlipRowHorizontal(b.Scanline(h / 2), w, f);
}

// ---------------------------------------------------------------------------------------
// Turns by other angles

// Inverse rotation about the centres of both images. Pixel (x, y) covers [x, x+1) x
// [y, y+1); the centre of new pixel (x, y) maps to the old position (sx, sy).
struct TFreeGeometry {
  double cosA = 1, sinA = 0;
  double scx = 0, scy = 0, dcx = 0, dcy = 0;

  void Source(int x, int y, double& sx, double& sy) const {
    const double dx = x + 0.5 - dcx, dy = y + 0.5 - dcy;
    sx = scx + dx * cosA - dy * sinA;
    sy = scy + dx * sinA + dy * cosA;
  }
};

// Size of the image turned by angle degrees; false when it cannot be represented.
bool FreeTurnSize(int w, int h, double angle, TFreeGeometry& g, int& nw, int& nh) {
  const double a = std::fmod(angle, 360.0) * std::numbers::pi / 180.0;
  g.cosA = std::cos(a);
  g.sinA = std::sin(a);
  const double c = std::fabs(g.cosA), s = std::fabs(g.sinA);
  const double fw = std::nearbyint(c * w + s * h), fh = std::nearbyint(s * w + c * h);
  if (!(fw <= std::numeric_limits<int>::max() && fh <= std::numeric_limits<int>::max())) return false;
  nw = std::max(1, static_cast<int>(fw));
  nh = std::max(1, static_cast<int>(fh));
  g.scx = w / 2.0;
  g.scy = h / 2.0;
  g.dcx = nw / 2.0;
  g.dcy = nh / 2.0;
  return true;
}

// The background colour as one pixel of format f (bytes, or the bit in bits[0] for ik1g).
void EncodeBackground(const TIKBitmap& src, TRGB c, uint8_t* out) {
  std::memset(out, 0, 8);
  switch (src.PixelFormat()) {
  case ik1g: out[0] = GreyLevel(c) >= 128 ? 1 : 0; return;
  case ik8g: out[0] = GreyLevel(c); return;
  case ik24RGB:
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
    return;
  case ik8p: {
    // The nearest palette entry.
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < src.PaletteLength(); ++i) {
      const TRGB p = src.PaletteEntry(i);
      const long d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    out[0] = static_cast<uint8_t>(best);
    return;
  }
  default: {
    TIKBitmap colour(1, 1, ik24RGB), pixel(1, 1, src.PixelFormat());
    if (colour.IsEmpty() || pixel.IsEmpty()) return;
    uint8_t* p = colour.Scanline(0);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    pixel.CopyAndConvertFormat(colour);
    std::memcpy(out, pixel.Scanline(0), static_cast<size_t>(BytesPerPixel(src.PixelFormat())));
    return;
  }
  }
}

// Nearest source pixel, any format.
void FreeRowNearest(const TResidentRows& in, const TFreeGeometry& g, const TIKBitmap& src,
                    const uint8_t* background, uint8_t* d, int dw, int rowLen, int y) {
  const int w = src.Width(), h = src.Height();
  const int bpp = BytesPerPixel(src.PixelFormat());
  if (bpp == 0) std::memset(d, 0, static_cast<size_t>(rowLen));
  for (int x = 0; x < dw; ++x) {
    double sx, sy;
    g.Source(x, y, sx, sy);
    const double fx = std::floor(sx), fy = std::floor(sy);
    const bool inside = fx >= 0 && fx < w && fy >= 0 && fy < h;
    if (bpp == 0) {
      const bool bit = inside ? GetBit(in.Row(static_cast<int>(fy)), static_cast<int>(fx)) : background[0] != 0;
      if (bit) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      const uint8_t* p = inside ? in.Row(static_cast<int>(fy)) + static_cast<size_t>(fx) * bpp : background;
      std::memcpy(d + static_cast<size_t>(x) * bpp, p, static_cast<size_t>(bpp));
    }
  }
}

// Channel values of the old image for interpolation: three for ik24RGB and ik1g (bits as
// 0 or 255 in all three), one for ik8g; the background outside the image.
struct TChannelSampler {
  const TResidentRows& in;
  TIKPixelFormat format;
  int w, h, channels;
  int background[3];

  void Get(int x, int y, int* out) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
      for (int c = 0; c < channels; ++c) out[c] = background[c];
      return;
    }
    const uint8_t* row = in.Row(y);
    switch (format) {
    case ik1g: out[0] = out[1] = out[2] = GetBit(row, x) ? 255 : 0; break;
    case ik8g: out[0] = row[x]; break;
    default:
      out[0] = row[3 * x];
      out[1] = row[3 * x + 1];
      out[2] = row[3 * x + 2];
      break;
    }
  }
};

// Position p (in pixel-centre units) split into a whole index and a weight in 1/256.
inline void SplitPosition(double p, int& i, int& weight) {
  const double f = std::floor(p);
  i = static_cast<int>(f);
  weight = static_cast<int>(std::nearbyint((p - f) * 256));
  if (weight == 256) {
    ++i;
    weight = 0;
  }
}

// Cubic convolution weights for the four pixels around a fraction, in 1/256, summing to 256.
void CubicWeights(int fraction, int* wt) {
  const double t = fraction / 256.0;
  int sum = 0;
  for (int k = 0; k < 4; ++k) {
    wt[k] = static_cast<int>(std::nearbyint(CubicConvolution(t - (k - 1)) * 256));
    sum += wt[k];
  }
  wt[t < 0.5 ? 1 : 2] += 256 - sum;
}

// Interpolated turning, our own choice (the system itself never antialiases a turn):
// - ikrFast and ikrBilinear interpolate linearly between the 2 x 2 pixels around the
//   source position, ikrBicubic uses cubic convolution over 4 x 4 pixels;
// - the position is split into a whole pixel and a fraction in 1/256; weights are in 1/256
//   per axis and the products are rounded once, so a position on a pixel centre gives that
//   pixel exactly;
// - pixels outside the image count as the background colour, so the turned edges blend
//   into it (and into transparency in the alpha channel);
// - an ik1g image is read as grey 0/255 and becomes ik24RGB, since its interpolated edges
//   are grey.
void FreeRowInterpolated(const TChannelSampler& s, const TFreeGeometry& g, TIKAntialiasMode mode,
                         uint8_t* d, int dw, int y, bool writeGrey) {
  int px[4][4][3];
  for (int x = 0; x < dw; ++x) {
    double sx, sy;
    g.Source(x, y, sx, sy);
    int ix, iy, fx, fy;
    SplitPosition(sx - 0.5, ix, fx);
    SplitPosition(sy - 0.5, iy, fy);
    int out[3] = {0, 0, 0};
    if (mode == ikrBicubic) {
      int wx[4], wy[4];
      CubicWeights(fx, wx);
      CubicWeights(fy, wy);
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) s.Get(ix - 1 + i, iy - 1 + j, px[j][i]);
      for (int c = 0; c < s.channels; ++c) {
        int sum = 0;
        for (int j = 0; j < 4; ++j) {
          int rowSum = 0;
          for (int i = 0; i < 4; ++i) rowSum += wx[i] * px[j][i][c];
          sum += wy[j] * rowSum;
        }
        out[c] = ClampByte((sum + 32768) >> 16);
      }
    } else {
      s.Get(ix, iy, px[0][0]);
      s.Get(ix + 1, iy, px[0][1]);
      s.Get(ix, iy + 1, px[1][0]);
      s.Get(ix + 1, iy + 1, px[1][1]);
      for (int c = 0; c < s.channels; ++c) {
        const int top = px[0][0][c] * (256 - fx) + px[0][1][c] * fx;
        const int bottom = px[1][0][c] * (256 - fx) + px[1][1][c] * fx;
        out[c] = (top * (256 - fy) + bottom * fy + 32768) >> 16;
      }
    }
    if (s.channels == 1 && !writeGrey) {
      d[x] = static_cast<uint8_t>(out[0]);
    } else {
      for (int c = 0; c < 3; ++c) d[3 * x + c] = static_cast<uint8_t>(out[s.channels == 1 ? 0 : c]);
    }
  }
}

// Turns src by a free angle into dst (prepared, empty). Interpolation applies to ik24RGB
// and ik1g (which becomes grey ik24RGB) and to alpha channels (ik8g); every other case
// takes the nearest pixel.
bool TurnFree(const TIKBitmap& src, TIKBitmap& dst, double angle, bool interpolate, TIKAntialiasMode mode,
              TRGB background, const TProgressRec& progress) {
  TFreeGeometry g;
  int nw, nh;
  if (!FreeTurnSize(src.Width(), src.Height(), angle, g, nw, nh)) return false;
  TResidentRows in;
  if (!in.Open(src)) return false;
  const TIKPixelFormat f = src.PixelFormat();
  const TIKPixelFormat outFormat = interpolate && f == ik1g ? ik24RGB : f;
  if (!dst.Allocate(nw, nh, outFormat)) return false;
  if (outFormat == f) src.CopyPaletteTo(dst);

  uint8_t encoded[8];
  EncodeBackground(src, background, encoded);
  const int channels = f == ik8g ? 1 : 3;
  TChannelSampler sampler{in, f, src.Width(), src.Height(), channels, {background.b, background.g, background.r}};
  if (f == ik8g) sampler.background[0] = GreyLevel(background);

  TChangeReporter reporter(progress);
  TAccessGuard writeOnly(dst, ikdWrite);
  const int rowLen = dst.RowLen();
  ParallelRows(
      0, nh, dst.IsMemoryResident(),
      [&](int y) {
        uint8_t* d = dst.Scanline(y);
        if (interpolate)
          FreeRowInterpolated(sampler, g, mode, d, nw, y, outFormat == ik24RGB);
        else
          FreeRowNearest(in, g, src, encoded, d, nw, rowLen, y);
        if (outFormat != ik1g) ClearPadding(d, static_cast<size_t>(nw) * (dst.BitCount() / 8), rowLen);
      },
      [&](int row) { reporter.Report(RowPercent(row, 0, nh)); });
  return true;
}

// Moves alpha (ik8g, the image's size) into image as its alpha channel.
void InstallAlpha(TIKBitmap& image, TIKBitmap& alpha) {
  TIKBitmap* a = image.AlphaChannel();
  if (a) alpha.SwitchTo(*a);
}

} // namespace

bool RotateBitmap(TIKBitmap& b, double angle, bool antialias, TIKAntialiasMode mode, TRGB background,
                  const TProgressRec& progress) {
  if (!std::isfinite(angle)) return false;
  if (b.IsEmpty()) return true;
  TIKBitmap* alpha = b.AlphaChannelIfAny();
  if (alpha && (alpha->IsEmpty() || alpha->Width() != b.Width() || alpha->Height() != b.Height()))
    alpha = nullptr; // out of step with its image: a half turn leaves it, other turns drop it

  const TTurn turn = ClassifyAngle(angle);
  switch (turn) {
  case TTurn::None: return true;
  case TTurn::Half:
    TurnHalfInPlace(b);
    if (alpha) TurnHalfInPlace(*alpha);
    return true;
  case TTurn::QuarterCcw:
  case TTurn::QuarterCw: {
    const bool ccw = turn == TTurn::QuarterCcw;
    TIKBitmap turned;
    PrepareLike(b, turned);
    if (!TurnQuarter(b, turned, ccw)) return false;
    if (alpha) {
      TIKBitmap turnedAlpha;
      PrepareLike(*alpha, turnedAlpha);
      if (!TurnQuarter(*alpha, turnedAlpha, ccw)) return false;
      InstallAlpha(turned, turnedAlpha);
    }
    AdoptImage(b, turned);
    return true;
  }
  case TTurn::Free: break;
  }

  // Multiples of 90 degrees never get here, so interpolation is only asked for where it
  // changes something.
  const bool interpolate = antialias && (b.PixelFormat() == ik24RGB || b.PixelFormat() == ik1g);
  TIKBitmap turned;
  PrepareLike(b, turned);
  if (!TurnFree(b, turned, angle, interpolate, mode, background, progress)) return false;
  if (alpha) {
    TIKBitmap turnedAlpha;
    PrepareLike(*alpha, turnedAlpha);
    if (!TurnFree(*alpha, turnedAlpha, angle, interpolate, mode, TRGB{0, 0, 0}, TProgressRec{})) return false;
    InstallAlpha(turned, turnedAlpha);
  }
  AdoptImage(b, turned);
  return true;
}

// ---------------------------------------------------------------------------------------
// Operation

void TImageProc::Rotate(double angle, bool antialias, TIKAntialiasMode mode, TColor background) {
  if (angle == 0) return;
  // A non-finite angle cannot be turned by; refused like a failed format check.
  if (!std::isfinite(angle)) return;
  if (background == -1) background = Background();
  TProcessingScope op(*this, kAnyFormat, TFrameUse::WholeImage);
  if (!op) return;
  // A turn that fails (no memory for the new image) leaves the picture as it was: no events.
  if (!RotateBitmap(op.Bitmap(), angle, antialias, mode, ColorToRGB(background), MakeProgressRec())) return;
  op.Done();
}

} // namespace ink
