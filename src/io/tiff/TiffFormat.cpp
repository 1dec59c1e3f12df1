/*
 * Turns one page's directory entries into two things: a TTiffDirectory with the layout the pixel
 * decoder needs, and the descriptive fields of TIOParams. It also maps compression and photometric
 * codes between tag values and TIOParams enums, and turns doubles into 32-bit rationals.
 * ReadDirectory runs ReadLayout and then FillParams, and that order is required: FillParams reads
 * the bits, compression, photometric and colour map that ReadLayout left in dir. A missing or
 * unreadable tag takes its default. An unreadable layout tag is only noted in dir.unreadableTag,
 * for the caller to act on.
 */
#include "io/tiff/TiffFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ink::tiff {

using io::TIfdEntry;
using io::TIfdReader;

// Code 3 always gives the one-dimensional group 3 value; FillParams upgrades it when T4Options
// asks for two-dimensional coding. Any code not listed gives ioTIFF_UNKNOWN.
TIOTIFFCompression CompressionOfCode(uint32_t code) {
  switch (code) {
  case cmpNone:
    return ioTIFF_UNCOMPRESSED;
  case cmpCcittRle:
    return ioTIFF_CCITT1D;
  case cmpCcittT4:
    return ioTIFF_G3FAX1D;
  case cmpCcittT6:
    return ioTIFF_G4FAX;
  case cmpLzw:
    return ioTIFF_LZW;
  case cmpOldJpeg:
    return ioTIFF_OLDJPEG;
  case cmpJpeg:
    return ioTIFF_JPEG;
  case cmpPackBits:
    return ioTIFF_PACKBITS;
  case cmpAdobeDeflate:
    return ioTIFF_ZIP;
  case cmpDeflate:
    return ioTIFF_DEFLATE;
  default:
    return ioTIFF_UNKNOWN;
  }
}

// Not an exact inverse: both group 3 variants give 3, and both ZIP and DEFLATE give 32946, so code
// 8 read in comes back as 32946. Every other value, unknown ones included, gives 1 (uncompressed).
uint32_t CodeOfCompression(TIOTIFFCompression c) {
  switch (c) {
  case ioTIFF_CCITT1D:
    return cmpCcittRle;
  case ioTIFF_G3FAX1D:
  case ioTIFF_G3FAX2D:
    return cmpCcittT4;
  case ioTIFF_G4FAX:
    return cmpCcittT6;
  case ioTIFF_LZW:
    return cmpLzw;
  case ioTIFF_OLDJPEG:
    return cmpOldJpeg;
  case ioTIFF_JPEG:
    return cmpJpeg;
  case ioTIFF_PACKBITS:
    return cmpPackBits;
  case ioTIFF_ZIP:
  case ioTIFF_DEFLATE:
    return cmpDeflate;
  default:
    return cmpNone;
  }
}

// Any unlisted code, 7 included, is read as RGB.
TIOTIFFPhotometInterpret PhotometricOfCode(uint32_t code) {
  switch (code) {
  case phWhiteIsZero:
    return ioTIFF_WHITEISZERO;
  case phBlackIsZero:
    return ioTIFF_BLACKISZERO;
  case phPalette:
    return ioTIFF_RGBPALETTE;
  case phMask:
    return ioTIFF_TRANSPMASK;
  case phSeparated:
    return ioTIFF_CMYK;
  case phYCbCr:
    return ioTIFF_YCBCR;
  case phCieLab:
    return ioTIFF_CIELAB;
  default:
    return ioTIFF_RGB;
  }
}

// Values are read in the reader's byte order. For example, a SHORT entry of count 3 takes 6 bytes,
// read by U16 at offsets 0, 2 and 4. RATIONAL, ASCII and other non-integer types give an empty
// vector.
std::vector<uint64_t> ReadUIntArray(TIfdReader& reader, const TIfdEntry& e, uint64_t maxCount) {
  std::vector<uint64_t> values;
  const int size = io::IfdTypeSize(e.Type);
  // Count and element size are checked before ValueBytes, so an absurd count is refused without
  // allocating for it.
  if (e.Count == 0 || e.Count > maxCount || (size != 1 && size != 2 && size != 4)) return values;
  if (e.Type != io::ifdBYTE && e.Type != io::ifdSHORT && e.Type != io::ifdLONG && e.Type != io::ifdIFD &&
      e.Type != io::ifdUNDEFINED)
    return values;
  const auto bytes = reader.ValueBytes(e);
  if (!bytes) return values;
  values.resize(e.Count);
  const uint8_t* p = bytes->data();
  for (uint32_t i = 0; i < e.Count; ++i, p += size)
    values[i] = size == 1 ? *p : size == 2 ? reader.U16(p) : reader.U32(p);
  return values;
}

namespace {

uint32_t UIntOr(TIfdReader& reader, const std::vector<TIfdEntry>& entries, uint16_t tag, uint32_t fallback) {
  const TIfdEntry* e = io::FindIfdEntry(entries, tag);
  if (!e) return fallback;
  return reader.GetUInt(*e).value_or(fallback);
}

// NaN or infinity from the entry also falls back, so callers can do arithmetic on the result
// without further checks.
double NumberOr(TIfdReader& reader, const std::vector<TIfdEntry>& entries, uint16_t tag, double fallback) {
  const TIfdEntry* e = io::FindIfdEntry(entries, tag);
  if (!e) return fallback;
  const double v = reader.GetNumber(*e).value_or(fallback);
  return std::isfinite(v) ? v : fallback;
}

std::string Text(TIfdReader& reader, const std::vector<TIfdEntry>& entries, uint16_t tag) {
  const TIfdEntry* e = io::FindIfdEntry(entries, tag);
  return e ? reader.GetAscii(*e) : std::string();
}

// Returns 0 for a value that is not positive, NaN, or above 1e7; the caller replaces that 0 with
// kDefaultDpi. For example, 299.6 becomes 300.
int RoundDpi(double v) {
  if (!(v > 0) || v > 1e7) return 0;
  return static_cast<int>(std::nearbyint(v));
}

// The bound keeps the truncating cast within int; out-of-range or non-finite positions become 0.
int TruncPosition(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return 0;
  return static_cast<int>(v);
}

// Offsets and byte counts may not outnumber what a file could hold (one per 4 bytes).
constexpr uint64_t kMaxStripEntries = 1u << 24;

// A layout tag that is present but whose value lies outside the file makes the page unreadable:
// its default would decode the pixels wrongly.
void CheckLayoutValues(TIfdReader& reader, const std::vector<TIfdEntry>& entries, TTiffDirectory& dir) {
  // When several layout tags are unreadable, only the last one in entry order stays recorded.
  // Scalar tags are tested by reading their value; array tags are tested by reading their bytes.
  for (const TIfdEntry& e : entries) {
    switch (e.Tag) {
    case tagImageWidth:
    case tagImageLength:
    case tagBitsPerSample:
    case tagCompression:
    case tagPhotometric:
    case tagSamplesPerPixel:
    case tagRowsPerStrip:
    case tagPlanarConfig:
    case tagPredictor:
    case tagFillOrder:
    case tagTileWidth:
    case tagTileLength:
    case tagExtraSamples:
      if (!reader.GetUInt(e)) dir.unreadableTag = e.Tag;
      break;
    case tagStripOffsets:
    case tagStripByteCounts:
    case tagTileOffsets:
    case tagTileByteCounts:
    case tagColorMap:
    case tagJpegTables:
    case tagYCbCrSubSampling:
    // These tags have no enumerator, so they are listed by number.
    case 512: // JPEGProc
    case 513: // JPEGInterchangeFormat
    case 529: // YCbCrCoefficients
    case 532: // ReferenceBlackWhite
      if (!reader.ValueBytes(e)) dir.unreadableTag = e.Tag;
      break;
    default:
      break;
    }
  }
}

// Tags of JPEG and YCbCr data. Coefficients and reference values that are not positive
// ranges keep their defaults, so the conversion never divides by zero.
void ReadCodingTags(TIfdReader& reader, const std::vector<TIfdEntry>& entries, TTiffDirectory& dir) {
  constexpr uint16_t tagJpegProc = 512, tagJpegInterchange = 513, tagJpegInterchangeLength = 514,
                     tagYCbCrCoefficients = 529, tagReferenceBlackWhite = 532;
  // An unreadable value leaves the kind at 0, meaning neither associated nor unassociated alpha.
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagExtraSamples))
    dir.extraSampleKind = reader.GetUInt(*e).value_or(0);
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagJpegTables))
    dir.jpegTables = reader.ValueBytes(*e).value_or(std::vector<uint8_t>{});
  dir.jpegProc = UIntOr(reader, entries, tagJpegProc, 0);
  // An offset of 0 counts as no interchange stream at all.
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagJpegInterchange)) {
    dir.jpegInterchange = reader.GetUInt(*e).value_or(0);
    dir.haveJpegInterchange = dir.jpegInterchange != 0;
  }
  dir.jpegInterchangeLength = UIntOr(reader, entries, tagJpegInterchangeLength, 0);
  // Fewer than two values keeps the 2 x 2 default; a single unreadable value also becomes 2.
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagYCbCrSubSampling); e && e->Count >= 2) {
    dir.subsamplingH = reader.GetUInt(*e, 0).value_or(2);
    dir.subsamplingV = reader.GetUInt(*e, 1).value_or(2);
  }
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagYCbCrCoefficients); e && e->Count >= 3) {
    const double r = reader.GetNumber(*e, 0).value_or(0), g = reader.GetNumber(*e, 1).value_or(0),
                 b = reader.GetNumber(*e, 2).value_or(0);
    // All three must lie strictly between 0 and 1, or all three keep their defaults. For example,
    // 0.2126, 0.7152, 0.0722 is accepted, and 0, 1, 0 is not.
    if (r > 0 && g > 0 && b > 0 && r < 1 && g < 1 && b < 1)
      dir.lumaRed = r, dir.lumaGreen = g, dir.lumaBlue = b;
  }
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagReferenceBlackWhite); e && e->Count >= 6) {
    double v[6];
    // An unreadable value becomes -1. Each black/white pair must then be finite and at least 1
    // apart, or all six defaults stay. For example, 0, 0 for luma fails the test.
    for (uint32_t i = 0; i < 6; ++i) v[i] = reader.GetNumber(*e, i).value_or(-1);
    bool ok = true;
    for (int c = 0; c < 3; ++c)
      ok = ok && std::isfinite(v[2 * c]) && std::isfinite(v[2 * c + 1]) && v[2 * c + 1] - v[2 * c] >= 1;
    if (ok) std::copy(v, v + 6, dir.referenceBlackWhite);
  }
}

void ReadLayout(TIfdReader& reader, const std::vector<TIfdEntry>& entries, TTiffDirectory& dir) {
  CheckLayoutValues(reader, entries, dir);
  dir.width = UIntOr(reader, entries, tagImageWidth, 0);
  dir.height = UIntOr(reader, entries, tagImageLength, 0);
  dir.samples = UIntOr(reader, entries, tagSamplesPerPixel, 1);
  dir.bits = UIntOr(reader, entries, tagBitsPerSample, 1);
  dir.compression = UIntOr(reader, entries, tagCompression, cmpNone);
  dir.photometric = UIntOr(reader, entries, tagPhotometric, phRgb);
  dir.planar = UIntOr(reader, entries, tagPlanarConfig, 1);
  // Any fill order other than 2, including absent or unreadable, becomes 1.
  dir.fillOrder = UIntOr(reader, entries, tagFillOrder, 1) == 2 ? 2 : 1;
  dir.predictor = UIntOr(reader, entries, tagPredictor, 1);
  dir.rowsPerStrip = UIntOr(reader, entries, tagRowsPerStrip, 0);
  // A strip taller than the picture is cut to its height. For example, a height of 100 with
  // RowsPerStrip 500 gives 100.
  if (dir.rowsPerStrip == 0 || dir.rowsPerStrip > dir.height) dir.rowsPerStrip = dir.height;
  dir.inkSet = UIntOr(reader, entries, tagInkSet, 1);
  dir.t4Options = UIntOr(reader, entries, tagT4Options, 0);
  // Holds the entry's count: one per extra sample.
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagExtraSamples)) dir.extraSamples = e->Count;
  dir.tileWidth = UIntOr(reader, entries, tagTileWidth, 0);
  dir.tileLength = UIntOr(reader, entries, tagTileLength, 0);
  const bool tiled = dir.Tiled();
  // A tiled page whose tile offset or count tags are missing falls back to the strip tags.
  const TIfdEntry* offsets = io::FindIfdEntry(entries, tiled ? tagTileOffsets : tagStripOffsets);
  if (!offsets && tiled) offsets = io::FindIfdEntry(entries, tagStripOffsets);
  const TIfdEntry* counts = io::FindIfdEntry(entries, tiled ? tagTileByteCounts : tagStripByteCounts);
  if (!counts && tiled) counts = io::FindIfdEntry(entries, tagStripByteCounts);
  if (offsets) dir.offsets = ReadUIntArray(reader, *offsets, kMaxStripEntries);
  if (counts) dir.byteCounts = ReadUIntArray(reader, *counts, kMaxStripEntries);
  // False also when the count tag is present but its value could not be read or was refused.
  dir.haveByteCounts = !dir.byteCounts.empty();
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagColorMap)) {
    // The cap 3 << 16 (196608) covers a full 16-bit palette; values are narrowed to 16 bits.
    const auto map = ReadUIntArray(reader, *e, 3u << 16);
    dir.colorMap.assign(map.begin(), map.end());
  }
  ReadCodingTags(reader, entries, dir);
  // A one-bit picture of one sample claiming RGB is a bilevel picture whose writer left the
  // photometric tag at its default.
  if (dir.samples == 1 && dir.bits == 1 && dir.compression >= cmpNone && dir.compression <= cmpCcittT6 &&
      dir.photometric == phRgb)
    dir.photometric = phWhiteIsZero;
}

// dir must already hold what ReadLayout read.
void FillParams(TIfdReader& reader, const std::vector<TIfdEntry>& entries, const TTiffDirectory& dir,
                TIOParams& p) {
  // The caps keep the narrowing to int in range.
  p.BitsPerSample = static_cast<int>(std::min<uint32_t>(dir.bits, 1024));
  p.SamplesPerPixel = static_cast<int>(std::min<uint32_t>(dir.samples, 1024));
  p.Width = p.OriginalWidth = static_cast<int>(std::min<uint32_t>(dir.width, INT32_MAX));
  p.Height = p.OriginalHeight = static_cast<int>(std::min<uint32_t>(dir.height, INT32_MAX));
  p.TIFF_ByteOrder = reader.Order() == io::TByteOrder::Big ? ioBigEndian : ioLittleEndian;
  p.TIFF_Orientation = static_cast<int>(UIntOr(reader, entries, tagOrientation, 1) & 0xffff);
  p.TIFF_Compression = CompressionOfCode(dir.compression);
  // Bit 0 of T4Options selects two-dimensional group 3 coding.
  if (dir.compression == cmpCcittT4 && (UIntOr(reader, entries, tagT4Options, 0) & 1))
    p.TIFF_Compression = ioTIFF_G3FAX2D;
  p.TIFF_PhotometInterpret = PhotometricOfCode(dir.photometric);
  p.TIFF_PlanarConf = static_cast<int>(std::min<uint32_t>(dir.planar, 1024));
  p.TIFF_FillOrder = static_cast<int>(dir.fillOrder);
  p.TIFF_DocumentName = Text(reader, entries, tagDocumentName);
  p.TIFF_ImageDescription = Text(reader, entries, tagImageDescription);
  p.TIFF_PageName = Text(reader, entries, tagPageName);
  if (const TIfdEntry* e = io::FindIfdEntry(entries, tagPageNumber); e && e->Count >= 2) {
    p.TIFF_PageNumber = static_cast<int>(reader.GetUInt(*e, 0).value_or(0) & 0xffff);
    p.TIFF_PageCount = static_cast<int>(reader.GetUInt(*e, 1).value_or(0) & 0xffff);
  }
  // Unit 3 is centimetres; multiplying by 2.54 turns per-centimetre values into per-inch ones. For
  // example, 118.11 per cm gives 299.999, which rounds to 300 dpi. Any other unit is taken as
  // inches.
  const double factor = UIntOr(reader, entries, tagResolutionUnit, 2) == 3 ? 2.54 : 1.0;
  const double xres = NumberOr(reader, entries, tagXResolution, kDefaultDpi);
  const double yres = NumberOr(reader, entries, tagYResolution, kDefaultDpi);
  p.DpiX = RoundDpi(xres * factor);
  p.DpiY = RoundDpi(yres * factor);
  if (p.DpiX == 0) p.DpiX = kDefaultDpi;
  if (p.DpiY == 0) p.DpiY = kDefaultDpi;
  // Positions are scaled by the same factor as the resolutions.
  p.TIFF_XPos = TruncPosition(NumberOr(reader, entries, tagXPosition, 0) * factor);
  p.TIFF_YPos = TruncPosition(NumberOr(reader, entries, tagYPosition, 0) * factor);
  p.EXIF_ImageDescription = p.TIFF_ImageDescription;
  p.EXIF_Make = Text(reader, entries, tagMake);
  p.EXIF_Model = Text(reader, entries, tagModel);
  p.EXIF_DateTime = Text(reader, entries, tagDateTime);
  p.EXIF_Software = Text(reader, entries, tagSoftware);
  p.EXIF_Artist = Text(reader, entries, tagArtist);
  p.EXIF_Copyright = Text(reader, entries, tagCopyright);
  p.EXIF_Orientation = p.TIFF_Orientation;
  // The EXIF resolutions keep the unrounded products, not the clamped dpi.
  p.EXIF_XResolution = xres * factor;
  p.EXIF_YResolution = yres * factor;
  p.EXIF_ResolutionUnit = static_cast<int>(UIntOr(reader, entries, tagResolutionUnit, 2) & 0xffff);
  // Clears any earlier map, so a page that is not a palette page leaves none.
  p.FreeColorMap();
  // bits <= 8 keeps the shift small, and the size test guarantees every index read below exists.
  // For 4 bits, n is 16, and entry i takes red from i, green from 16 + i and blue from 32 + i,
  // using each 16-bit value's high byte. TRGB is filled blue, green, red.
  if (dir.photometric == phPalette && dir.bits <= 8 && dir.colorMap.size() >= 3u << dir.bits) {
    const size_t n = size_t{1} << dir.bits;
    for (size_t i = 0; i < n; ++i)
      p.ColorMap.push_back(TRGB{static_cast<uint8_t>(dir.colorMap[2 * n + i] >> 8),
                                static_cast<uint8_t>(dir.colorMap[n + i] >> 8),
                                static_cast<uint8_t>(dir.colorMap[i] >> 8)});
    p.ColorMapCount = static_cast<int>(n);
  }
}

} // namespace

// Layout first, then params, since FillParams depends on dir.
void ReadDirectory(TIfdReader& reader, const std::vector<TIfdEntry>& entries, TTiffDirectory& dir,
                   TIOParams& params) {
  ReadLayout(reader, entries, dir);
  FillParams(reader, entries, dir, params);
}

// A value that is not positive, or NaN, gives 0/1; a value at or above 2^32 - 1 gives
// 4294967295/1.
void ToRational(double value, uint32_t& num, uint32_t& den) {
  num = 0;
  den = 1;
  if (!(value > 0)) return;
  if (value >= std::numeric_limits<uint32_t>::max()) {
    num = std::numeric_limits<uint32_t>::max();
    return;
  }
  // Convergents h/k of the continued fraction until one lies within the precision.
  double h0 = 1, h1 = 0, k0 = 0, k1 = 1, x = value;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const double h = a * h0 + h1, k = a * k0 + k1;
    // A convergent that no longer fits 32 bits ends the loop, keeping the last one that fits. So
    // 1e-10 stops after 0/1 and returns 0/1.
    if (h > std::numeric_limits<uint32_t>::max() || k > std::numeric_limits<uint32_t>::max()) break;
    h1 = h0;
    k1 = k0;
    h0 = h;
    k0 = k;
    // The second test stops once the remaining fraction is practically zero, before 1 / (x - a)
    // would blow up.
    if (std::fabs(value - h / k) < 5e-9 || x - a < 1e-12) break;
    x = 1.0 / (x - a);
  }
  num = static_cast<uint32_t>(h0);
  den = static_cast<uint32_t>(k0);
}

} // namespace ink::tiff
