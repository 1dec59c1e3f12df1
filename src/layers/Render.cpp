// RenderToTIKBitmap: clipping, sampling tables, source decoding, colour adjustment and the
// two drawing paths. The blend operations themselves are in BlendOps.cpp.
//
// Per destination row the work is a short pipeline over whole rows, chosen once per call:
//   fetch the sampled source colours -> adjust them (a table per channel) ->
//   opaque: copy or blend in place | mixing: blend into a scratch row, then mix.

#include "layers/Render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "core/ColorSpaces.h"
#include "core/Parallel.h"
#include "layers/BlendOps.h"
#include "ops/Resample.h"

namespace ink {

namespace {

// Fewest destination pixels worth a band of their own.
constexpr int64_t kPixelsPerBand = 1 << 16;
// Pixels per pass through the row pipeline: the scratch rows stay in the first-level cache.
constexpr int kChunk = 1024;
// Destination pixels per step when several layers are drawn: about 200 KB of destination
// rows that stay in the second-level cache while each layer draws over them.
constexpr int64_t kPixelsPerStep = 1 << 16;

// Converts a double to int64 without undefined behaviour; far beyond any buffer size.
int64_t ToInt64(double v) {
  constexpr double kLimit = 4.0e18;
  if (!(v == v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// The clipped rectangles of one call.
struct Geometry {
  int64_t xd = 0, yd = 0, w = 0, h = 0;   // destination
  int64_t xs = 0, ys = 0, ws = 0, hs = 0; // source
  double rx = 1, ry = 1;                  // source pixels per destination pixel
};

// Clips one axis: a negative destination start is raised to 0 and the source start moves
// by Round(-start * ratio); a part past the destination's end is cut and the source
// shortened by Trunc(excess * ratio); then both ranges are clamped to their buffers.
bool ClipAxis(int64_t dst, int64_t dd, int64_t src, int64_t ds, int64_t dstLen, int64_t srcLen, double ratio,
              int64_t& outDst, int64_t& outDd, int64_t& outSrc, int64_t& outDs) {
  if (dst < 0) {
    const int64_t shift = ToInt64(RoundHalfEven(static_cast<double>(-dst) * ratio));
    src += shift;
    ds -= shift;
    dd += dst;
    dst = 0;
  }
  if (dst + dd > dstLen) {
    const int64_t excess = dst + dd - dstLen;
    dd -= excess;
    ds -= ToInt64(std::trunc(static_cast<double>(excess) * ratio));
  }
  if (src < 0) {
    ds += src;
    src = 0;
  }
  if (src + ds > srcLen) ds = srcLen - src;
  outDst = dst;
  outDd = dd;
  outSrc = src;
  outDs = ds;
  return dd > 0 && ds > 0;
}

bool Clip(const TIKBitmap& src, const TIKBitmap& dst, const TRenderArgs& a, Geometry& g) {
  if (a.dxDst <= 0 || a.dyDst <= 0 || a.dxSrc <= 0 || a.dySrc <= 0) return false;
  if (a.xDst >= dst.Width() || a.yDst >= dst.Height()) return false;
  g.rx = static_cast<double>(a.dxSrc) / a.dxDst;
  g.ry = static_cast<double>(a.dySrc) / a.dyDst;
  return ClipAxis(a.xDst, a.dxDst, a.xSrc, a.dxSrc, dst.Width(), src.Width(), g.rx, g.xd, g.w, g.xs, g.ws) &&
         ClipAxis(a.yDst, a.dyDst, a.ySrc, a.dySrc, dst.Height(), src.Height(), g.ry, g.yd, g.h, g.ys, g.hs);
}

// Source index of each of the n clipped destination positions: one to one when the
// clipped sizes are equal, else Trunc(i * ratio + start) clamped to the buffer.
void BuildLut(std::vector<int>& lut, int64_t n, int64_t start, int64_t srcCount, double ratio,
              int64_t srcLen) {
  lut.resize(static_cast<size_t>(n));
  if (n == srcCount) {
    for (int64_t i = 0; i < n; ++i) lut[static_cast<size_t>(i)] = static_cast<int>(start + i);
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const int64_t v = ToInt64(std::trunc(static_cast<double>(i) * ratio + static_cast<double>(start)));
    lut[static_cast<size_t>(i)] = static_cast<int>(std::clamp<int64_t>(v, 0, srcLen - 1));
  }
}

void BuildTables(TRenderTables& t, const Geometry& g, const TIKBitmap& src) {
  const std::vector<int64_t> key = {
      g.xd,        g.w,         g.xs, g.ws, g.yd, g.h, g.ys, g.hs, ToInt64(g.rx * 1e9), ToInt64(g.ry * 1e9),
      src.Width(), src.Height()};
  if (t.Key == key && t.XLUT.size() == static_cast<size_t>(g.w) && t.YLUT.size() == static_cast<size_t>(g.h))
    return;
  BuildLut(t.XLUT, g.w, g.xs, g.ws, g.rx, src.Width());
  BuildLut(t.YLUT, g.h, g.ys, g.hs, g.ry, src.Height());
  t.Key = key;
}

// --- source colour

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

uint8_t FloatToByte(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  if (!(v > 0)) return 0; // also NaN
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Writes the colours (blue, green, red) of source columns xl[0..n) of one row to out.
void GatherRow(TIKPixelFormat f, const uint8_t* row, const int* xl, int n, const TRGB* pal, uint8_t* out) {
  switch (f) {
  case ik1g:
    for (int i = 0; i < n; ++i) {
      const uint8_t v = GetBit(row, xl[i]) ? 255 : 0;
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
    break;
  case ik8g:
    for (int i = 0; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = row[xl[i]];
    break;
  case ik8p:
    for (int i = 0; i < n; ++i) {
      const TRGB c = pal[row[xl[i]]];
      out[3 * i] = c.b;
      out[3 * i + 1] = c.g;
      out[3 * i + 2] = c.r;
    }
    break;
  case ik16g:
    for (int i = 0; i < n; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] =
          static_cast<uint8_t>(Load16(row + 2 * static_cast<size_t>(xl[i])) >> 8);
    break;
  case ik24RGB:
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = row + 3 * static_cast<size_t>(xl[i]);
      out[3 * i] = p[0];
      out[3 * i + 1] = p[1];
      out[3 * i + 2] = p[2];
    }
    break;
  case ik32f:
    for (int i = 0; i < n; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = FloatToByte(row + 4 * static_cast<size_t>(xl[i]));
    break;
  case ikCMYK:
    for (int i = 0; i < n; ++i) {
      const TRGB c = CMYKToRGB(row + 4 * static_cast<size_t>(xl[i]));
      out[3 * i] = c.b;
      out[3 * i + 1] = c.g;
      out[3 * i + 2] = c.r;
    }
    break;
  case ik48RGB: // words red, green, blue; their high bytes
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = row + 6 * static_cast<size_t>(xl[i]);
      out[3 * i] = static_cast<uint8_t>(Load16(p + 4) >> 8);
      out[3 * i + 1] = static_cast<uint8_t>(Load16(p + 2) >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(Load16(p) >> 8);
    }
    break;
  case ikCIELab:
    for (int i = 0; i < n; ++i) {
      const TRGB c = LabToRGB(row + 3 * static_cast<size_t>(xl[i]));
      out[3 * i] = c.b;
      out[3 * i + 1] = c.g;
      out[3 * i + 2] = c.r;
    }
    break;
  case ik32RGB:
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = row + 4 * static_cast<size_t>(xl[i]);
      out[3 * i] = p[0];
      out[3 * i + 1] = p[1];
      out[3 * i + 2] = p[2];
    }
    break;
  default:
    break;
  }
}

// The colour adjustment of one channel as a table of its 256 inputs.
struct ColourTables {
  uint8_t t[3][256]; // blue, green, red
  bool identity = true;
};

// clamp(((c + offset - 128) F) div 65536 + 128). Offsets beyond 2^24 and factors beyond
// 2^38 in size saturate exactly like the unbounded values, so they are bounded first to
// keep the product within 64 bits.
uint8_t ContrastChannel(int c, int64_t offset, int64_t factor) {
  const int64_t v = std::clamp<int64_t>(c + offset - 128, -(int64_t{1} << 24), int64_t{1} << 24);
  const int64_t q = v * factor / 65536; // truncates toward zero
  return static_cast<uint8_t>(std::clamp<int64_t>(q + 128, 0, 255));
}

uint8_t StretchChannel(int c, double black, double white) {
  double v = c;
  if (v < black) v = black;
  if (v > white) v = white;
  const double r = (v - black) / (white - black) * 255;
  if (!(r > 0)) return 0; // also NaN
  if (r >= 255) return 255;
  return static_cast<uint8_t>(std::trunc(r));
}

ColourTables MakeColourTables(const TIKBitmap& src, bool opaque) {
  ColourTables ct;
  const int contrast = src.Contrast();
  const double f = contrast >= 0 ? (contrast / 10.0 + 1) * 65536
                                 : (1 - std::sqrt(-static_cast<double>(contrast)) / 10) * 65536;
  const int64_t factor = std::clamp<int64_t>(ToInt64(std::trunc(f)), -(int64_t{1} << 38), int64_t{1} << 38);
  const double black = src.BlackValue(), white = src.WhiteValue();
  const bool stretch = opaque && white - black != 0;
  for (int ch = 0; ch < 3; ++ch) {
    // Offsets are stored red, green, blue; the tables run blue, green, red.
    const int64_t offset = src.EnableChannelOffset() ? src.ChannelOffset(2 - ch) : 0;
    for (int c = 0; c < 256; ++c) {
      uint8_t v = ContrastChannel(c, offset, factor);
      if (stretch) v = StretchChannel(v, black, white);
      ct.t[ch][c] = v;
      if (v != c) ct.identity = false;
    }
  }
  return ct;
}

void AdjustRow(const ColourTables& ct, const uint8_t* s, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    out[3 * i] = ct.t[0][s[3 * i]];
    out[3 * i + 1] = ct.t[1][s[3 * i + 1]];
    out[3 * i + 2] = ct.t[2][s[3 * i + 2]];
  }
}

// One weight per byte: min(alpha, opacity) repeated for the three channels.
void AlphaRow(const uint8_t* alpha, const int* xl, int n, uint8_t opacity, uint8_t* out) {
  for (int i = 0; i < n; ++i) {
    const uint8_t v = std::min(alpha[xl[i]], opacity);
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
  }
}

INK_ROW_KERNEL void AlphaRowDirect(const uint8_t* alpha, int n, uint8_t opacity, uint8_t* out) {
  for (int i = 0; i < n; ++i) {
    const uint8_t v = std::min(alpha[i], opacity);
    out[3 * i] = v;
    out[3 * i + 1] = v;
    out[3 * i + 2] = v;
  }
}

// The filtered path: the clipped source rectangle (and its alpha) resampled to the clipped
// destination size. False when that could not be done; the caller then samples directly.
bool ResampleForDrawing(TIKBitmap& src, TIKBitmap* alpha, const Geometry& g, TResampleFilter filter,
                        TIKBitmap& out) {
  const int ws = static_cast<int>(g.ws), hs = static_cast<int>(g.hs);
  const int w = static_cast<int>(g.w), h = static_cast<int>(g.h);
  TIKBitmap crop;
  if (!crop.Allocate(ws, hs, src.PixelFormat())) return false;
  src.CopyRectTo(crop, static_cast<int>(g.xs), static_cast<int>(g.ys), 0, 0, ws, hs);
  if (alpha) {
    TIKBitmap* cropAlpha = crop.AlphaChannel();
    if (!cropAlpha || cropAlpha->IsEmpty()) return false;
    alpha->CopyRectTo(*cropAlpha, static_cast<int>(g.xs), static_cast<int>(g.ys), 0, 0, ws, hs);
    cropAlpha->SetFull(false);
  }
  if (!ResampleBitmap(crop, out, w, h, filter, TProgressRec{})) return false;
  if (out.IsEmpty() || out.Width() != w || out.Height() != h || out.PixelFormat() >= ikVirtual) return false;
  if (alpha) {
    const TIKBitmap* a = out.AlphaChannelIfAny();
    if (!a || a->PixelFormat() != ik8g || a->Width() != w || a->Height() != h) return false;
  }
  return true;
}

// One drawing, prepared once: clipped geometry, sampling tables, colour tables, the path
// and the row functions. DrawRows may run on several threads at once for disjoint
// destination rows; the source stays read-only for the plan's lifetime.
class RenderPlan {
public:
  RenderPlan() = default;
  RenderPlan(const RenderPlan&) = delete;
  RenderPlan& operator=(const RenderPlan&) = delete;
  ~RenderPlan() {
    if (m_freeTables && m_tables) *m_tables = TRenderTables{};
  }

  // False when nothing is to be drawn.
  bool Prepare(TIKBitmap& source, TIKBitmap& dest, const TRenderArgs& a);
  // Draws the destination rows [y0, y1) that the plan covers.
  void DrawRows(int64_t y0, int64_t y1) const;
  int64_t FirstRow() const { return m_yb; }
  int64_t EndRow() const { return m_ye; }
  int Width() const { return m_n; }
  // Every buffer involved has fixed row addresses, so rows may be drawn in parallel.
  bool MemoryResident() const {
    return m_dest->IsMemoryResident() && m_pixels->CanReadRowsInParallel() &&
           (!m_alpha || m_alpha->CanReadRowsInParallel());
  }

private:
  TIKBitmap* m_dest = nullptr;
  TIKBitmap* m_pixels = nullptr; // the buffer read: the source, a copy of it or its resampling
  TIKBitmap* m_alpha = nullptr;  // usable alpha channel of m_pixels, or null
  std::unique_ptr<TIKBitmap> m_selfCopy;
  TIKBitmap m_resampled;
  std::optional<TAccessGuard> m_pixelsReadOnly, m_alphaReadOnly;
  TRenderTables m_localTables;
  TRenderTables* m_tables = nullptr;
  bool m_freeTables = false;
  std::array<TRGB, 256> m_palette{};
  ColourTables m_colour;
  TIKPixelFormat m_readFormat = iknull;
  TBlendRowFn m_blend = nullptr;
  TBlendMixRowFn m_blendMix = nullptr;
  uint8_t m_opacity = 255;
  bool m_opaque = true, m_adjust = false, m_copyOnly = true;
  bool m_columnsDirect = true, m_direct24 = false, m_reuseRows = false;
  int64_t m_xb = 0, m_yb = 0, m_ye = 0; // destination area drawn (columns [xb, xb + n))
  int m_n = 0;
  int64_t m_yd = 0;          // first row of the clipped rectangle (origin of the row table)
  size_t m_firstColumn = 0;  // source column of the first destination column drawn
  const int* m_xl = nullptr; // source column per destination column drawn
};

bool RenderPlan::Prepare(TIKBitmap& source, TIKBitmap& dest, const TRenderArgs& a) {
  m_dest = &dest;
  m_tables = a.Tables ? a.Tables : &m_localTables;
  m_freeTables = a.FreeTables && a.Tables;
  if (dest.PixelFormat() != ik24RGB || dest.IsEmpty() || source.IsEmpty()) return false;
  const TIKPixelFormat format = source.PixelFormat();
  if (format == iknull || format >= ikVirtual) return false;
  Geometry g;
  if (!Clip(source, dest, a, g)) return false;

  m_opacity = static_cast<uint8_t>(std::clamp(a.Transparency, 0, 255));
  TIKBitmap* alpha = a.EnableAlpha ? source.AlphaChannelIfAny() : nullptr;
  if (alpha && alpha->Full()) alpha = nullptr;
  if (alpha && (alpha->PixelFormat() != ik8g || alpha->Width() != source.Width() ||
                alpha->Height() != source.Height() || alpha->IsEmpty()))
    return false;
  m_opaque = m_opacity == 255 && !alpha;
  if (!m_opaque && m_opacity == 0) return false; // a = 0 everywhere: nothing would change

  const bool blends = format == ik24RGB || format == ik32RGB || format == ik48RGB;
  const TIKRenderOperation op = blends ? a.RenderOperation : iklNormal;
  m_blend = BlendRowFunction(op);
  if (!m_blend) return false;
  m_blendMix = BlendMixRowFunction(op);
  if (blends) m_colour = MakeColourTables(source, m_opaque);
  m_adjust = !m_colour.identity;
  m_copyOnly = op == iklNormal && !m_adjust;

  // Drawing a buffer into itself reads from a copy.
  m_pixels = &source;
  if (&source == &dest) {
    m_selfCopy = std::make_unique<TIKBitmap>(source);
    if (m_selfCopy->IsEmpty()) return false;
    m_pixels = m_selfCopy.get();
    if (alpha) alpha = m_selfCopy->AlphaChannelIfAny();
    if (alpha && alpha->IsEmpty()) return false;
  }
  m_pixelsReadOnly.emplace(*m_pixels, ikdRead);
  if (alpha) m_alphaReadOnly.emplace(*alpha, ikdRead);

  const bool scaled = g.w != g.ws || g.h != g.hs;
  if (a.Filter != rfNone && scaled && (format == ik1g || format == ik24RGB) &&
      ResampleForDrawing(*m_pixels, alpha, g, a.Filter, m_resampled)) {
    m_pixels = &m_resampled;
    if (alpha) alpha = m_resampled.AlphaChannelIfAny();
    g.xs = g.ys = 0;
    g.ws = g.w;
    g.hs = g.h;
    g.rx = g.ry = 1;
  }
  m_alpha = alpha;
  m_readFormat = m_pixels->PixelFormat();
  BuildTables(*m_tables, g, *m_pixels);
  if (m_readFormat == ik8p) {
    const int count = std::min(m_pixels->PaletteLength(), 256);
    for (int i = 0; i < count; ++i) m_palette[static_cast<size_t>(i)] = m_pixels->PaletteEntry(i);
  }

  // The destination area drawn: the clipped rectangle, limited by UpdRect.
  int64_t xb = g.xd, xe = g.xd + g.w, yb = g.yd, ye = g.yd + g.h;
  if (a.UpdRect) {
    xb = std::max<int64_t>(xb, a.UpdRect->Left);
    xe = std::min<int64_t>(xe, a.UpdRect->Right);
    yb = std::max<int64_t>(yb, a.UpdRect->Top);
    ye = std::min<int64_t>(ye, a.UpdRect->Bottom);
  }
  if (xe <= xb || ye <= yb) return false;
  m_xb = xb;
  m_yb = yb;
  m_ye = ye;
  m_yd = g.yd;
  m_n = static_cast<int>(xe - xb);
  m_xl = m_tables->XLUT.data() + (xb - g.xd);
  m_columnsDirect = g.w == g.ws;
  m_firstColumn = static_cast<size_t>(g.xs + (xb - g.xd));
  m_direct24 = m_readFormat == ik24RGB && m_columnsDirect;
  dest.MakeOwnRows(); // drawn over: rows of its own
  m_reuseRows = a.SolidBackground && m_opaque && op == iklNormal && dest.IsMemoryResident();
  return true;
}

void RenderPlan::DrawRows(int64_t y0, int64_t y1) const {
  y0 = std::max(y0, m_yb);
  y1 = std::min(y1, m_ye);
  if (y1 <= y0) return;
  const int n = m_n;
  const size_t bytes = static_cast<size_t>(n) * 3;
  const size_t chunkBytes = 3 * static_cast<size_t>(std::min(n, kChunk));
  std::vector<uint8_t> sourceRow(chunkBytes);
  std::vector<uint8_t> blended(m_opaque || m_copyOnly || m_blendMix ? 0 : chunkBytes);
  std::vector<uint8_t> weights(m_opaque ? 0 : chunkBytes, m_opacity);
  // Rows of compact sources are made here when they do not lie in memory as such.
  std::vector<uint8_t> pixelsRow(m_pixels->IsCompact() ? static_cast<size_t>(m_pixels->RowLen()) : 0);
  std::vector<uint8_t> alphaRow(m_alpha && m_alpha->IsCompact() ? static_cast<size_t>(m_alpha->RowLen()) : 0);
  const int* yl = m_tables->YLUT.data();
  int previousSourceRow = -1;
  const uint8_t* previousRow = nullptr;
  for (int64_t yy = y0; yy < y1; ++yy) {
    const int y = static_cast<int>(yy);
    const int sy = yl[yy - m_yd];
    uint8_t* d = m_dest->Scanline(y) + 3 * static_cast<size_t>(m_xb);
    if (m_reuseRows && previousRow && sy == previousSourceRow) {
      std::memcpy(d, previousRow, bytes);
      continue;
    }
    previousSourceRow = sy;
    previousRow = d;
    const uint8_t* srow = m_pixels->ReadRow(sy, pixelsRow.data());
    if (m_opaque && m_copyOnly && m_direct24) {
      std::memcpy(d, srow + 3 * m_firstColumn, bytes); // whole row span
      continue;
    }
    const uint8_t* arow = !m_opaque && m_alpha ? m_alpha->ReadRow(sy, alphaRow.data()) : nullptr;
    for (int x0 = 0; x0 < n; x0 += kChunk) {
      const int m = std::min(kChunk, n - x0);
      const size_t mBytes = 3 * static_cast<size_t>(m);
      uint8_t* dc = d + 3 * static_cast<size_t>(x0);
      const uint8_t* s;
      if (m_direct24) {
        s = srow + 3 * (m_firstColumn + static_cast<size_t>(x0));
      } else {
        GatherRow(m_readFormat, srow, m_xl + x0, m, m_palette.data(), sourceRow.data());
        s = sourceRow.data();
      }
      if (m_adjust) {
        AdjustRow(m_colour, s, sourceRow.data(), m);
        s = sourceRow.data();
      }
      if (m_opaque) {
        if (m_copyOnly)
          std::memcpy(dc, s, mBytes);
        else
          m_blend(s, dc, dc, m, y);
        continue;
      }
      if (arow) {
        if (m_columnsDirect)
          AlphaRowDirect(arow + m_firstColumn + x0, m, m_opacity, weights.data());
        else
          AlphaRow(arow, m_xl + x0, m, m_opacity, weights.data());
      }
      if (m_copyOnly) {
        MixRow(dc, s, weights.data(), mBytes);
      } else if (m_blendMix) {
        m_blendMix(s, dc, weights.data(), m);
      } else {
        m_blend(s, dc, blended.data(), m, y);
        MixRow(dc, blended.data(), weights.data(), mBytes);
      }
    }
  }
}

// Draws prepared plans over the destination rows [y0, y1), bottom plan first, in steps of a
// few rows so that those destination rows stay in cache while every plan draws over them.
void DrawPlanSteps(const std::vector<RenderPlan*>& plans, int64_t y0, int64_t y1, int64_t rowsPerStep) {
  for (int64_t y = y0; y < y1; y += rowsPerStep)
    for (const RenderPlan* plan : plans) plan->DrawRows(y, std::min(y + rowsPerStep, y1));
}

void DrawPlans(const std::vector<RenderPlan*>& plans, TIKBitmap& dest) {
  if (plans.empty()) return;
  dest.MakeOwnRows();
  int64_t y0 = plans.front()->FirstRow(), y1 = plans.front()->EndRow();
  bool resident = true;
  int64_t widest = 1;
  for (const RenderPlan* plan : plans) {
    y0 = std::min(y0, plan->FirstRow());
    y1 = std::max(y1, plan->EndRow());
    resident = resident && plan->MemoryResident();
    widest = std::max<int64_t>(widest, plan->Width());
  }
  const int64_t rowsPerStep = std::max<int64_t>(1, kPixelsPerStep / dest.Width());
  const int64_t rows = y1 - y0;
  if (resident) {
    const int64_t minRows = std::clamp<int64_t>(kPixelsPerBand / widest, 1, rows);
    ParallelBands(static_cast<int>(rows), static_cast<int>(minRows),
                  [&](int b0, int b1) { DrawPlanSteps(plans, y0 + b0, y0 + b1, rowsPerStep); });
  } else {
    DrawPlanSteps(plans, y0, y1, rowsPerStep);
  }
  dest.SetFull(false);
}

} // namespace

bool RenderToTIKBitmap(TIKBitmap& source, TIKBitmap& dest, const TRenderArgs& args) {
  RenderPlan plan;
  if (!plan.Prepare(source, dest, args)) return false;
  DrawPlans({&plan}, dest);
  return true;
}

void RenderLayersToTIKBitmap(std::span<const TRenderLayer> layers, TIKBitmap& dest) {
  // A source that is the destination itself must see the layers below it already drawn,
  // so such a stack is drawn one layer after the other.
  for (const TRenderLayer& l : layers) {
    if (l.Source == &dest) {
      for (const TRenderLayer& each : layers)
        if (each.Source) RenderToTIKBitmap(*each.Source, dest, each.Args);
      return;
    }
  }
  std::vector<std::unique_ptr<RenderPlan>> prepared;
  std::vector<RenderPlan*> plans;
  for (const TRenderLayer& l : layers) {
    if (!l.Source) continue;
    auto plan = std::make_unique<RenderPlan>();
    if (!plan->Prepare(*l.Source, dest, l.Args)) continue;
    plans.push_back(plan.get());
    prepared.push_back(std::move(plan));
  }
  DrawPlans(plans, dest);
}

} // namespace ink
