// Pixel format conversion of TIKBitmap: the PixelFormat setter and CopyAndConvertFormat.
//
// Every source row is decoded to 8-bit colour (TRGB) and encoded into the target format,
// except for the pairs whose rules keep more precision or a palette (1-bit and grey to
// palette, 16-bit grey and 48-bit colour among themselves and to float). Binarisation to
// ik1g and reduction to ik8p need the whole picture and have passes of their own.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Bitmap.h"
#include "core/ColorSpaces.h"
#include "core/GreyRow.h"
#include "core/OrderedDither.h"
#include "core/PaletteMapping.h"
#include "core/Parallel.h"

namespace ink {

namespace {

// The black/white stretch of grey sources: clamp to [black, white], map to 0..255.
struct GreyStretch {
  bool on = false;
  int black = 0;
  int white = 0;

  explicit GreyStretch(const TIKBitmap& b) {
    // Values from a stream may be anything; outside the sample range they act like its ends
    // (a sample is at most 16 bits), so NaN or huge values never reach an int conversion.
    const double bv = b.BlackValue(), wv = b.WhiteValue();
    if (!std::isfinite(bv) || !std::isfinite(wv) || wv - bv == 0) return;
    black = static_cast<int>(std::clamp(bv, -kReach, kReach));
    white = static_cast<int>(std::clamp(wv, -kReach, kReach));
    on = white != black;
  }
  uint8_t Map(int s) const {
    s = std::max(s, black);
    s = std::min(s, white);
    return ClampByte(static_cast<int>(static_cast<double>(s - black) / (static_cast<double>(white) - black) * 255));
  }
  static constexpr double kReach = 1 << 24;
};

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
float LoadF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

uint8_t FloatToByte(float v) {
  if (!(v > 0)) return 0; // also NaN
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}
uint16_t FloatToWord(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return static_cast<uint16_t>(std::lround(v * 65535.0f));
}

// Decodes one row of any format (but ikVirtual) into 8-bit colour.
void DecodeRow(const TIKBitmap& src, const uint8_t* s, TRGB* out, const GreyStretch& st) {
  const int w = src.Width();
  switch (src.PixelFormat()) {
  case ik1g:
    for (int x = 0; x < w; ++x) {
      const uint8_t v = GetBit(s, x) ? 255 : 0;
      out[x] = TRGB{v, v, v};
    }
    break;
  case ik8p: {
    const TRGB* pal = src.PaletteBuffer();
    const int n = src.PaletteLength();
    for (int x = 0; x < w; ++x) out[x] = s[x] < n ? pal[s[x]] : TRGB{};
    break;
  }
  case ik8g:
    for (int x = 0; x < w; ++x) {
      const uint8_t v = st.on ? st.Map(s[x]) : s[x];
      out[x] = TRGB{v, v, v};
    }
    break;
  case ik16g:
    for (int x = 0; x < w; ++x) {
      const uint16_t word = Load16(s + 2 * x);
      const uint8_t v = st.on ? st.Map(word) : static_cast<uint8_t>(word >> 8);
      out[x] = TRGB{v, v, v};
    }
    break;
  case ik24RGB: std::memcpy(out, s, static_cast<size_t>(w) * 3); break;
  case ik32f:
    for (int x = 0; x < w; ++x) {
      const uint8_t v = FloatToByte(LoadF(s + 4 * x));
      out[x] = TRGB{v, v, v};
    }
    break;
  case ikCMYK:
    for (int x = 0; x < w; ++x) out[x] = CMYKToRGB(s + 4 * x);
    break;
  case ik48RGB:
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + 6 * x;
      out[x] = TRGB{static_cast<uint8_t>(Load16(p + 4) >> 8), static_cast<uint8_t>(Load16(p + 2) >> 8),
                    static_cast<uint8_t>(Load16(p) >> 8)};
    }
    break;
  case ikCIELab:
    for (int x = 0; x < w; ++x) out[x] = LabToRGB(s + 3 * x);
    break;
  case ik32RGB:
    for (int x = 0; x < w; ++x) out[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
    break;
  default: break;
  }
}

// Encodes one row of 8-bit colour into any format but ik1g, ik8p and ikVirtual.
void EncodeRow(TIKPixelFormat f, const TRGB* in, uint8_t* d, int w) {
  switch (f) {
  case ik8g:
    for (int x = 0; x < w; ++x) d[x] = GreyLevel(in[x]);
    break;
  case ik16g:
    for (int x = 0; x < w; ++x)
      Store16(d + 2 * x, static_cast<uint16_t>((in[x].r * 54484 + in[x].g * 183241 + in[x].b * 19275) / 1000));
    break;
  case ik24RGB: std::memcpy(d, in, static_cast<size_t>(w) * 3); break;
  case ik32f:
    for (int x = 0; x < w; ++x)
      StoreF(d + 4 * x, static_cast<float>((0.2126 * in[x].r + 0.7152 * in[x].g + 0.0722 * in[x].b) / 255));
    break;
  case ikCMYK:
    for (int x = 0; x < w; ++x) RGBToCMYK(in[x], d + 4 * x);
    break;
  case ik48RGB:
    for (int x = 0; x < w; ++x) {
      Store16(d + 6 * x, static_cast<uint16_t>(in[x].r * 257));
      Store16(d + 6 * x + 2, static_cast<uint16_t>(in[x].g * 257));
      Store16(d + 6 * x + 4, static_cast<uint16_t>(in[x].b * 257));
    }
    break;
  case ikCIELab:
    for (int x = 0; x < w; ++x) RGBToLab(in[x], d + 3 * x);
    break;
  case ik32RGB:
    for (int x = 0; x < w; ++x) {
      d[4 * x] = in[x].b;
      d[4 * x + 1] = in[x].g;
      d[4 * x + 2] = in[x].r;
      d[4 * x + 3] = 255;
    }
    break;
  default: break;
  }
}

// Conversions that keep 16-bit precision or a palette; false when the pair has none.
bool ConvertDirect(const TIKBitmap& src, TIKBitmap& dst, int y) {
  const int w = src.Width();
  const uint8_t* s = src.Scanline(y);
  uint8_t* d = dst.Scanline(y);
  const TIKPixelFormat sf = src.PixelFormat(), df = dst.PixelFormat();
  if (sf == ik1g && df == ik8p) {
    for (int x = 0; x < w; ++x) d[x] = GetBit(s, x) ? 1 : 0;
  } else if (sf == ik8g && df == ik8p) {
    std::memcpy(d, s, static_cast<size_t>(w));
  } else if (sf == ik16g && df == ik48RGB) {
    for (int x = 0; x < w; ++x) {
      const uint16_t v = Load16(s + 2 * x);
      Store16(d + 6 * x, v);
      Store16(d + 6 * x + 2, v);
      Store16(d + 6 * x + 4, v);
    }
  } else if (sf == ik16g && df == ik32f) {
    for (int x = 0; x < w; ++x) StoreF(d + 4 * x, static_cast<float>(Load16(s + 2 * x) / 65535.0));
  } else if (sf == ik32f && df == ik16g) {
    for (int x = 0; x < w; ++x) Store16(d + 2 * x, FloatToWord(LoadF(s + 4 * x)));
  } else if (sf == ik48RGB && df == ik16g) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + 6 * x;
      const uint64_t v = uint64_t{Load16(p)} * 54484 + uint64_t{Load16(p + 2)} * 183241 + uint64_t{Load16(p + 4)} * 19275;
      Store16(d + 2 * x, static_cast<uint16_t>(v / 257000));
    }
  } else if (sf == ik48RGB && df == ik32f) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = s + 6 * x;
      StoreF(d + 4 * x, static_cast<float>((0.2126 * Load16(p) + 0.7152 * Load16(p + 2) + 0.0722 * Load16(p + 4)) / 65535));
    }
  } else {
    return false;
  }
  return true;
}

bool HasDirectPath(TIKPixelFormat sf, TIKPixelFormat df) {
  return (sf == ik1g && df == ik8p) || (sf == ik8g && df == ik8p) || (sf == ik16g && df == ik48RGB) ||
         (sf == ik16g && df == ik32f) || (sf == ik32f && df == ik16g) || (sf == ik48RGB && df == ik16g) ||
         (sf == ik48RGB && df == ik32f);
}

bool BothResident(const TIKBitmap& a, const TIKBitmap& b) {
  return a.IsMemoryResident() && b.IsMemoryResident();
}

// Runs fn(y, rgbRow) for every row, in bands when both buffers are in memory.
template <typename F>
void ForEachRow(const TIKBitmap& src, const TIKBitmap& dst, F&& fn) {
  const int h = src.Height();
  const size_t w = static_cast<size_t>(src.Width());
  auto band = [&](int y0, int y1) {
    std::vector<TRGB> rgb(w);
    for (int y = y0; y < y1; ++y) fn(y, rgb.data());
  };
  if (BothResident(src, dst))
    ParallelBands(h, 64, band);
  else
    band(0, h);
}

// Colour to ik1g: ordered dither or threshold at the grey level of the mean colour.
void Binarize(const TIKBitmap& src, TIKBitmap& dst, const GreyStretch& st) {
  const int w = src.Width(), h = src.Height();
  uint8_t threshold = 0;
  const bool ordered = dst.DefaultDitherMethod() == ikOrdered;
  if (!ordered) {
    // Mean colour: per channel, each row's sum div width, summed over rows, div height.
    std::vector<int64_t> rowMeans(static_cast<size_t>(h) * 3);
    ForEachRow(src, dst, [&](int y, TRGB* rgb) {
      DecodeRow(src, src.Scanline(y), rgb, st);
      int64_t sb = 0, sg = 0, sr = 0;
      for (int x = 0; x < w; ++x) {
        sb += rgb[x].b;
        sg += rgb[x].g;
        sr += rgb[x].r;
      }
      rowMeans[3 * static_cast<size_t>(y)] = sb / w;
      rowMeans[3 * static_cast<size_t>(y) + 1] = sg / w;
      rowMeans[3 * static_cast<size_t>(y) + 2] = sr / w;
    });
    int64_t mb = 0, mg = 0, mr = 0;
    for (int y = 0; y < h; ++y) {
      mb += rowMeans[3 * static_cast<size_t>(y)];
      mg += rowMeans[3 * static_cast<size_t>(y) + 1];
      mr += rowMeans[3 * static_cast<size_t>(y) + 2];
    }
    threshold = GreyLevel(static_cast<int>(mr / h), static_cast<int>(mg / h), static_cast<int>(mb / h));
  }
  TAccessGuard writeOnly(dst, ikdWrite);
  ForEachRow(src, dst, [&](int y, TRGB* rgb) {
    DecodeRow(src, src.Scanline(y), rgb, st);
    uint8_t* d = dst.Scanline(y);
    std::memset(d, 0, static_cast<size_t>(dst.RowLen()));
    for (int x = 0; x < w; ++x) {
      const uint8_t g = GreyLevel(rgb[x]);
      const bool white = ordered ? kOrderedDither[x & 7][y & 7] < (g >> 2) : g >= threshold;
      if (white) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  });
}

} // namespace

void TIKBitmap::CopyAndConvertFormat(const TIKBitmap& source) {
  if (source.m_width != m_width || source.m_height != m_height || m_location == ikTBitmap ||
      source.m_format == iknull || source.m_format == ikVirtual || IsEmpty() || source.IsEmpty())
    return;
  if (source.m_format == m_format) {
    CopyPixelsFrom(source);
    m_palette = source.m_palette;
    m_paletteUsed = source.m_paletteUsed;
  } else {
    ConvertInto(source);
  }
  m_full = false;
  if (source.m_alpha && !m_isAlpha) SetAlphaChannelFrom(source.m_alpha.get());
}

void TIKBitmap::ConvertInto(const TIKBitmap& src) {
  const TIKPixelFormat sf = src.m_format, df = m_format;
  const GreyStretch st(src);
  auto& s = const_cast<TIKBitmap&>(src);
  TAccessGuard readOnly(s, ikdRead);

  if (df == ik1g) {
    Binarize(src, *this, st);
    return;
  }
  if (df == ik8p && sf != ik1g && sf != ik8g) {
    const TIKBitmap* colour = &src;
    TIKBitmap tmp;
    if (sf != ik24RGB) {
      tmp.SetMinFileSize(m_minFileSize);
      if (!tmp.Allocate(m_width, m_height, ik24RGB)) return;
      tmp.ConvertInto(src);
      colour = &tmp;
    }
    MapToPalette(*colour, *this);
    return;
  }
  TAccessGuard writeOnly(*this, ikdWrite);
  if (HasDirectPath(sf, df)) {
    if (df == ik8p) {
      m_palette.assign(256, TRGB{});
      if (sf == ik1g) {
        m_palette[1] = TRGB{255, 255, 255};
      } else {
        for (int i = 0; i < 256; ++i)
          m_palette[static_cast<size_t>(i)] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      }
    }
    ForEachRow(src, *this, [&](int y, TRGB*) { ConvertDirect(src, *this, y); });
    return;
  }
  if (sf == ik24RGB && df == ik8g) {
    ForEachRow(src, *this, [&](int y, TRGB*) { GreyRow24(src.Scanline(y), Scanline(y), static_cast<size_t>(m_width)); });
    return;
  }
  ForEachRow(src, *this, [&](int y, TRGB* rgb) {
    DecodeRow(src, src.Scanline(y), rgb, st);
    EncodeRow(df, rgb, Scanline(y), m_width);
  });
}

void TIKBitmap::SetPixelFormat(TIKPixelFormat f) {
  if (f == m_format) return;
  if (m_format == iknull && m_width > 0 && m_height > 0) {
    Allocate(m_width, m_height, f);
    return;
  }
  // A buffer without pixels has nothing to convert: it only takes the new format (an
  // allocation of no rows would fail and leave the old one).
  if (m_format == iknull || m_width <= 0 || m_height <= 0) {
    if (f < ikVirtual) SetFormatFields(f);
    return;
  }
  if (f == iknull || f >= ikVirtual) {
    FreeImage(true);
    return;
  }
  // Move the image aside, keeping this buffer's attributes, and convert it back in.
  TIKBitmap old;
  old.MoveStorageFrom(*this);
  old.m_palette = std::move(m_palette);
  old.m_paletteUsed = m_paletteUsed;
  old.m_alpha = std::move(m_alpha);
  old.m_blackValue = m_blackValue;
  old.m_whiteValue = m_whiteValue;
  old.m_minFileSize = m_minFileSize;
  m_fullReallocate = true;
  if (!Allocate(old.m_width, old.m_height, f)) {
    // Not enough room for the converted image: keep the old one unchanged.
    MoveStorageFrom(old);
    m_palette = std::move(old.m_palette);
    m_alpha = std::move(old.m_alpha);
    return;
  }
  CopyAndConvertFormat(old);
  if (old.m_format == ik8g || old.m_format == ik16g) m_blackValue = m_whiteValue = 0;
}

} // namespace ink
