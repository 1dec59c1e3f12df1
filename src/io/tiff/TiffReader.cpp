// The TIFF reader. It walks the directory chain to count the pages and find the one asked
// for, reads its tags, and decodes its strips or tiles block by block: read the block's
// bytes (offsets and counts checked against the file), reverse the bits for FillOrder 2,
// decompress into exactly the bytes the block should hold, undo the predictor, interleave
// planes, and convert each row into the buffer. The bytes read over all blocks never exceed
// the file's size, so the time is linear in the input whatever the directory claims.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Checked.h"
#include "core/Parallel.h"
#include "io/ImageLimits.h"
#include "io/common/Ifd.h"
#include "io/common/Orientation.h"
#include "io/jpeg/Jpeg.h"
#include "io/tiff/Tiff.h"
#include "io/tiff/TiffDecompress.h"
#include "io/tiff/TiffFormat.h"
#include "io/tiff/TiffJpeg.h"
#include "io/tiff/TiffMetadata.h"

namespace ink {

using namespace tiff;
using io::TIfdEntry;
using io::TIfdReader;

namespace {

constexpr uint16_t kTagSubIfds = 330;

// How the samples of a pixel become a colour.
enum class TTiffColour : uint8_t { Bilevel, Grey, Palette, Rgb, Cmyk, YCbCr, CieLab };

struct TTiffPage {
  TTiffDirectory dir;
  TTiffColour colour = TTiffColour::Rgb;
  bool invert = false;         // WhiteIsZero
  bool bigEndian = false;      // byte order of 16-bit samples
  int alphaSample = -1;        // index of the alpha sample, -1: none
  bool premultiplied = false;  // the colour samples are multiplied by alpha (associated alpha)
  bool jpeg = false;           // every block is a JPEG stream
  bool jpegToRgb = false;      // ... of YCbCr that the JPEG decoder turns into RGB
  uint32_t subH = 1, subV = 1; // YCbCr subsampling of uncompressed-style data
  uint32_t blockWidth = 0, blockHeight = 0, blocksAcross = 0, blocksDown = 0;
  int64_t fileSize = 0;
};

// Counts the directories of the chain and finds number `index`. Only each directory's entry
// count and next offset are read, and a directory met twice ends the walk.
int WalkChain(TStream& s, int64_t base, TIfdReader& reader, uint32_t first, int index, uint32_t& found) {
  std::unordered_set<uint32_t> seen;
  int count = 0;
  found = 0;
  uint32_t offset = first;
  const int64_t size = reader.Size();
  while (offset != 0 && count < io::kMaxIfdChain && seen.insert(offset).second) {
    uint8_t b[4];
    if (static_cast<int64_t>(offset) + 2 > size || s.Seek(base + offset, TSeekOrigin::Begin) < 0 ||
        s.Read(b, 2) != 2)
      break;
    const int n = reader.U16(b);
    if (n == 0) break;
    if (count == index) found = offset;
    ++count;
    const int64_t nextAt = static_cast<int64_t>(offset) + 2 + 12 * static_cast<int64_t>(n);
    if (nextAt + 4 > size || s.Seek(base + nextAt, TSeekOrigin::Begin) < 0 || s.Read(b, 4) != 4) break;
    offset = reader.U32(b);
  }
  return count;
}

// Reads the entries of the page asked for (or of its sub-image) and where they lie.
TCodecResult ReadPageEntries(TStream& s, int64_t base, TIfdReader& reader, uint32_t first, TIOParams& params,
                             std::vector<TIfdEntry>& entries, uint32_t& directoryAt,
                             const TProgressRec& progress) {
  if (first == 0) return CodecFail(progress, TCodecStatus::BadHeader, "first directory offset is 0");
  uint32_t pageAt = 0;
  const int pages = WalkChain(s, base, reader, first, std::max(params.TIFF_ImageIndex, 0), pageAt);
  params.ImageCount = params.TIFF_ImageCount = pages;
  if (pageAt == 0 || params.TIFF_ImageIndex < 0)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     "page " + std::to_string(params.TIFF_ImageIndex) + " of " + std::to_string(pages));
  uint32_t next = 0;
  if (!reader.ReadIfd(pageAt, entries, next))
    return CodecFail(progress, TCodecStatus::BadHeader, "directory does not fit in the file");
  directoryAt = pageAt;
  if (params.TIFF_SubIndex >= 0) {
    const TIfdEntry* sub = io::FindIfdEntry(entries, kTagSubIfds);
    const auto subs = sub ? ReadUIntArray(reader, *sub, 65536) : std::vector<uint64_t>{};
    if (static_cast<size_t>(params.TIFF_SubIndex) >= subs.size() ||
        !reader.ReadIfd(static_cast<uint32_t>(subs[static_cast<size_t>(params.TIFF_SubIndex)]), entries,
                        next))
      return CodecFail(progress, TCodecStatus::BadHeader,
                       "no sub-image " + std::to_string(params.TIFF_SubIndex));
    directoryAt = static_cast<uint32_t>(subs[static_cast<size_t>(params.TIFF_SubIndex)]);
  }
  return {};
}

// JPEG blocks of YCbCr come out of the JPEG decoder as RGB, whatever their subsampling. Other
// YCbCr data may be subsampled (1, 2 or 4 luma samples per chroma sample across and down;
// 2 x 2 when the tag is absent): then it is stored in data units of h x v luma samples
// followed by one Cb and one Cr, which only 8-bit chunky data with three samples can be.
TCodecResult ChooseYCbCrLayout(TTiffPage& page, const TTiffDirectory& d, const TProgressRec& progress) {
  const auto fail = [&](const std::string& what) {
    return CodecFail(progress, TCodecStatus::Unsupported, what);
  };
  if (page.jpeg) {
    if (d.planar == 2) return fail("JPEG-coded YCbCr in separate planes");
    page.colour = TTiffColour::Rgb;
    page.jpegToRgb = true;
    return {};
  }
  const auto valid = [](uint32_t f) { return f == 1 || f == 2 || f == 4; };
  if (!valid(d.subsamplingH) || !valid(d.subsamplingV))
    return fail("YCbCr subsampling " + std::to_string(d.subsamplingH) + " x " +
                std::to_string(d.subsamplingV));
  if (d.subsamplingH == 1 && d.subsamplingV == 1) return {};
  if (d.bits != 8 || d.samples != 3 || d.planar != 1)
    return fail("subsampled YCbCr of " + std::to_string(d.samples) + " x " + std::to_string(d.bits) +
                " bits in planar configuration " + std::to_string(d.planar));
  page.subH = d.subsamplingH;
  page.subV = d.subsamplingV;
  return {};
}

TCodecResult ChooseColour(TTiffPage& page, const TTiffDirectory& d, const TProgressRec& progress) {
  const auto fail = [&](const std::string& what) {
    return CodecFail(progress, TCodecStatus::Unsupported, what);
  };
  if (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8 && d.bits != 12 && d.bits != 16)
    return fail(std::to_string(d.bits) + " bits per sample");
  if (d.samples == 0 || d.samples > 16) return fail(std::to_string(d.samples) + " samples per pixel");
  if (d.planar != 1 && d.planar != 2) return fail("planar configuration " + std::to_string(d.planar));
  uint32_t base = 1;
  switch (d.photometric) {
  case phWhiteIsZero:
  case phBlackIsZero:
    page.invert = d.photometric == phWhiteIsZero;
    page.colour = d.bits == 1 && d.samples == 1 ? TTiffColour::Bilevel : TTiffColour::Grey;
    break;
  case phPalette:
    if (d.bits > 8) return fail("palette of " + std::to_string(d.bits) + " bits");
    if (d.colorMap.size() < (3u << d.bits))
      return CodecFail(progress, TCodecStatus::BadHeader, "colour map shorter than 3 x 2^bits");
    page.colour = TTiffColour::Palette;
    break;
  case phRgb:
    page.colour = TTiffColour::Rgb, base = 3;
    break;
  case phSeparated:
    if (d.inkSet != 1) return fail("ink set " + std::to_string(d.inkSet));
    page.colour = TTiffColour::Cmyk, base = 4;
    break;
  case phYCbCr:
    page.colour = TTiffColour::YCbCr, base = 3;
    break;
  case phCieLab:
    page.colour = TTiffColour::CieLab, base = 3;
    break;
  default:
    return fail("photometric interpretation " + std::to_string(d.photometric));
  }
  if (d.samples < base)
    return fail(std::to_string(d.samples) + " samples for that photometric interpretation");
  if (page.colour != TTiffColour::Bilevel && d.samples > base &&
      (d.extraSamples > 0 || (d.samples == 2 && d.bits == 8) || (d.photometric == phRgb && d.samples == 4)))
    page.alphaSample = static_cast<int>(base);
  page.premultiplied = page.alphaSample >= 0 && d.extraSampleKind == 1 &&
                       (page.colour == TTiffColour::Rgb || page.colour == TTiffColour::Grey);
  page.jpeg = d.compression == cmpJpeg || d.compression == cmpOldJpeg;
  if (page.jpeg && d.bits != 8) return fail("JPEG data of " + std::to_string(d.bits) + " bits");
  if (page.colour == TTiffColour::YCbCr) return ChooseYCbCrLayout(page, d, progress);
  return {};
}

TCodecResult CheckCompression(const TTiffDirectory& d, const TProgressRec& progress) {
  switch (d.compression) {
  case cmpNone:
  case cmpPackBits:
  case cmpLzw:
  case cmpAdobeDeflate:
  case cmpDeflate:
  case cmpJpeg:
  case cmpOldJpeg: // without an interchange-format stream: every strip a JPEG stream
    return {};
  case cmpCcittRle:
  case cmpCcittT4:
  case cmpCcittT6:
    if (d.bits == 1 && d.samples == 1) return {};
    return CodecFail(progress, TCodecStatus::Unsupported, "CCITT coding of more than one bit per pixel");
  default:
    return CodecFail(progress, TCodecStatus::Unsupported, "compression " + std::to_string(d.compression));
  }
}

// Block geometry: strips are whole rows, tiles their own size; either way the offsets must
// name every block of every plane.
TCodecResult PlanBlocks(TTiffPage& page, const TProgressRec& progress) {
  const TTiffDirectory& d = page.dir;
  if (d.Tiled()) {
    if (TCodecResult r = CheckImageSize(d.tileWidth, d.tileLength); !r.ok())
      return CodecFail(progress, r.Status, "tile " + r.Detail);
    page.blockWidth = d.tileWidth;
    page.blockHeight = d.tileLength;
  } else {
    page.blockWidth = d.width;
    page.blockHeight = d.rowsPerStrip;
  }
  page.blocksAcross = (d.width + page.blockWidth - 1) / page.blockWidth;
  page.blocksDown = (d.height + page.blockHeight - 1) / page.blockHeight;
  if (d.offsets.empty()) return CodecFail(progress, TCodecStatus::BadHeader, "no strip or tile offsets");
  return {};
}

// Reads the stored bytes of block i, within the file and within what is left of the budget
// of bytes the whole page may read.
std::vector<uint8_t> ReadBlockBytes(TStream& s, int64_t base, const TTiffPage& page, size_t i,
                                    size_t expected, uint64_t& budget) {
  const TTiffDirectory& d = page.dir;
  const uint64_t offset = d.offsets[i];
  if (offset >= static_cast<uint64_t>(page.fileSize)) return {};
  const uint64_t available = static_cast<uint64_t>(page.fileSize) - offset;
  uint64_t count = 0;
  if (i < d.byteCounts.size() && d.byteCounts[i] > 0) {
    count = d.byteCounts[i];
  } else {
    // No count: up to the next block that starts further on, or the end of the file.
    count = available;
    for (uint64_t o : d.offsets)
      if (o > offset) count = std::min(count, o - offset);
  }
  if (d.compression == cmpNone) count = std::max<uint64_t>(count, expected);
  count = std::min({count, available, budget});
  budget -= count;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (count == 0 || s.Seek(base + static_cast<int64_t>(offset), TSeekOrigin::Begin) < 0) return {};
  bytes.resize(s.Read(bytes.data(), bytes.size()));
  return bytes;
}

// The `bits`-bit value (at most 16) that starts at bit `at` of a row packed most significant
// bit first. Reads only the bytes the value lies in.
unsigned GetBits(const uint8_t* row, size_t at, uint32_t bits) {
  unsigned v = 0;
  const size_t first = at >> 3, last = (at + bits - 1) >> 3;
  for (size_t k = first; k <= last; ++k) v = (v << 8) | row[k];
  return (v >> (8 * (last - first + 1) - bits - (at & 7))) & ((1u << bits) - 1);
}

// Adds a `bits`-bit value at bit `at` of a zeroed row packed most significant bit first.
void OrBits(uint8_t* row, size_t at, uint32_t bits, unsigned v) {
  const size_t first = at >> 3, last = (at + bits - 1) >> 3;
  const unsigned shifted = v << (8 * (last - first + 1) - bits - (at & 7));
  for (size_t k = last + 1; k-- > first;) row[k] = static_cast<uint8_t>(row[k] | (shifted >> (8 * (last - k))));
}

// Sample i of a row as 8 bits: 16-bit samples by their high byte, 12-bit ones by their
// upper 8 bits, 1- to 4-bit ones scaled to 0..255 (raw: as stored, for colour map indices).
uint8_t Sample(const uint8_t* row, size_t i, uint32_t bits, bool bigEndian, bool raw) {
  switch (bits) {
  case 8:
    return row[i];
  case 16:
    return row[2 * i + (bigEndian ? 0 : 1)];
  case 12:
    return static_cast<uint8_t>(GetBits(row, i * 12, 12) >> 4);
  default: {
    const unsigned mask = (1u << bits) - 1, v = GetBits(row, i * bits, bits);
    return static_cast<uint8_t>(raw ? v : v * 255 / mask);
  }
  }
}

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// YCbCr to RGB as TIFF 6.0 gives it: the samples are first scaled from their reference black
// and white to 0..255 (luma) and -127..127 (chroma), then the luma coefficients undo the mix.
// The reference values default to 0, 255, 128, 255, 128, 255: chroma centred on 128, which is
// how every YCbCr writer stores it (a default of 0 for the chroma black would shift every colour).
TRGB YCbCrToRgb(const TTiffDirectory& d, uint8_t y8, uint8_t cb8, uint8_t cr8) {
  const double* ref = d.referenceBlackWhite;
  const double y = (y8 - ref[0]) * 255 / (ref[1] - ref[0]);
  const double cb = (cb8 - ref[2]) * 127 / (ref[3] - ref[2]);
  const double cr = (cr8 - ref[4]) * 127 / (ref[5] - ref[4]);
  const double r = cr * (2 - 2 * d.lumaRed) + y;
  const double b = cb * (2 - 2 * d.lumaBlue) + y;
  const double g = (y - d.lumaBlue * b - d.lumaRed * r) / d.lumaGreen;
  return TRGB{Clamp255(b), Clamp255(g), Clamp255(r)};
}

double LabToLinear(double t) {
  return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
}
double ToSrgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

// CIE L*a*b* (D65 white) to sRGB.
TRGB LabToRgb(uint8_t l8, uint8_t a8, uint8_t b8) {
  const double l = l8 * 100.0 / 255, a = static_cast<int8_t>(a8), bb = static_cast<int8_t>(b8);
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
  const double x = 0.95047 * LabToLinear(fx), y = LabToLinear(fy), z = 1.08883 * LabToLinear(fz);
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  return TRGB{Clamp255(ToSrgb(b)), Clamp255(ToSrgb(g)), Clamp255(ToSrgb(r))};
}

TRGB PixelColour(const TTiffPage& page, const uint8_t* row, size_t x) {
  const TTiffDirectory& d = page.dir;
  const size_t i = x * d.samples;
  const auto s = [&](size_t c) { return Sample(row, i + c, d.bits, page.bigEndian, false); };
  switch (page.colour) {
  case TTiffColour::Grey: {
    const uint8_t g = page.invert ? static_cast<uint8_t>(255 - s(0)) : s(0);
    return TRGB{g, g, g};
  }
  case TTiffColour::Palette: {
    const size_t n = size_t{1} << d.bits, k = Sample(row, i, d.bits, page.bigEndian, true);
    return TRGB{static_cast<uint8_t>(d.colorMap[2 * n + k] >> 8),
                static_cast<uint8_t>(d.colorMap[n + k] >> 8), static_cast<uint8_t>(d.colorMap[k] >> 8)};
  }
  case TTiffColour::Cmyk: {
    const int k = 255 - s(3);
    return TRGB{static_cast<uint8_t>((255 - s(2)) * k / 255), static_cast<uint8_t>((255 - s(1)) * k / 255),
                static_cast<uint8_t>((255 - s(0)) * k / 255)};
  }
  case TTiffColour::YCbCr:
    return YCbCrToRgb(d, s(0), s(1), s(2));
  case TTiffColour::CieLab:
    return LabToRgb(s(0), s(1), s(2));
  default:
    return TRGB{s(2), s(1), s(0)};
  }
}

// A colour stored multiplied by its alpha (associated alpha), divided back to the colour
// itself, rounded; a transparent pixel keeps what it holds.
TRGB Unpremultiply(TRGB c, uint8_t a) {
  if (a == 0 || a == 255) return c;
  const auto un = [a](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + a / 2) / a)); };
  return TRGB{un(c.b), un(c.g), un(c.r)};
}

// Converts n pixels of one chunky row, starting at column x0 of the picture.
void ConvertRow(const TTiffPage& page, const uint8_t* src, uint32_t x0, uint32_t n, uint8_t* dst,
                uint8_t* alpha) {
  if (page.colour == TTiffColour::Bilevel) {
    const uint8_t flip = page.invert ? 0xFF : 0x00;
    if (x0 % 8 == 0) {
      for (uint32_t k = 0; k < (n + 7) / 8; ++k) dst[x0 / 8 + k] = src[k] ^ flip;
    } else {
      for (uint32_t x = 0; x < n; ++x)
        SetBit(dst, static_cast<int>(x0 + x), GetBit(src, static_cast<int>(x)) != page.invert);
    }
    return;
  }
  for (uint32_t x = 0; x < n; ++x) {
    TRGB c = PixelColour(page, src, x);
    uint8_t* p = dst + 3 * static_cast<size_t>(x0 + x);
    if (alpha) {
      const uint8_t a = Sample(src, x * page.dir.samples + static_cast<size_t>(page.alphaSample),
                               page.dir.bits, page.bigEndian, false);
      alpha[x0 + x] = a;
      if (page.premultiplied) c = Unpremultiply(c, a);
    }
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
}

size_t RowBytes(uint32_t width, uint32_t samples, uint32_t bits) {
  return static_cast<size_t>((static_cast<uint64_t>(width) * samples * bits + 7) / 8);
}

bool Subsampled(const TTiffPage& page) { return page.subH > 1 || page.subV > 1; }

// Bytes of one plane's block of `rows` rows as it decompresses: whole rows, or for subsampled
// YCbCr whole data units (h x v luma samples, then Cb and Cr) covering the rows.
size_t PlaneBlockBytes(const TTiffPage& page, uint32_t rows) {
  const TTiffDirectory& d = page.dir;
  if (Subsampled(page)) {
    const size_t across = (page.blockWidth + page.subH - 1) / page.subH,
                 down = (rows + page.subV - 1) / page.subV;
    return across * down * (page.subH * page.subV + 2);
  }
  const bool planes = d.planar == 2 && d.samples > 1;
  return RowBytes(page.blockWidth, planes ? 1 : d.samples, d.bits) * rows;
}

// The stored bytes of every block, read in file order before any is decoded (the bit order
// of FillOrder 2 already put right). Reading is serial; decoding is not.
std::vector<std::vector<uint8_t>> ReadAllBlocks(TStream& s, int64_t base, const TTiffPage& page) {
  const TTiffDirectory& d = page.dir;
  const bool planes = d.planar == 2 && d.samples > 1;
  uint64_t budget = static_cast<uint64_t>(page.fileSize);
  const size_t blocksPerPlane = static_cast<size_t>(page.blocksAcross) * page.blocksDown;
  std::vector<std::vector<uint8_t>> blocks(
      std::min(d.offsets.size(), blocksPerPlane * (planes ? d.samples : 1)));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t row = (i % blocksPerPlane) / page.blocksAcross;
    const uint32_t y0 = static_cast<uint32_t>(row) * page.blockHeight;
    if (y0 >= d.height) continue;
    const uint32_t rows = d.Tiled() ? page.blockHeight : std::min(page.blockHeight, d.height - y0);
    blocks[i] = ReadBlockBytes(s, base, page, i, PlaneBlockBytes(page, rows), budget);
    // A JPEG stream is a sequence of bytes, not of bits: its fill order means nothing.
    if (d.fillOrder == 2 && !page.jpeg) ReverseBits(blocks[i]);
  }
  return blocks;
}

// Decodes one block of every plane into chunky rows and converts them into the picture.
class TBlockDecoder {
public:
  TBlockDecoder(const TTiffPage& page, const std::vector<std::vector<uint8_t>>& blocks,
                TTiffLzwDecompFunc lzw)
      : m_page(page), m_blocks(blocks), m_lzw(lzw) {}

  // Block group g (one block of every plane); returns how the data of its planes ended.
  TDecodeOutcome Decode(size_t g, TIKBitmap& bitmap, TIKBitmap* alpha) {
    const TTiffDirectory& d = m_page.dir;
    const uint32_t by = static_cast<uint32_t>(g / m_page.blocksAcross),
                   bx = static_cast<uint32_t>(g % m_page.blocksAcross);
    const uint32_t y0 = by * m_page.blockHeight;
    // A strip holds only the rows left; a tile always has its full size.
    const uint32_t rows = d.Tiled() ? m_page.blockHeight : std::min(m_page.blockHeight, d.height - y0);
    const TDecodeOutcome outcome = DecodeSamples(g, rows);
    const size_t chunkyRow = RowBytes(m_page.blockWidth, d.samples, d.bits);
    const uint32_t x0 = bx * m_page.blockWidth, n = std::min(m_page.blockWidth, d.width - x0);
    for (uint32_t r = 0; r < rows && y0 + r < d.height; ++r) {
      const int y = static_cast<int>(y0 + r);
      ConvertRow(m_page, m_chunky.data() + r * chunkyRow, x0, n, bitmap.Scanline(y),
                 alpha ? alpha->Scanline(y) : nullptr);
    }
    return outcome;
  }

private:
  TDecodeOutcome DecodeSamples(size_t g, uint32_t rows) {
    const TTiffDirectory& d = m_page.dir;
    const bool planes = d.planar == 2 && d.samples > 1;
    const uint32_t perBlock = planes ? 1 : d.samples;
    const size_t rowBytes = RowBytes(m_page.blockWidth, perBlock, d.bits);
    const size_t blocksPerPlane = static_cast<size_t>(m_page.blocksAcross) * m_page.blocksDown;
    m_chunky.assign(RowBytes(m_page.blockWidth, d.samples, d.bits) * rows, 0);
    TDecodeOutcome worst = TDecodeOutcome::Complete;
    for (uint32_t p = 0; p < (planes ? d.samples : 1); ++p) {
      const size_t index = g + p * blocksPerPlane;
      std::vector<uint8_t>& out = Subsampled(m_page) ? m_units : planes ? m_plane : m_chunky;
      out.assign(PlaneBlockBytes(m_page, rows), 0);
      const TDecodeOutcome outcome =
          index < m_blocks.size() ? DecodeBlock(m_blocks[index], out, rows, perBlock) : TDecodeOutcome::Short;
      if (outcome == TDecodeOutcome::Corrupt ||
          (outcome == TDecodeOutcome::Short && worst == TDecodeOutcome::Complete))
        worst = outcome;
      if (d.predictor == 2 && !Subsampled(m_page) &&
          (d.compression == cmpLzw || d.compression == cmpAdobeDeflate || d.compression == cmpDeflate))
        UndoPredictor(out, rowBytes, perBlock, d.bits, m_page.bigEndian);
      if (planes) Interleave(p, rows);
    }
    if (Subsampled(m_page)) ExpandDataUnits(rows);
    return worst;
  }

  TDecodeOutcome DecodeBlock(std::span<const uint8_t> data, std::vector<uint8_t>& out, uint32_t rows,
                             uint32_t samples) {
    const TTiffDirectory& d = m_page.dir;
    if (m_page.jpeg) {
      const TJpegBlock block{.tables = d.jpegTables,
                             .width = m_page.blockWidth,
                             .rows = rows,
                             .maxRows = m_page.blockHeight,
                             .samples = samples,
                             .yCbCr = m_page.jpegToRgb};
      return DecodeJpegBlock(data, out, block);
    }
    const TFaxOptions fax{
        .compression = d.compression, .width = m_page.blockWidth, .twoDimensional = (d.t4Options & 1) != 0};
    return DecompressStrip(d.compression, data, out, m_lzw, fax);
  }

  // Places plane p's samples at their place among every pixel's samples.
  void Interleave(uint32_t p, uint32_t rows) {
    const TTiffDirectory& d = m_page.dir;
    const size_t w = m_page.blockWidth;
    if (d.bits % 8 == 0) {
      const size_t bytes = d.bits / 8;
      for (size_t r = 0; r < rows; ++r)
        for (size_t x = 0; x < w; ++x)
          std::memcpy(m_chunky.data() + (r * w * d.samples + x * d.samples + p) * bytes,
                      m_plane.data() + (r * w + x) * bytes, bytes);
      return;
    }
    // Samples of 1, 2, 4 or 12 bits: rows of each are padded to whole bytes.
    const size_t planeRow = RowBytes(m_page.blockWidth, 1, d.bits),
                 chunkyRow = RowBytes(m_page.blockWidth, d.samples, d.bits);
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t* src = m_plane.data() + r * planeRow;
      uint8_t* dst = m_chunky.data() + r * chunkyRow;
      for (size_t x = 0; x < w; ++x)
        OrBits(dst, (x * d.samples + p) * d.bits, d.bits, GetBits(src, x * d.bits, d.bits));
    }
  }

  // Spreads subsampled YCbCr data units over the pixels they cover (each pixel gets its
  // unit's chroma):
  //   unit of 2 x 2:  Y00 Y01 Y10 Y11 Cb Cr  ->  pixels (0,0) (1,0) (0,1) (1,1)
  void ExpandDataUnits(uint32_t rows) {
    const uint32_t h = m_page.subH, v = m_page.subV, w = m_page.blockWidth;
    const size_t unit = h * v + 2, across = (w + h - 1) / h;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* u = m_units.data() + ((y / v) * across + x / h) * unit;
        uint8_t* px = m_chunky.data() + (static_cast<size_t>(y) * w + x) * 3;
        px[0] = u[(y % v) * h + x % h];
        px[1] = u[h * v];
        px[2] = u[h * v + 1];
      }
  }

  const TTiffPage& m_page;
  const std::vector<std::vector<uint8_t>>& m_blocks;
  TTiffLzwDecompFunc m_lzw;
  std::vector<uint8_t> m_chunky, m_plane, m_units;
};

// Blocks decode side by side when nothing is shared between them: the buffer in memory, the
// built-in LZW decoder, and one-bit blocks that start at whole bytes.
bool DecodeInParallel(const TTiffPage& page, const TIKBitmap& bitmap, TTiffLzwDecompFunc lzw) {
  return bitmap.IsMemoryResident() && (lzw == nullptr || lzw == TiffLzwDecode) &&
         (page.colour != TTiffColour::Bilevel || page.blockWidth % 8 == 0);
}

TCodecResult DecodePixels(TStream& s, int64_t base, const TTiffPage& page, TIKBitmap& bitmap,
                          TIOParams& params, TProgressRec& progress) {
  TIKBitmap* alpha = page.alphaSample >= 0 ? bitmap.AlphaChannel() : nullptr;
  const std::vector<std::vector<uint8_t>> blocks = ReadAllBlocks(s, base, page);
  const int groups = static_cast<int>(static_cast<size_t>(page.blocksAcross) * page.blocksDown);
  const bool parallel =
      DecodeInParallel(page, bitmap, params.TIFF_LZWDecompFunc) && (!alpha || alpha->IsMemoryResident());
  std::atomic<bool> short_{false}, corrupt{false};
  progress.per1 = 100.0 / groups;
  TChangeReporter reporter(progress);
  const auto band = [&](int g0, int g1) {
    TBlockDecoder decoder(page, blocks, params.TIFF_LZWDecompFunc);
    for (int g = g0; g < g1; ++g) {
      // Only the calling thread reports, scaled to stand for the whole picture.
      if (g0 == 0) {
        reporter.Report(static_cast<int>(g * progress.per1 * groups / std::max(1, g1)));
        if (progress.Aborted()) return;
      }
      const TDecodeOutcome outcome = decoder.Decode(static_cast<size_t>(g), bitmap, alpha);
      if (outcome == TDecodeOutcome::Corrupt) corrupt = true;
      if (outcome != TDecodeOutcome::Complete) short_ = true;
    }
  };
  if (parallel)
    ParallelBands(groups, 1, band);
  else
    band(0, groups);
  if (corrupt) return CodecFail(progress, TCodecStatus::CorruptData, "malformed compressed data");
  if (short_) return CodecFail(progress, TCodecStatus::Truncated, "pixel data ends before the image does");
  return {};
}

// Makes tile number `tile` (counted across, then down) the whole picture: the page becomes
// one tile wide and high, with that tile's offset and byte count in every plane.
TCodecResult SelectTile(TTiffDirectory& d, int tile, TIOParams& params, const TProgressRec& progress) {
  const uint64_t across = (uint64_t{d.width} + d.tileWidth - 1) / d.tileWidth,
                 down = (uint64_t{d.height} + d.tileLength - 1) / d.tileLength;
  const uint64_t perPlane = across * down, planes = d.planar == 2 ? d.samples : 1;
  if (static_cast<uint64_t>(tile) >= perPlane)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     "tile " + std::to_string(tile) + " of " + std::to_string(perPlane));
  std::vector<uint64_t> offsets, counts;
  for (uint64_t p = 0; p < planes; ++p) {
    const uint64_t i = static_cast<uint64_t>(tile) + p * perPlane;
    if (i < d.offsets.size()) offsets.push_back(d.offsets[i]);
    if (i < d.byteCounts.size()) counts.push_back(d.byteCounts[i]);
  }
  d.offsets = std::move(offsets);
  d.byteCounts = std::move(counts);
  d.width = d.tileWidth;
  d.height = d.tileLength;
  params.Width = static_cast<int>(std::min<uint32_t>(d.width, INT32_MAX));
  params.Height = static_cast<int>(std::min<uint32_t>(d.height, INT32_MAX));
  return {};
}

// Old-style JPEG of the interchange-format kind: one complete JPEG stream, at
// JPEGInterchangeFormat, holds the picture (its own colour space decides the colours).
bool HasInterchangeJpeg(const TTiffDirectory& d) {
  return d.haveJpegInterchange && d.jpegProc < 2 && d.compression != cmpLzw;
}

// Decodes that stream with the JPEG codec and copies what it covers of the page into bitmap
// (allocated at the page's size, black where the stream does not reach).
TCodecResult ReadInterchangeJpeg(TStream& s, int64_t base, const TTiffPage& page, TIKBitmap& bitmap,
                                 TProgressRec& progress) {
  const TTiffDirectory& d = page.dir;
  if (d.jpegInterchange >= static_cast<uint64_t>(page.fileSize))
    return CodecFail(progress, TCodecStatus::BadHeader, "JPEG interchange format stream outside the file");
  const uint64_t rest = static_cast<uint64_t>(page.fileSize) - d.jpegInterchange;
  std::vector<uint8_t> bytes(
      static_cast<size_t>(d.jpegInterchangeLength > 0 ? std::min(d.jpegInterchangeLength, rest) : rest));
  if (s.Seek(base + static_cast<int64_t>(d.jpegInterchange), TSeekOrigin::Begin) < 0) bytes.clear();
  bytes.resize(s.Read(bytes.data(), bytes.size()));
  TMemoryReadStream jpegStream(bytes);
  TIOParams jpegParams;
  TIKBitmap decoded;
  TJpegReadOptions options;
  options.ReadIcc = options.ReadMetadata = false;
  const TCodecResult result = ReadJpeg(jpegStream, decoded, jpegParams, progress, options);
  if (!bitmap.Allocate(static_cast<int>(d.width), static_cast<int>(d.height), ik24RGB))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "image buffer");
  const int w = std::min(bitmap.Width(), decoded.Width()), h = std::min(bitmap.Height(), decoded.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memset(bitmap.Scanline(y), 0, static_cast<size_t>(bitmap.RowLen()));
    if (y < h && decoded.PixelFormat() == ik24RGB)
      std::memcpy(bitmap.Scanline(y), decoded.Scanline(y), 3 * static_cast<size_t>(w));
  }
  if (!result.ok())
    return CodecFail(progress, result.Status, "JPEG interchange format stream: " + result.Detail);
  // The JPEG codec pads a cut stream and calls it a success; in a TIFF file that is data
  // ending before the picture, as for every other compression.
  if (IsPrematureEndWarning(jpegParams.JPEG_WarningCode))
    return CodecFail(progress, TCodecStatus::Truncated, "JPEG interchange format stream ends early");
  return {};
}

} // namespace

TCodecResult ReadTiff(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      const TTiffReadOptions& options) {
  const int64_t base = stream.Position();
  const int64_t size = std::max<int64_t>(stream.Size() - base, 0);
  uint32_t first = 0;
  auto reader = TIfdReader::FromHeader(stream, base, size, first);
  if (!reader) return CodecFail(progress, TCodecStatus::BadSignature, "no TIFF header");
  std::vector<TIfdEntry> entries;
  uint32_t directoryAt = 0;
  if (TCodecResult r = ReadPageEntries(stream, base, *reader, first, params, entries, directoryAt, progress);
      !r.ok())
    return r;
  TTiffPage page;
  page.fileSize = size;
  page.bigEndian = reader->Order() == io::TByteOrder::Big;
  ReadDirectory(*reader, entries, page.dir, params);
  ReadTiffMetadata(*reader, entries, directoryAt, params);
  if (params.TIFF_GetTile >= 0 && page.dir.Tiled())
    if (TCodecResult r = SelectTile(page.dir, params.TIFF_GetTile, params, progress); !r.ok()) return r;
  const TTiffDirectory& d = page.dir;
  if (TCodecResult r = CheckImageSize(d.width, d.height); !r.ok())
    return CodecFail(progress, r.Status, r.Detail);
  if (options.ParamsOnly) return {};
  if (d.unreadableTag != 0)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     "the value of tag " + std::to_string(d.unreadableTag) + " lies outside the file");
  if (HasInterchangeJpeg(d)) {
    bitmap.RemoveAlphaChannel(false);
    return ReadInterchangeJpeg(stream, base, page, bitmap, progress);
  }
  if (TCodecResult r = ChooseColour(page, d, progress); !r.ok()) return r;
  if (TCodecResult r = CheckCompression(d, progress); !r.ok()) return r;
  if (TCodecResult r = PlanBlocks(page, progress); !r.ok()) return r;
  if (options.IgnoreAlpha) page.alphaSample = -1;
  bitmap.RemoveAlphaChannel(false);
  const TIKPixelFormat format = page.colour == TTiffColour::Bilevel ? ik1g : ik24RGB;
  if (!bitmap.Allocate(static_cast<int>(d.width), static_cast<int>(d.height), format))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "image buffer");
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memset(bitmap.Scanline(y), 0, static_cast<size_t>(bitmap.RowLen()));
  TCodecResult result = DecodePixels(stream, base, page, bitmap, params, progress);
  if (result.ok() && params.TIFF_EnableAdjustOrientation &&
      io::ApplyExifOrientation(bitmap, params.TIFF_Orientation))
    params.TIFF_Orientation = 1;
  return result;
}

} // namespace ink
