// The PCX reader. It handles both encodings (none and run-length, a run may continue into the
// next line) and five layouts: 1 bit in one plane (ik1g, or in colour when the header
// palette names two other colours), EGA 1 bit x 4 planes and packed
// 4 bits through the header palette, 8 bits through the 256-entry palette at the end of the
// file, and 24 bits as red, green and blue planes. It refuses a wrong manufacturer byte, an
// unknown encoding, other plane and bit layouts, lines shorter than the width needs, an 8-bit
// file without its palette, pixel data the file cannot hold and images beyond the pixel
// cap, all before allocating; pixel data that ends early fails with the rows decoded so far.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/common/ByteReader.h"
#include "io/pcx/Pcx.h"
#include "io/pcx/PcxFormat.h"

namespace ink {

using namespace pcx;

namespace {

// How the plane lines of one row become pixels.
enum class TPcxLayout : uint8_t {
  Mono,        // 1 plane x 1 bit: the bits themselves (ik1g), 1 white unless inverted
  MonoColours, // 1 plane x 1 bit: the two colours of the header palette
  Packed4,  // 1 plane x 4 bits: two header-palette indices per byte, high nibble first
  Planar4,  // 4 planes x 1 bit: plane k gives bit k of a header-palette index
  Indexed8, // 1 plane x 8 bits: indices into the trailing palette
  Rgb24,    // 3 planes x 8 bits: red, green, blue lines
};

struct TPcxImage {
  TPcxHeader header;
  TPcxLayout layout = TPcxLayout::Mono;
  int width = 0, height = 0;
  size_t bytesPerLine = 0; // of one plane
  int planes = 0;
  bool invertBits = false;         // Mono with a white-and-black palette
  std::array<TRGB, 256> palette{}; // indices past the file's palette are black
};

// Quirk: the header palette of a 1-bit file counts only when its two entries differ. Many
// writers leave it zeroed, and their bits mean black and white. A black-and-white palette
// keeps the picture in one bit (a white-and-black one inverts the bits); any other pair of
// colours is what the picture shows, so it loads in colour.
TPcxLayout MonoLayout(const std::array<TRGB, 256>& palette, bool& invertBits) {
  constexpr TRGB black{0, 0, 0}, white{255, 255, 255};
  invertBits = palette[0] == white && palette[1] == black;
  if (palette[0] == palette[1] || invertBits || (palette[0] == black && palette[1] == white))
    return TPcxLayout::Mono;
  return TPcxLayout::MonoColours;
}

TRGB RgbAt(const uint8_t* p) { return TRGB{p[2], p[1], p[0]}; }

TCodecResult ReadHeader(io::TByteReader& in, TPcxHeader& header, const TProgressRec& progress) {
  uint8_t bytes[kHeaderSize];
  if (!in.Bytes(bytes, sizeof bytes))
    return CodecFail(progress, TCodecStatus::BadSignature, "file shorter than the 128-byte header");
  header = ParseHeader(bytes);
  if (header.manufacturer != kManufacturer)
    return CodecFail(progress, TCodecStatus::BadSignature,
                     "manufacturer byte " + std::to_string(header.manufacturer) + ", not 10");
  if (header.bitsPerPixel > kMaxBitsPerPixel)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     std::to_string(header.bitsPerPixel) + " bits per pixel");
  if (header.encoding != kEncodingNone && header.encoding != kEncodingRle)
    return CodecFail(progress, TCodecStatus::BadHeader, "encoding " + std::to_string(header.encoding));
  return {};
}

// What the header says about the picture, also for files whose pixels are not decoded.
void FillParams(const TPcxHeader& header, TIOParams& params) {
  params.ImageCount = 1;
  params.DpiX = header.hDpi;
  params.DpiY = header.vDpi;
  if (header.hDpi == 0 || header.vDpi == 0) params.DpiX = params.DpiY = kDefaultDpi;
  params.BitsPerSample = header.bitsPerPixel;
  params.SamplesPerPixel = header.planes;
  params.Width = params.OriginalWidth = static_cast<int>(std::max<int64_t>(header.Width(), 0));
  params.Height = params.OriginalHeight = static_cast<int>(std::max<int64_t>(header.Height(), 0));
  params.PCX_Version = header.version;
  params.PCX_Compression = header.encoding == kEncodingRle ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
  params.FreeColorMap();
  int entries = 0;
  if (header.bitsPerPixel == 1 && header.planes == 4) {
    entries = kHeaderPaletteEntries;
    params.BitsPerSample = 4;
    params.SamplesPerPixel = 1;
  } else if (header.bitsPerPixel < 8) {
    entries = std::min(1 << header.bitsPerPixel, kHeaderPaletteEntries);
  }
  for (int i = 0; i < entries; ++i) params.ColorMap.push_back(RgbAt(header.palette + 3 * i));
  params.ColorMapCount = entries;
}

TCodecResult ChooseLayout(TPcxImage& image, const TProgressRec& progress) {
  const TPcxHeader& header = image.header;
  const int bits = header.bitsPerPixel, planes = header.planes;
  if (planes == 1 && bits == 1)
    image.layout = MonoLayout(image.palette, image.invertBits);
  else if (planes == 1 && bits == 4)
    image.layout = TPcxLayout::Packed4;
  else if (planes == 4 && bits == 1)
    image.layout = TPcxLayout::Planar4;
  else if (planes == 1 && bits == 8)
    image.layout = TPcxLayout::Indexed8;
  else if (planes == 3 && bits == 8)
    image.layout = TPcxLayout::Rgb24;
  else
    return CodecFail(progress, TCodecStatus::Unsupported,
                     std::to_string(planes) + " planes of " + std::to_string(bits) + " bits");
  image.planes = planes;
  return {};
}

// Sides within the cap, lines long enough for the width, and as many pixel bytes as the
// lines need (run-length data codes at most 63 bytes in two).
TCodecResult ValidateImage(TPcxImage& image, int64_t pixelDataSize, const TProgressRec& progress) {
  const TPcxHeader& header = image.header;
  if (TCodecResult size = CheckImageSize(header.Width(), header.Height()); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  image.width = static_cast<int>(header.Width());
  image.height = static_cast<int>(header.Height());
  image.bytesPerLine = header.bytesPerLine;
  const uint64_t needed = (static_cast<uint64_t>(image.width) * header.bitsPerPixel + 7) / 8;
  if (header.bytesPerLine < needed)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     std::to_string(header.bytesPerLine) + " bytes per line, the width needs " + std::to_string(needed));
  const auto decoded = checked_mul(checked_mul<uint64_t>(image.bytesPerLine, static_cast<uint64_t>(image.planes)),
                                   static_cast<uint64_t>(image.height));
  const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(pixelDataSize, 0));
  const uint64_t mostDecodable = header.encoding == kEncodingRle ? available * ((kMaxRun + 1) / 2) : available;
  if (!decoded || *decoded > mostDecodable)
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(available) + " bytes of pixel data cannot fill " + std::to_string(image.width) +
                         " x " + std::to_string(image.height));
  return {};
}

// The 256-entry palette of 8-bit files: the last 768 bytes of the file, after the marker
// byte 12. The marker is required: without it the file has been cut (or was never whole), and
// the 768 bytes found there would be taken as colours.
TCodecResult ReadTrailingPalette(io::TByteReader& in, int64_t paletteAt, TIOParams& params,
                                 const TProgressRec& progress) {
  const int64_t back = in.Position();
  uint8_t bytes[1 + kTrailingPaletteSize];
  if (paletteAt - 1 < back || !in.SeekTo(paletteAt - 1) || !in.Bytes(bytes, sizeof bytes))
    return CodecFail(progress, TCodecStatus::Truncated, "the 256-colour palette lies past the end of the file");
  if (bytes[0] != kTrailingPaletteMarker)
    return CodecFail(progress, TCodecStatus::Truncated, "no 256-colour palette at the end of the file");
  in.SeekTo(back);
  params.ColorMap.resize(256);
  for (size_t i = 0; i < 256; ++i) params.ColorMap[i] = RgbAt(bytes + 1 + 3 * i);
  params.ColorMapCount = 256;
  return {};
}

// Decodes plane lines one after another; a run that passes the end of a line goes on into
// the next.
class TPcxLineDecoder {
public:
  TPcxLineDecoder(std::span<const uint8_t> data, bool rle) : m_data(data), m_rle(rle) {}

  // Fills n bytes; false when the data ends first (the rest of dst is then 0).
  bool Line(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (m_runLeft > 0) {
        const size_t k = std::min<size_t>(m_runLeft, n - done);
        std::memset(dst + done, m_runValue, k);
        done += k;
        m_runLeft -= static_cast<int>(k);
        continue;
      }
      if (m_pos >= m_data.size()) {
        std::memset(dst + done, 0, n - done);
        return false;
      }
      const uint8_t b = m_data[m_pos++];
      if (!m_rle || (b & kRunFlag) != kRunFlag) {
        dst[done++] = b;
        continue;
      }
      if (m_pos >= m_data.size()) {
        std::memset(dst + done, 0, n - done);
        return false;
      }
      m_runLeft = b & kMaxRun;
      m_runValue = m_data[m_pos++];
    }
    return true;
  }

private:
  std::span<const uint8_t> m_data;
  bool m_rle;
  size_t m_pos = 0;
  int m_runLeft = 0;
  uint8_t m_runValue = 0;
};

void StorePixel(uint8_t* dst, int x, TRGB c) {
  dst[3 * x] = c.b;
  dst[3 * x + 1] = c.g;
  dst[3 * x + 2] = c.r;
}

// One row from its plane lines (plane k at lines + k x bytesPerLine) into a bitmap row.
void ExpandRow(const TPcxImage& image, const uint8_t* lines, uint8_t* dst, size_t dstLen) {
  const int width = image.width;
  const size_t bpl = image.bytesPerLine;
  switch (image.layout) {
  case TPcxLayout::Mono: {
    const size_t n = std::min(dstLen, (static_cast<size_t>(width) + 7) / 8);
    std::memcpy(dst, lines, n);
    if (image.invertBits)
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
    break;
  }
  case TPcxLayout::MonoColours:
    for (int x = 0; x < width; ++x) StorePixel(dst, x, image.palette[(lines[x / 8] >> (7 - (x & 7))) & 1]);
    break;
  case TPcxLayout::Packed4:
    for (int x = 0; x < width; ++x) {
      const uint8_t b = lines[x / 2];
      StorePixel(dst, x, image.palette[(x & 1) ? (b & 0x0F) : (b >> 4)]);
    }
    break;
  case TPcxLayout::Planar4:
    for (int x = 0; x < width; ++x) {
      const int shift = 7 - (x & 7);
      int index = 0;
      for (int k = 0; k < 4; ++k) index |= ((lines[k * bpl + static_cast<size_t>(x / 8)] >> shift) & 1) << k;
      StorePixel(dst, x, image.palette[static_cast<size_t>(index)]);
    }
    break;
  case TPcxLayout::Indexed8:
    for (int x = 0; x < width; ++x) StorePixel(dst, x, image.palette[lines[x]]);
    break;
  case TPcxLayout::Rgb24:
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = lines[2 * bpl + static_cast<size_t>(x)];
      dst[3 * x + 1] = lines[bpl + static_cast<size_t>(x)];
      dst[3 * x + 2] = lines[static_cast<size_t>(x)];
    }
    break;
  }
}

TCodecResult DecodeRows(const TPcxImage& image, std::span<const uint8_t> data, TIKBitmap& bitmap,
                        TProgressRec& progress) {
  TPcxLineDecoder decoder(data, image.header.encoding == kEncodingRle);
  std::vector<uint8_t> lines(image.bytesPerLine * static_cast<size_t>(image.planes));
  progress.per1 = 100.0 / image.height;
  TChangeReporter reporter(progress);
  for (int y = 0; y < image.height; ++y) {
    reporter.Report(static_cast<int>(y * progress.per1));
    if (progress.Aborted()) return {};
    bool complete = true;
    for (int k = 0; k < image.planes; ++k)
      complete &= decoder.Line(lines.data() + static_cast<size_t>(k) * image.bytesPerLine, image.bytesPerLine);
    ExpandRow(image, lines.data(), bitmap.Scanline(y), static_cast<size_t>(bitmap.RowLen()));
    if (!complete) {
      // The rows the data does not reach stay black.
      std::fill(lines.begin(), lines.end(), uint8_t{0});
      for (int rest = y + 1; rest < image.height; ++rest)
        std::memset(bitmap.Scanline(rest), 0, static_cast<size_t>(bitmap.RowLen()));
      return CodecFail(progress, TCodecStatus::Truncated,
                       "pixel data ends in row " + std::to_string(y) + " of " + std::to_string(image.height));
    }
  }
  return {};
}

} // namespace

TCodecResult ReadPcx(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TPcxReadOptions& options) {
  io::TByteReader in(stream);
  const int64_t start = in.Position();
  const int64_t dataSize = options.DataSize > 0 ? options.DataSize : in.Remaining();
  const int64_t dataEnd = start + std::min(dataSize, in.Remaining());

  TPcxImage image;
  if (TCodecResult r = ReadHeader(in, image.header, progress); !r.ok()) return r;
  FillParams(image.header, params);
  const bool trailingPalette = image.header.planes == 1 && image.header.bitsPerPixel > 4;
  int64_t pixelDataEnd = dataEnd;
  if (trailingPalette) {
    const int64_t paletteAt = dataEnd - static_cast<int64_t>(kTrailingPaletteSize);
    if (TCodecResult r = ReadTrailingPalette(in, paletteAt, params, progress); !r.ok()) return r;
    pixelDataEnd = paletteAt - 1;
  }
  if (options.ParamsOnly) return {};

  const size_t paletteEntries = std::min<size_t>(params.ColorMap.size(), image.palette.size());
  std::copy_n(params.ColorMap.begin(), paletteEntries, image.palette.begin());
  if (TCodecResult r = ChooseLayout(image, progress); !r.ok()) return r;
  if (TCodecResult r = ValidateImage(image, pixelDataEnd - in.Position(), progress); !r.ok()) return r;

  std::vector<uint8_t> data(static_cast<size_t>(pixelDataEnd - in.Position()));
  if (!in.Bytes(data.data(), data.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "pixel data could not be read");
  const TIKPixelFormat format = image.layout == TPcxLayout::Mono ? ik1g : ik24RGB;
  if (!bitmap.Allocate(image.width, image.height, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(image.width) + " x " + std::to_string(image.height));
  bitmap.SetFull(false);
  return DecodeRows(image, data, bitmap, progress);
}

} // namespace ink
