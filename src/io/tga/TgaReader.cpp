// The Targa reader. It handles colour-mapped, true-colour and grey images, plain (types 1,
// 2, 3) and run-length coded (9, 10, 11, a packet may continue into the next row); pixels of
// 1 and 4 bits (uncompressed), 8 bits through the colour map or a grey ramp, 16 bits as
// 5-5-5 colour or as grey and alpha in grey images, 24 and 32 bits; colour maps of 15, 16, 24
// and 32 bits; both row orders and the mirrored flag; and the TGA 2.0 extension area. It
// refuses other types and depths, maps and pixel data the file cannot hold, run-length coded
// pixels smaller than a byte and images beyond the pixel cap, all before allocating; pixel
// data that ends early fails with the rows decoded so far. Indices past the colour map give
// black, and packets that run past the image are cut off there.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/common/ByteReader.h"
#include "io/tga/Tga.h"
#include "io/tga/TgaFormat.h"

namespace ink {

using namespace tga;

namespace {

// How the stored bytes of one pixel become a colour.
enum class TTgaPixels : uint8_t {
  Bits1,      // 1 bit: copied into an ik1g row, 1 white
  Index4,     // two indices per byte, high nibble first, through the colour table
  Index8,     // through the colour table (colour map or grey ramp)
  Rgb16,      // 5-5-5 colour, bit 15 ignored
  GreyAlpha16, // grey byte, then alpha
  Bgr24,
  Bgra32,
};

struct TTgaImage {
  TTgaHeader header;
  TTgaPixels pixels = TTgaPixels::Bgr24;
  int width = 0, height = 0;
  size_t pixelBytes = 0;            // per stored pixel; 1 for the packed 1- and 4-bit rows
  size_t rowBytes = 0;              // of one uncompressed row
  std::array<TRGB, 256> table{};    // colour of an 8- or 4-bit value; black past the map
  std::array<uint8_t, 256> alpha{}; // alpha of an 8-bit value, from 32-bit map entries
  bool mapAlpha = false;            // the table's alpha is used
  bool wantAlpha = false;           // the image gets an alpha channel
};

// The 5-bit fields of 15- and 16-bit colours are scaled by 8 (31 becomes 248, not 255), so
// a 16-bit picture written back as 24 bits keeps the values it was read with.
constexpr uint8_t FiveBitToByte(unsigned v) { return static_cast<uint8_t>((v & 0x1F) << 3); }

TRGB Rgb555(unsigned v) { return TRGB{FiveBitToByte(v), FiveBitToByte(v >> 5), FiveBitToByte(v >> 10)}; }

std::string ZeroTerminated(const uint8_t* p, size_t n) {
  const auto* end = std::find(p, p + n, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

void SetDefaultExtensionParams(TIOParams& params) {
  params.TGA_Author.clear();
  params.TGA_ImageName.clear();
  params.TGA_Date = TIODateTime::Now();
  params.TGA_Background = TRGB{};
  params.TGA_AspectRatio = 1.0;
  params.TGA_Gamma = 2.2;
}

// The date stamp counts when every field is in its range.
bool ValidDate(const TIODateTime& d) {
  return d.Year >= 1 && d.Year <= 2499 && d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 31 &&
         d.Hour < 24 && d.Minute < 60 && d.Second < 60;
}

// The extension area named by a TGA 2.0 footer; files without a footer, or whose footer
// points outside the file, keep the defaults.
void ReadExtensionArea(io::TByteReader& in, int64_t start, int64_t end, TIOParams& params) {
  SetDefaultExtensionParams(params);
  if (end - start < static_cast<int64_t>(kHeaderSize + kFooterSize)) return;
  uint8_t footer[kFooterSize];
  if (!in.SeekTo(end - static_cast<int64_t>(kFooterSize)) || !in.Bytes(footer, sizeof footer)) return;
  if (std::memcmp(footer + kOffFooterSignature, kSignature, kSignatureLength) != 0) return;
  const int64_t at = start + io::LoadLE32(footer + kOffFooterExtension);
  if (at < start + static_cast<int64_t>(kHeaderSize) || at + static_cast<int64_t>(kExtensionSize) > end) return;
  uint8_t ext[kExtensionSize];
  if (!in.SeekTo(at) || !in.Bytes(ext, sizeof ext)) return;
  params.TGA_Author = ZeroTerminated(ext + kOffExtAuthor, kExtTextSize);
  const uint8_t* d = ext + kOffExtDateTime;
  const TIODateTime date{io::LoadLE16(d + 4), io::LoadLE16(d),     io::LoadLE16(d + 2),
                         io::LoadLE16(d + 6), io::LoadLE16(d + 8), io::LoadLE16(d + 10)};
  if (ValidDate(date)) params.TGA_Date = date;
  params.TGA_ImageName = ZeroTerminated(ext + kOffExtJobName, kExtTextSize);
  // Quirk: the key colour is taken as a zero byte followed by red, green and blue, the order
  // this system's writer stores it in (the format itself describes a little-endian A:R:G:B
  // word), so a saved key colour reads back as it was.
  const uint8_t* key = ext + kOffExtKeyColour;
  params.TGA_Background = TRGB{key[3], key[2], key[1]};
  const uint16_t aspectNum = io::LoadLE16(ext + kOffExtAspect), aspectDen = io::LoadLE16(ext + kOffExtAspect + 2);
  if (aspectNum != 0 && aspectDen != 0) params.TGA_AspectRatio = static_cast<double>(aspectNum) / aspectDen;
  const uint16_t gammaNum = io::LoadLE16(ext + kOffExtGamma), gammaDen = io::LoadLE16(ext + kOffExtGamma + 2);
  if (gammaNum != 0 && gammaDen != 0) params.TGA_Gamma = static_cast<double>(gammaNum) / gammaDen;
}

TCodecResult ReadHeader(io::TByteReader& in, TTgaImage& image, TIOParams& params, const TProgressRec& progress) {
  uint8_t bytes[kHeaderSize];
  if (!in.Bytes(bytes, sizeof bytes))
    return CodecFail(progress, TCodecStatus::BadSignature, "file shorter than the 18-byte header");
  const TTgaHeader header = image.header = ParseHeader(bytes);
  params.TGA_XPos = header.xOrigin;
  params.TGA_YPos = header.yOrigin;
  const uint8_t base = header.BaseType();
  if ((base != kTypeColourMapped && base != kTypeTrueColour && base != kTypeGrey) ||
      (header.imageType != base && header.imageType != base + kRleTypeOffset))
    return CodecFail(progress, TCodecStatus::BadSignature, "image type " + std::to_string(header.imageType));
  switch (header.pixelBits) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    return CodecFail(progress, TCodecStatus::BadHeader, std::to_string(header.pixelBits) + " bits per pixel");
  }
  return {};
}

TCodecResult ReadIdField(io::TByteReader& in, const TTgaImage& image, TIOParams& params,
                         const TProgressRec& progress) {
  uint8_t id[kMaxIdLength];
  if (!in.Bytes(id, image.header.idLength))
    return CodecFail(progress, TCodecStatus::Truncated, "the ID field lies past the end of the file");
  params.TGA_Descriptor = ZeroTerminated(id, image.header.idLength);
  return {};
}

// The colour map, when there is one, into params and the colour table; without one, 8-bit
// values are grey levels.
TCodecResult ReadColourMap(io::TByteReader& in, TTgaImage& image, TIOParams& params, const TProgressRec& progress) {
  const TTgaHeader& header = image.header;
  params.FreeColorMap();
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    image.table[static_cast<size_t>(i)] = TRGB{v, v, v};
  }
  image.alpha.fill(255);
  params.TGA_GrayLevel = header.colourMapType != 1 && header.pixelBits == 8;
  if (header.colourMapType != 1) return {};
  const int bits = header.mapEntryBits;
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
    return CodecFail(progress, TCodecStatus::Unsupported, "colour-map entries of " + std::to_string(bits) + " bits");
  const size_t entryBytes = (static_cast<size_t>(bits) + 7) / 8;
  std::vector<uint8_t> map(entryBytes * header.mapLength);
  if (!in.Bytes(map.data(), map.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "the colour map lies past the end of the file");
  params.ColorMap.resize(header.mapLength);
  image.table.fill(TRGB{});
  for (size_t i = 0; i < header.mapLength; ++i) {
    const uint8_t* e = map.data() + i * entryBytes;
    const TRGB c = entryBytes == 2 ? Rgb555(io::LoadLE16(e)) : TRGB{e[0], e[1], e[2]};
    params.ColorMap[i] = c;
    const size_t index = header.mapFirst + i;
    if (index < image.table.size()) {
      image.table[index] = c;
      if (bits == 32) image.alpha[index] = e[3];
    }
  }
  params.ColorMapCount = header.mapLength;
  image.mapAlpha = bits == 32;
  return {};
}

void FillParams(const TTgaImage& image, TIOParams& params) {
  const TTgaHeader& header = image.header;
  params.Width = params.OriginalWidth = header.width;
  params.Height = params.OriginalHeight = header.height;
  params.DpiX = params.DpiY = kDefaultDpi;
  params.ImageCount = 1;
  params.TGA_Compressed = header.Rle();
  switch (header.pixelBits) {
  case 1:
    params.BitsPerSample = 1, params.SamplesPerPixel = 1;
    break;
  case 4:
    params.BitsPerSample = 4, params.SamplesPerPixel = 1;
    break;
  case 8:
    params.BitsPerSample = 8, params.SamplesPerPixel = 1;
    break;
  case 16:
    if (header.BaseType() == kTypeGrey)
      params.BitsPerSample = 8, params.SamplesPerPixel = 2;
    else
      params.BitsPerSample = 5, params.SamplesPerPixel = 3;
    break;
  case 24:
    params.BitsPerSample = 8, params.SamplesPerPixel = 3;
    break;
  default:
    params.BitsPerSample = 8, params.SamplesPerPixel = 4;
    break;
  }
}

// The decoding of the pixel depth, and the checks that need no pixels: sides within the
// cap, and as many bytes as the rows need.
TCodecResult ValidateImage(TTgaImage& image, int64_t available, bool ignoreAlpha, const TProgressRec& progress) {
  const TTgaHeader& header = image.header;
  const bool mapped = header.BaseType() == kTypeColourMapped;
  switch (header.pixelBits) {
  case 1:
    image.pixels = TTgaPixels::Bits1;
    break;
  case 4:
    image.pixels = TTgaPixels::Index4;
    break;
  case 8:
    image.pixels = TTgaPixels::Index8;
    break;
  case 16:
    image.pixels = header.BaseType() == kTypeGrey ? TTgaPixels::GreyAlpha16 : TTgaPixels::Rgb16;
    break;
  case 24:
    image.pixels = TTgaPixels::Bgr24;
    break;
  default:
    image.pixels = TTgaPixels::Bgra32;
    break;
  }
  if (header.pixelBits < 8 && header.Rle())
    return CodecFail(progress, TCodecStatus::Unsupported, "run-length coded pixels of " +
                                                              std::to_string(header.pixelBits) + " bits");
  if (mapped && header.pixelBits > 8)
    return CodecFail(progress, TCodecStatus::Unsupported,
                     "colour-map indices of " + std::to_string(header.pixelBits) + " bits");
  if (TCodecResult size = CheckImageSize(header.width, header.height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  image.width = header.width;
  image.height = header.height;
  image.pixelBytes = header.pixelBits < 8 ? 1 : header.pixelBits / 8u;
  image.rowBytes = (static_cast<size_t>(image.width) * header.pixelBits + 7) / 8;
  // A packet of 1 + pixelBytes bytes gives at most 128 pixels.
  const uint64_t have = static_cast<uint64_t>(std::max<int64_t>(available, 0));
  const uint64_t mostPixels = header.Rle() ? (have / (1 + image.pixelBytes) + 1) * kMaxPacketPixels : have;
  const auto need = header.Rle() ? checked_mul<uint64_t>(image.width, image.height)
                            : checked_mul<uint64_t>(image.rowBytes, image.height);
  if (!need || *need > mostPixels)
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(have) + " bytes of pixel data cannot fill " + std::to_string(image.width) +
                         " x " + std::to_string(image.height));
  image.wantAlpha = !ignoreAlpha && (image.pixels == TTgaPixels::Bgra32 || image.pixels == TTgaPixels::GreyAlpha16 ||
                                     (image.pixels == TTgaPixels::Index8 && mapped && image.mapAlpha));
  return {};
}

// Hands out the stored bytes of one row after another; run-length packets may continue from
// one row into the next.
class TTgaRowSource {
public:
  TTgaRowSource(std::span<const uint8_t> data, bool rle, size_t pixelBytes)
      : m_data(data), m_rle(rle), m_pixelBytes(pixelBytes) {}

  // Fills n bytes (n a multiple of the pixel size for run-length data); false when the data
  // ends first, the rest of dst then 0.
  bool Row(uint8_t* dst, size_t n) {
    if (!m_rle) {
      const size_t k = std::min(n, m_data.size() - m_pos);
      std::memcpy(dst, m_data.data() + m_pos, k);
      std::memset(dst + k, 0, n - k);
      m_pos += k;
      return k == n;
    }
    for (size_t done = 0; done < n;) {
      if (m_left == 0 && !StartPacket()) {
        std::memset(dst + done, 0, n - done);
        return false;
      }
      // As many pixels of the packet as the row still takes.
      const size_t count = std::min<size_t>(static_cast<size_t>(m_left), (n - done) / m_pixelBytes);
      const size_t bytes = count * m_pixelBytes;
      if (m_run) {
        for (size_t k = 0; k < bytes; k += m_pixelBytes) std::memcpy(dst + done + k, m_value, m_pixelBytes);
      } else {
        const size_t have = std::min(bytes, m_data.size() - m_pos);
        std::memcpy(dst + done, m_data.data() + m_pos, have);
        m_pos += have;
        if (have < bytes) {
          std::memset(dst + done + have, 0, n - done - have);
          return false;
        }
      }
      m_left -= static_cast<int>(count);
      done += bytes;
    }
    return true;
  }

private:
  bool StartPacket() {
    if (m_pos >= m_data.size()) return false;
    const uint8_t head = m_data[m_pos++];
    m_run = (head & kRunPacket) != 0;
    m_left = (head & 0x7F) + 1;
    if (!m_run) return true;
    if (m_data.size() - m_pos < m_pixelBytes) return false;
    std::memcpy(m_value, m_data.data() + m_pos, m_pixelBytes);
    m_pos += m_pixelBytes;
    return true;
  }

  std::span<const uint8_t> m_data;
  bool m_rle;
  size_t m_pixelBytes;
  size_t m_pos = 0;
  int m_left = 0; // pixels left in the current packet
  bool m_run = false;
  uint8_t m_value[4] = {};
};

void StorePixel(uint8_t* dst, int x, TRGB c) {
  dst[3 * x] = c.b;
  dst[3 * x + 1] = c.g;
  dst[3 * x + 2] = c.r;
}

// One stored row into a bitmap row (and its alpha row, when there is one).
void ConvertRow(const TTgaImage& image, const uint8_t* stored, uint8_t* dst, size_t dstLen, uint8_t* alpha) {
  const int width = image.width;
  switch (image.pixels) {
  case TTgaPixels::Bits1:
    std::memcpy(dst, stored, std::min(dstLen, image.rowBytes));
    break;
  case TTgaPixels::Index4:
    for (int x = 0; x < width; ++x) {
      const uint8_t b = stored[x / 2];
      StorePixel(dst, x, image.table[(x & 1) ? (b & 0x0F) : (b >> 4)]);
    }
    break;
  case TTgaPixels::Index8:
    for (int x = 0; x < width; ++x) StorePixel(dst, x, image.table[stored[x]]);
    if (alpha)
      for (int x = 0; x < width; ++x) alpha[x] = image.alpha[stored[x]];
    break;
  case TTgaPixels::Rgb16:
    for (int x = 0; x < width; ++x) StorePixel(dst, x, Rgb555(io::LoadLE16(stored + 2 * x)));
    break;
  case TTgaPixels::GreyAlpha16:
    for (int x = 0; x < width; ++x) {
      const uint8_t g = stored[2 * x];
      StorePixel(dst, x, TRGB{g, g, g});
      if (alpha) alpha[x] = stored[2 * x + 1];
    }
    break;
  case TTgaPixels::Bgr24:
    std::memcpy(dst, stored, static_cast<size_t>(width) * 3);
    break;
  case TTgaPixels::Bgra32:
    for (int x = 0; x < width; ++x) {
      std::memcpy(dst + 3 * x, stored + 4 * x, 3);
      if (alpha) alpha[x] = stored[4 * x + 3];
    }
    break;
  }
}

// Reverses a bitmap row (and its alpha row) left to right.
void MirrorRow(TIKBitmap& bitmap, int y, TIKBitmap* alpha, std::vector<uint8_t>& scratch) {
  const int width = bitmap.Width();
  uint8_t* row = bitmap.Scanline(y);
  if (bitmap.PixelFormat() == ik1g) {
    scratch.assign(row, row + bitmap.RowLen());
    for (int x = 0; x < width; ++x) SetBit(row, x, GetBit(scratch.data(), width - 1 - x));
  } else {
    for (int l = 0, r = width - 1; l < r; ++l, --r) std::swap_ranges(row + 3 * l, row + 3 * l + 3, row + 3 * r);
  }
  if (alpha) std::reverse(alpha->Scanline(y), alpha->Scanline(y) + width);
}

TCodecResult DecodeRows(const TTgaImage& image, std::span<const uint8_t> data, TIKBitmap& bitmap,
                        TProgressRec& progress) {
  const TTgaHeader& header = image.header;
  TTgaRowSource source(data, header.Rle(), image.pixelBytes);
  TIKBitmap* alpha = image.wantAlpha ? bitmap.AlphaChannel() : nullptr;
  const bool topFirst = (header.descriptor & kDescTopToBottom) != 0;
  const bool mirrored = (header.descriptor & kDescRightToLeft) != 0;
  const size_t storedRow = header.Rle() ? image.pixelBytes * static_cast<size_t>(image.width) : image.rowBytes;
  std::vector<uint8_t> row(storedRow), scratch;
  progress.per1 = 100.0 / image.height;
  TChangeReporter reporter(progress);
  for (int r = 0; r < image.height; ++r) {
    reporter.Report(static_cast<int>(r * progress.per1));
    if (progress.Aborted()) return {};
    const bool complete = source.Row(row.data(), row.size());
    const int y = topFirst ? r : image.height - 1 - r;
    ConvertRow(image, row.data(), bitmap.Scanline(y), static_cast<size_t>(bitmap.RowLen()),
               alpha ? alpha->Scanline(y) : nullptr);
    if (mirrored) MirrorRow(bitmap, y, alpha, scratch);
    if (!complete) {
      // The rows the data does not reach stay black (and clear).
      for (int rest = r + 1; rest < image.height; ++rest) {
        const int yy = topFirst ? rest : image.height - 1 - rest;
        std::memset(bitmap.Scanline(yy), 0, static_cast<size_t>(bitmap.RowLen()));
        if (alpha) std::memset(alpha->Scanline(yy), 0, static_cast<size_t>(image.width));
      }
      return CodecFail(progress, TCodecStatus::Truncated,
                       "pixel data ends in row " + std::to_string(r) + " of " + std::to_string(image.height));
    }
  }
  return {};
}

// An alpha channel that is 0 everywhere says nothing (writers that leave the byte unused);
// the picture is then opaque.
void DropEmptyAlpha(TIKBitmap& bitmap) {
  const TIKBitmap* alpha = bitmap.AlphaChannelIfAny();
  if (!alpha) return;
  for (int y = 0; y < alpha->Height(); ++y) {
    const uint8_t* a = alpha->Scanline(y);
    if (std::any_of(a, a + alpha->Width(), [](uint8_t v) { return v != 0; })) return;
  }
  bitmap.RemoveAlphaChannel(false);
}

} // namespace

TCodecResult ReadTga(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TTgaReadOptions& options) {
  io::TByteReader in(stream);
  const int64_t start = in.Position();
  const int64_t end = start + in.Remaining();
  ReadExtensionArea(in, start, end, params);
  in.SeekTo(start);

  TTgaImage image;
  if (TCodecResult r = ReadHeader(in, image, params, progress); !r.ok()) return r;
  if (TCodecResult r = ReadIdField(in, image, params, progress); !r.ok()) return r;
  if (TCodecResult r = ReadColourMap(in, image, params, progress); !r.ok()) return r;
  FillParams(image, params);
  if (options.ParamsOnly) return {};

  if (TCodecResult r = ValidateImage(image, in.Remaining(), options.IgnoreAlpha, progress); !r.ok()) return r;
  const int64_t stored = image.header.Rle() ? in.Remaining()
                                            : static_cast<int64_t>(image.rowBytes) * image.height;
  std::vector<uint8_t> data(static_cast<size_t>(stored));
  if (!in.Bytes(data.data(), data.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "pixel data could not be read");
  const TIKPixelFormat format = image.pixels == TTgaPixels::Bits1 ? ik1g : ik24RGB;
  bitmap.RemoveAlphaChannel(false);
  if (!bitmap.Allocate(image.width, image.height, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(image.width) + " x " + std::to_string(image.height));
  bitmap.SetFull(false);
  const TCodecResult decoded = DecodeRows(image, data, bitmap, progress);
  DropEmptyAlpha(bitmap);
  return decoded;
}

} // namespace ink
