#include "io/tiff/TiffWriteLayout.h"

#include <algorithm>

#include "io/common/PaletteHelpers.h"
#include "io/tiff/TiffFormat.h"

namespace ink::tiff {

namespace {

bool FullyOpaque(const TIKBitmap& alpha) {
  for (int y = 0; y < alpha.Height(); ++y) {
    const uint8_t* a = alpha.Scanline(y);
    if (std::any_of(a, a + alpha.Width(), [](uint8_t v) { return v != 255; })) return false;
  }
  return true;
}

bool IsCcitt(TIOTIFFCompression c) {
  return c == ioTIFF_CCITT1D || c == ioTIFF_G3FAX1D || c == ioTIFF_G3FAX2D || c == ioTIFF_G4FAX;
}
bool IsJpeg(TIOTIFFCompression c) { return c == ioTIFF_JPEG || c == ioTIFF_OLDJPEG; }

// Sets converted to a copy of b in format f; false when it could not be allocated.
bool ConvertInto(const TIKBitmap& b, TIKPixelFormat f, TTiffWriteSource& source) {
  TIKBitmap copy(b.Width(), b.Height(), f);
  if (copy.IsEmpty()) return false;
  copy.CopyAndConvertFormat(b);
  copy.RemoveAlphaChannel();
  source.converted = std::move(copy);
  source.bitmap = &source.converted;
  return true;
}

// One bit per pixel: an image of exactly two colours keeps them apart (the darker black),
// any other is converted (threshold at the mean grey level).
bool MakeBilevel(const TIKBitmap& bitmap, TTiffWriteSource& source) {
  if (bitmap.PixelFormat() == ik1g) return true;
  TIKBitmap copy24 = io::CopyAs24(bitmap);
  const TIKBitmap& b24 = copy24.IsEmpty() ? bitmap : copy24;
  if (b24.PixelFormat() != ik24RGB) return false;
  if (const auto two = io::FindTwoColours(b24)) {
    source.converted = io::TwoColourBits(b24, *two);
    source.bitmap = &source.converted;
    return !source.converted.IsEmpty();
  }
  return ConvertInto(b24, ik1g, source);
}

// The buffer the page is written from: the caller's when its format is written as it is,
// else a copy in ik1g or ik24RGB.
bool ChooseSource(const TIKBitmap& bitmap, const TIOParams& params, TTiffWriteSource& source) {
  source.bitmap = &bitmap;
  const int spp = params.SamplesPerPixel, bps = params.BitsPerSample;
  if (spp == 1 && bps == 1) return MakeBilevel(bitmap, source);
  const bool jpeg = IsJpeg(params.TIFF_Compression);
  switch (bitmap.PixelFormat()) {
  case ik24RGB:
  case ik48RGB:
    return true;
  case ikCMYK:
    return jpeg ? ConvertInto(bitmap, ik24RGB, source) : true;
  case ik8p:
  case ik8g:
    return spp == 1 && bps == 8 ? true : ConvertInto(bitmap, ik24RGB, source);
  case ik16g:
    return spp == 1 && bps == 16 ? true : ConvertInto(bitmap, ik24RGB, source);
  default:
    return ConvertInto(bitmap, ik24RGB, source);
  }
}

// Palette and grey pages: an ik8p or ik8g buffer as it is, a 16-bit grey buffer as its
// words, anything else through a quantizer of min(2^bits, 256) colours that decides between
// grey levels and a palette.
void PlanOneSample(TIOParams& params, TTiffWriteSource& source, TTiffWriteLayout& l) {
  if (params.TIFF_Compression != ioTIFF_LZW && params.TIFF_Compression != ioTIFF_PACKBITS &&
      params.TIFF_Compression != ioTIFF_ZIP)
    params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
  l.samples = 1;
  const TIKBitmap& b = *source.bitmap;
  if (b.PixelFormat() == ik8p) {
    l.rows = TTiffRows::Indices;
    l.bits = 8;
    l.photometric = phPalette;
    l.colorMap.assign(256, TRGB{});
    for (int i = 0; i < std::min(256, b.PaletteLength()); ++i)
      l.colorMap[static_cast<size_t>(i)] = b.PaletteEntry(i);
    params.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
    return;
  }
  if (b.PixelFormat() == ik8g || b.PixelFormat() == ik16g) {
    l.rows = b.PixelFormat() == ik8g ? TTiffRows::Grey8 : TTiffRows::Grey16;
    l.bits = b.PixelFormat() == ik8g ? 8 : 16;
    l.photometric = phBlackIsZero;
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    return;
  }
  int bits = params.BitsPerSample;
  if (bits < 2 || (bits > 8 && bits != 16)) bits = 8; // depths TIFF readers do not take
  source.quantizer = std::make_unique<TIKQuantizer>(b, std::min(1 << bits, 256));
  l.rows = TTiffRows::Quantized;
  if (source.quantizer->IsGrey()) {
    l.photometric = phBlackIsZero;
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  } else {
    if (bits == 16) bits = 8;
    l.photometric = phPalette;
    params.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
    l.colorMap.assign(size_t{1} << bits, TRGB{});
    const std::vector<TRGB>& pal = source.quantizer->Palette();
    std::copy_n(pal.begin(), std::min(pal.size(), l.colorMap.size()), l.colorMap.begin());
  }
  l.bits = static_cast<uint32_t>(bits);
  params.BitsPerSample = bits;
}

// JPEG pages take the photometric of the colour space they are coded in.
void PlanJpeg(TIOParams& params, const TIKBitmap& original, TTiffWriteLayout& l) {
  params.TIFF_Compression = ioTIFF_JPEG; // old-style JPEG is written as JPEG: few readers take the old kind
  l.compression = cmpJpeg;
  l.rows = TTiffRows::Jpeg;
  l.bits = 8;
  TIOJPEGColorSpace space = params.TIFF_JPEGColorSpace;
  if (original.PixelFormat() == ikCMYK) space = ioJPEG_CMYK;
  if (space == ioJPEG_YCbCrK) space = ioJPEG_RGB; // TIFF has no photometric for it
  params.TIFF_JPEGColorSpace = space;
  l.jpegSpace = space;
  switch (space) {
  case ioJPEG_GRAYLEV:
    l.samples = 1, l.photometric = phBlackIsZero, params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    break;
  case ioJPEG_CMYK:
    l.samples = 4, l.photometric = phSeparated, params.TIFF_PhotometInterpret = ioTIFF_CMYK;
    break;
  case ioJPEG_YCbCr:
    l.samples = 3, l.photometric = phYCbCr, params.TIFF_PhotometInterpret = ioTIFF_YCBCR;
    break;
  default:
    l.samples = 3, l.photometric = phRgb, params.TIFF_PhotometInterpret = ioTIFF_RGB;
    break;
  }
  params.SamplesPerPixel = static_cast<int>(l.samples);
  params.BitsPerSample = 8;
}

// Pages of several samples: RGB (with alpha when it is not fully opaque and the compression
// keeps it), 16-bit RGB, CMYK and CIE L*a*b*.
void PlanSeveralSamples(TIOParams& params, const TIKBitmap* alpha, TTiffWriteSource& source,
                        TTiffWriteLayout& l) {
  const TIKBitmap& b = *source.bitmap;
  TIOTIFFPhotometInterpret ph = params.TIFF_PhotometInterpret;
  if (b.PixelFormat() == ik48RGB) {
    l.rows = TTiffRows::Rgb48, l.samples = 3, l.bits = 16;
    ph = ioTIFF_RGB;
  } else if (b.PixelFormat() == ikCMYK) {
    l.rows = TTiffRows::Cmyk, l.samples = 4, l.bits = 8;
    ph = ioTIFF_CMYK;
  } else if (ph == ioTIFF_CMYK) {
    l.rows = TTiffRows::CmykFromRgb, l.samples = 4, l.bits = 8;
  } else if (ph == ioTIFF_CIELAB) {
    l.rows = TTiffRows::Lab, l.samples = 3, l.bits = 8;
  } else {
    // Palette, grey, YCbCr (without JPEG) and transparency-mask requests of several samples
    // are written as RGB.
    ph = ioTIFF_RGB;
    const bool keepAlpha =
        alpha &&
        (params.TIFF_Compression == ioTIFF_UNCOMPRESSED || params.TIFF_Compression == ioTIFF_LZW ||
         params.TIFF_Compression == ioTIFF_PACKBITS) &&
        !FullyOpaque(*alpha);
    l.rows = keepAlpha ? TTiffRows::Rgba : TTiffRows::Rgb;
    l.samples = keepAlpha ? 4 : 3;
    l.bits = 8;
    if (keepAlpha) source.alpha = alpha;
  }
  l.photometric = ph == ioTIFF_CMYK ? phSeparated : ph == ioTIFF_CIELAB ? phCieLab : phRgb;
  params.TIFF_PhotometInterpret = ph;
  params.BitsPerSample = static_cast<int>(l.bits);
  params.SamplesPerPixel = l.samples == 4 && l.rows == TTiffRows::Rgba ? 3 : static_cast<int>(l.samples);
}

// Compression codes that fit the rows: CCITT only for one bit, JPEG only for 8-bit colour.
void PlanCompression(TIOParams& params, TTiffWriteLayout& l) {
  TIOTIFFCompression& c = params.TIFF_Compression;
  if (c == ioTIFF_UNKNOWN) c = ioTIFF_UNCOMPRESSED;
  if (IsCcitt(c) && l.rows != TTiffRows::Bilevel) c = ioTIFF_UNCOMPRESSED;
  if (IsJpeg(c)) c = ioTIFF_UNCOMPRESSED; // pages JPEG codes were planned before
  l.compression = CodeOfCompression(c);
  l.predictor = c == ioTIFF_LZW && l.bits == 8 && l.samples == 3;
  if (IsCcitt(c)) {
    if (params.TIFF_FillOrder != 2) params.TIFF_FillOrder = 1;
    l.fillOrder2 = params.TIFF_FillOrder == 2;
    l.t4Options = c == ioTIFF_G3FAX2D ? 1 : 0;
    l.photometric = phWhiteIsZero;
    params.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
  }
}

// Strips of about kStripBytes of the buffer's rows (one strip for JPEG and Deflate); a last,
// shorter strip takes the rows the others leave.
void PlanStrips(const TIKBitmap& b, TTiffWriteLayout& l) {
  l.rowBytes = (static_cast<size_t>(b.Width()) * l.samples * l.bits + 7) / 8;
  const int64_t height = b.Height();
  int64_t strips = 1;
  if (l.compression != cmpAdobeDeflate && l.compression != cmpDeflate && l.compression != cmpJpeg)
    strips = std::max<int64_t>(1, height * b.RowLen() / kStripBytes);
  l.rowsPerStrip = static_cast<uint32_t>(std::max<int64_t>(1, height / strips));
  l.strips = static_cast<uint32_t>((height + l.rowsPerStrip - 1) / l.rowsPerStrip);
}

} // namespace

bool PlanTiffPage(const TIKBitmap& bitmap, const TIKBitmap* alpha, TIOParams& params,
                  TTiffWriteSource& source, TTiffWriteLayout& l) {
  if (!ChooseSource(bitmap, params, source)) return false;
  const TIKBitmap& b = *source.bitmap;
  if (b.PixelFormat() == ik1g) {
    l.rows = TTiffRows::Bilevel, l.samples = 1, l.bits = 1, l.photometric = phBlackIsZero;
    params.BitsPerSample = params.SamplesPerPixel = 1;
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    if (IsJpeg(params.TIFF_Compression)) params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    PlanCompression(params, l);
  } else if (params.SamplesPerPixel == 1 && b.PixelFormat() != ik48RGB && b.PixelFormat() != ikCMYK) {
    PlanOneSample(params, source, l);
    PlanCompression(params, l);
  } else if (IsJpeg(params.TIFF_Compression) && b.PixelFormat() == ik24RGB) {
    PlanJpeg(params, bitmap, l);
  } else {
    PlanSeveralSamples(params, alpha, source, l);
    PlanCompression(params, l);
  }
  PlanStrips(b, l);
  return true;
}

} // namespace ink::tiff
