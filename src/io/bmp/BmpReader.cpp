// The BMP reader. Handles the OS/2 core header (12 bytes), the Windows 3 header and every
// longer one (52 to 124 bytes, OS/2 version 2's 64 bytes) at 1, 4, 8, 16, 24 and 32 bits:
// uncompressed rows, RLE8 and RLE4, bit fields for 16 and 32 bits, top-down rows, and the
// fourth byte of 32-bit pixels as alpha when asked. Refuses what it cannot decode (1-bit RLE,
// embedded JPEG or PNG, 2-bit and other depths), uncompressed pixel data the file does not
// hold, and images beyond the process-wide pixel cap, before it allocates anything. Data
// that ends right after the last pixel loads: the last row may lack its padding, run-length
// data its closing end-of-line and end-of-bitmap pairs.
//
// The stages, each returning the codec status:
//   file header -> info header (core, or Windows with bit-field masks) -> palette
//   -> depth and compression fields -> validate before allocating -> allocate -> rows

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/bmp/Bmp.h"
#include "io/bmp/BmpFormat.h"
#include "io/common/ByteReader.h"
#include "io/common/Rle.h"

namespace ink {

using namespace bmp;

namespace {

// Resolution in dots per inch from pixels per metre: Round(ppm / 100 x 2.54), halves to
// even; 0 means "not stated" and becomes the default.
int DpiFromPelsPerMeter(int32_t ppm) {
  const int dpi = static_cast<int>(std::nearbyint(static_cast<double>(ppm) / 100.0 * 2.54));
  return dpi == 0 ? kDefaultDpi : dpi;
}

// One colour channel described by a bit mask: where it starts and how wide it is.
struct TChannelMask {
  uint32_t mask = 0;
  int shift = 0; // lowest set bit
  int bits = 0;  // width of the run of set bits from there

  explicit TChannelMask(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1u)) ++bits;
  }
  // The channel as 8 bits: narrower fields are shifted up (their low bits stay 0), wider
  // ones keep their top 8 bits.
  uint8_t Extract(uint32_t v) const {
    if (!bits) return 0;
    const uint32_t f = (v & mask) >> shift;
    return static_cast<uint8_t>(bits <= 8 ? f << (8 - bits) : f >> (bits - 8));
  }
};

// True when the pixel data offset leaves no room for the masks that should follow a 40-byte
// header (see the quirk where it is used).
bool MasksMissing(uint32_t pixelOffset, uint32_t headerSize, int maskCount) {
  return pixelOffset != 0 &&
         pixelOffset < kFileHeaderSize + headerSize + 4u * static_cast<uint32_t>(maskCount);
}

// What the headers say, as far as decoding needs it.
struct TBmpHeader {
  int64_t dataSize = 0;     // bytes available from the start; 0: unknown
  uint32_t pixelOffset = 0; // bfOffBits; 0: the pixels follow the headers
  uint32_t size = 0;        // of the info header
  int64_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
  bool hasMasks = false;
};

// ---- pixel rows --------------------------------------------------------------------------

// What decoding a stored row needs besides its bytes.
struct TRowContext {
  int width = 0;
  TIKPixelFormat format = ik24RGB;
  std::array<TRGB, 256> lut{}; // index -> colour; indices past the colour map give black
  bool masked = false;         // 16 and 32 bits: the file's masks rather than the usual layout
  TChannelMask red, green, blue, alpha;
  bool invertBits = false;      // 1 bit: the palette is white, black
  int rowLen = 0;               // bytes of a buffer row
  size_t rowBytes = 0;          // bytes of a stored row, padding included
  std::vector<uint8_t> indices; // 4 bits: one index per pixel
  uint8_t* alphaRow = nullptr;  // 32 bits with alpha kept: the alpha channel's row
  bool anyAlpha = false, allOpaque = true;
};

using TRowDecoder = void (*)(TRowContext& c, const uint8_t* src, uint8_t* dst);

// Index -> colour table of 256 entries; indices past the colour map give black.
std::array<TRGB, 256> MakeLut(const TIOParams& params) {
  std::array<TRGB, 256> lut{};
  const size_t n = std::min<size_t>(params.ColorMap.size(), 256);
  std::copy_n(params.ColorMap.begin(), n, lut.begin());
  return lut;
}

void ExpandIndices(const uint8_t* idx, int width, const std::array<TRGB, 256>& lut, uint8_t* dst) {
  for (int x = 0; x < width; ++x) {
    const TRGB c = lut[idx[x]];
    dst[3 * x] = c.b;
    dst[3 * x + 1] = c.g;
    dst[3 * x + 2] = c.r;
  }
}

// A row of palette indices into an ik8p row as it is, or into ik24RGB through the palette.
void StoreIndices(const TRowContext& c, const uint8_t* idx, uint8_t* dst) {
  if (c.format == ik8p)
    std::memcpy(dst, idx, static_cast<size_t>(c.width));
  else
    ExpandIndices(idx, c.width, c.lut, dst);
}

void DecodeRow1(TRowContext& c, const uint8_t* src, uint8_t* dst) {
  std::memcpy(dst, src, std::min(c.rowBytes, static_cast<size_t>(c.rowLen)));
  if (c.invertBits)
    for (int i = 0; i < c.rowLen; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
}

void DecodeRow4(TRowContext& c, const uint8_t* src, uint8_t* dst) {
  for (int x = 0; x < c.width; ++x)
    c.indices[static_cast<size_t>(x)] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
  StoreIndices(c, c.indices.data(), dst);
}

void DecodeRow8(TRowContext& c, const uint8_t* src, uint8_t* dst) { StoreIndices(c, src, dst); }

void DecodeRow16(TRowContext& c, const uint8_t* src, uint8_t* dst) {
  for (int x = 0; x < c.width; ++x) {
    const uint32_t v = io::LoadLE16(src + 2 * x);
    dst[3 * x] = c.blue.Extract(v);
    dst[3 * x + 1] = c.green.Extract(v);
    dst[3 * x + 2] = c.red.Extract(v);
  }
}

void DecodeRow24(TRowContext& c, const uint8_t* src, uint8_t* dst) {
  std::memcpy(dst, src, static_cast<size_t>(c.width) * 3);
}

void DecodeRow32(TRowContext& c, const uint8_t* src, uint8_t* dst) {
  if (!c.masked) {
    for (int x = 0; x < c.width; ++x) {
      const uint8_t* s = src + 4 * x;
      dst[3 * x] = s[0];
      dst[3 * x + 1] = s[1];
      dst[3 * x + 2] = s[2];
    }
  } else {
    for (int x = 0; x < c.width; ++x) {
      const uint32_t v = io::LoadLE32(src + 4 * x);
      dst[3 * x] = c.blue.Extract(v);
      dst[3 * x + 1] = c.green.Extract(v);
      dst[3 * x + 2] = c.red.Extract(v);
    }
  }
  if (!c.alphaRow) return;
  for (int x = 0; x < c.width; ++x) {
    const uint8_t v = c.alpha.Extract(io::LoadLE32(src + 4 * x));
    c.alphaRow[x] = v;
    c.anyAlpha |= v != 0;
    c.allOpaque &= v == 255;
  }
}

// ---- the depths --------------------------------------------------------------------------

// One row per bit count: the parameters it reports, the compressions it decodes and its row
// decoder. A bit count not listed (0, 2, 64, ...) reports nothing and is refused.
struct TBmpDepth {
  uint32_t bitCount;
  int bitsPerSample;
  int samplesPerPixel;
  bool (*decodes)(uint32_t compression);
  TRowDecoder decodeRow;
};

constexpr std::array<TBmpDepth, 6> kDepths{{
    {1, 1, 1, [](uint32_t c) { return c == kBI_RGB; }, DecodeRow1},
    {4, 4, 1, [](uint32_t c) { return c == kBI_RGB || c == kBI_RLE4; }, DecodeRow4},
    {8, 8, 1, [](uint32_t c) { return c == kBI_RGB || c == kBI_RLE8; }, DecodeRow8},
    {16, 5, 3, [](uint32_t c) { return c == kBI_RGB || c == kBI_BITFIELDS || c == kBI_ALPHABITFIELDS; },
     DecodeRow16},
    // 24- and 32-bit rows are taken as they are whatever the compression field says, except
    // for embedded JPEG or PNG streams.
    {24, 8, 3, [](uint32_t c) { return c != kBI_JPEG && c != kBI_PNG; }, DecodeRow24},
    {32, 8, 4, [](uint32_t c) { return c != kBI_JPEG && c != kBI_PNG; }, DecodeRow32},
}};

const TBmpDepth* FindDepth(uint32_t bitCount) {
  for (const TBmpDepth& d : kDepths)
    if (d.bitCount == bitCount) return &d;
  return nullptr;
}

bool IsRle(const TBmpHeader& header) {
  return (header.bitCount == 8 && header.compression == kBI_RLE8) ||
         (header.bitCount == 4 && header.compression == kBI_RLE4);
}

// ---- header stages -----------------------------------------------------------------------

// The 14-byte file header: signature, file size (the data size when the caller gave none)
// and the offset of the pixel data. Resources and bare bitmaps have none.
TCodecResult ReadFileHeader(io::TByteReader& in, const TIOParams& params, const TBmpReadOptions& options,
                            TBmpHeader& header, TProgressRec& progress) {
  header.dataSize = options.DataSize;
  if (params.IsResource || options.NoFileHeader) return {};
  uint8_t fileHeader[kFileHeaderSize];
  if (!in.Bytes(fileHeader, sizeof fileHeader))
    return CodecFail(progress, TCodecStatus::BadSignature, "file shorter than its header");
  if (io::LoadLE16(fileHeader) != kSignatureBM)
    return CodecFail(progress, TCodecStatus::BadSignature, "no \"BM\" signature");
  const uint32_t fileSize = io::LoadLE32(fileHeader + 2);
  header.pixelOffset = io::LoadLE32(fileHeader + 10);
  if (fileSize != 0 && header.dataSize <= 0) header.dataSize = fileSize;
  return {};
}

// The OS/2 core header: 16-bit sizes, always bottom-up, no resolution, 3-byte palette
// entries straight behind it.
TCodecResult ReadCoreHeader(io::TByteReader& in, TBmpHeader& header, TIOParams& params,
                            TProgressRec& progress) {
  header.width = in.U16LE();
  header.height = in.U16LE();
  in.U16LE(); // planes
  header.bitCount = in.U16LE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "core header cut short");
  params.BMP_Version = ioBMP_BMOS2V1;
  params.DpiX = params.DpiY = kDefaultDpi;
  if (header.bitCount > 8) return {};
  const int count = 1 << header.bitCount;
  std::vector<uint8_t> palette(static_cast<size_t>(count) * 3);
  if (!in.Bytes(palette.data(), palette.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "palette cut short");
  params.ColorMap.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    params.ColorMap[static_cast<size_t>(i)] = TRGB{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  params.ColorMapCount = count;
  return {};
}

// Bit-field masks. Headers of 52 bytes or more (the V2 to V5 kinds; OS/2's 64-byte header is
// another layout) carry them inside the header record; a 40-byte header is followed by them,
// before the palette.
TCodecResult ReadBitFieldMasks(io::TByteReader& in, const uint8_t* record, TBmpHeader& header,
                               TProgressRec& progress) {
  const bool isBitFields = header.compression == kBI_BITFIELDS || header.compression == kBI_ALPHABITFIELDS;
  if (header.size == kOs2V2HeaderSize) return {};
  if (header.size >= kV2HeaderSize) {
    for (int i = 0; i < 3; ++i) header.masks[i] = io::LoadLE32(record + kOffRedMask + 4 * i);
    if (header.size >= kV3HeaderSize) header.masks[3] = io::LoadLE32(record + kOffAlphaMask);
    header.hasMasks = isBitFields;
    return {};
  }
  if (!isBitFields) return {};
  const int count = header.compression == kBI_ALPHABITFIELDS ? 4 : 3;
  // Quirk: some writers mark a 40-byte-header file as bit fields yet start the pixels right
  // after the header. Reading the first pixels as masks would give nonsense colours; the
  // usual layout (5-5-5, or 8-8-8 for 32 bits) is what they mean.
  if (MasksMissing(header.pixelOffset, header.size, count)) return {};
  for (int i = 0; i < count; ++i) header.masks[i] = in.U32LE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "bit-field masks cut short");
  header.hasMasks = true;
  return {};
}

// biClrUsed 4-byte entries (blue, green, red, unused) into the colour map.
TCodecResult ReadPalette(io::TByteReader& in, const TBmpHeader& header, TIOParams& params,
                         TProgressRec& progress) {
  if (header.colorsUsed == 0) return {};
  std::vector<uint8_t> palette(static_cast<size_t>(header.colorsUsed) * 4);
  if (!in.Bytes(palette.data(), palette.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "palette cut short");
  params.ColorMap.resize(header.colorsUsed);
  for (uint32_t i = 0; i < header.colorsUsed; ++i)
    params.ColorMap[i] = TRGB{palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]};
  params.ColorMapCount = static_cast<int>(header.colorsUsed);
  return {};
}

// The Windows header and every longer or shorter kind but the core header: the first 64
// bytes are read into a zeroed record, the rest of a longer header is skipped.
TCodecResult ReadInfoHeader(io::TByteReader& in, TBmpHeader& header, TIOParams& params,
                            TProgressRec& progress) {
  uint8_t record[kHeaderRecordSize] = {};
  io::StoreLE32(record, header.size);
  const uint32_t inRecord = std::min(header.size, kHeaderRecordSize);
  if (!in.Bytes(record + 4, inRecord - 4) ||
      (header.size > kHeaderRecordSize && !in.Skip(header.size - kHeaderRecordSize)))
    return CodecFail(progress, TCodecStatus::Truncated, "info header cut short");
  params.BMP_Version = header.size == kOs2V2HeaderSize  ? ioBMP_BMOS2V2
                       : header.size == kInfoHeaderSize ? ioBMP_BM3
                                                        : ioBMP_BM;
  const auto width = static_cast<int32_t>(io::LoadLE32(record + kOffWidth));
  const auto height = static_cast<int32_t>(io::LoadLE32(record + kOffHeight));
  if (width < 0) return CodecFail(progress, TCodecStatus::BadHeader, "negative width");
  header.width = width;
  header.topDown = height < 0;
  header.height = height < 0 ? -static_cast<int64_t>(height) : height;
  header.bitCount = io::LoadLE16(record + kOffBitCount);
  header.compression = io::LoadLE32(record + kOffCompression);
  header.sizeImage = io::LoadLE32(record + kOffSizeImage);
  params.DpiX = DpiFromPelsPerMeter(static_cast<int32_t>(io::LoadLE32(record + kOffXPelsPerMeter)));
  params.DpiY = DpiFromPelsPerMeter(static_cast<int32_t>(io::LoadLE32(record + kOffYPelsPerMeter)));
  header.colorsUsed = io::LoadLE32(record + kOffClrUsed);
  if (header.colorsUsed > 256) header.colorsUsed = 0;
  if (header.colorsUsed == 0 && header.bitCount <= 8) header.colorsUsed = 1u << header.bitCount;
  if (TCodecResult r = ReadBitFieldMasks(in, record, header, progress); !r.ok()) return r;
  return ReadPalette(in, header, params, progress);
}

// The info header of whichever kind its size names, with the palette and masks after it.
TCodecResult ReadHeaders(io::TByteReader& in, TBmpHeader& header, TIOParams& params, TProgressRec& progress) {
  header.size = in.U32LE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "no info header");
  if (header.size != kCoreHeaderSize && (header.size < 16 || header.size > kMaxHeaderSize))
    return CodecFail(progress, TCodecStatus::BadHeader, "info header size " + std::to_string(header.size));
  params.FreeColorMap();
  return header.size == kCoreHeaderSize ? ReadCoreHeader(in, header, params, progress)
                                        : ReadInfoHeader(in, header, params, progress);
}

// Size, count, compression and depth fields; they are filled also when no pixels are read.
void ReportImageFields(const TBmpHeader& header, TIOParams& params) {
  params.Width = params.OriginalWidth = static_cast<int>(std::min<int64_t>(header.width, INT32_MAX));
  params.Height = params.OriginalHeight = static_cast<int>(std::min<int64_t>(header.height, INT32_MAX));
  params.ImageCount = 1;
  if (header.compression == kBI_RGB || header.compression == kBI_BITFIELDS)
    params.BMP_Compression = ioBMP_UNCOMPRESSED;
  if (header.compression == kBI_RLE8 || header.compression == kBI_RLE4) params.BMP_Compression = ioBMP_RLE;
  if (const TBmpDepth* depth = FindDepth(header.bitCount)) {
    params.BitsPerSample = depth->bitsPerSample;
    params.SamplesPerPixel = depth->samplesPerPixel;
  }
}

// ---- validation before allocating --------------------------------------------------------

// Which combinations decode. Anything else is refused before allocating rather than handing
// back an uninitialised buffer as a picture.
TCodecResult CheckDecodable(const TBmpHeader& header, TProgressRec& progress) {
  const TBmpDepth* depth = FindDepth(header.bitCount);
  if (!depth || !depth->decodes(header.compression))
    return CodecFail(progress, TCodecStatus::Unsupported,
                     std::to_string(header.bitCount) + " bits per pixel with compression " +
                         std::to_string(header.compression));
  if (TCodecResult size = CheckImageSize(header.width, header.height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  return {};
}

// Compressed data: what the file says, never more than the stream holds, read in one piece.
TCodecResult ReadCompressedData(io::TByteReader& in, const TBmpHeader& header, int64_t start,
                                std::vector<uint8_t>& packed, TProgressRec& progress) {
  const int64_t available = in.Remaining();
  int64_t amount = header.dataSize > 0 ? header.dataSize - (in.Position() - start)
                                       : static_cast<int64_t>(header.sizeImage);
  if (amount <= 0 || amount > available) amount = available;
  packed.resize(static_cast<size_t>(amount));
  if (!in.Bytes(packed.data(), packed.size()))
    return CodecFail(progress, TCodecStatus::Truncated, "compressed data");
  return {};
}

// Bytes of a stored row without its padding.
uint64_t RowPixelBytes(uint64_t width, uint32_t bits) { return (width * bits + 7) / 8; }

// Uncompressed rows must all be in the file before any memory is given to them. Quirk: the
// last row may lack its padding, as several writers leave it out; its pixels are all there.
TCodecResult CheckRowsPresent(io::TByteReader& in, const TBmpHeader& header, TProgressRec& progress) {
  const int64_t available = in.Remaining();
  const auto width = static_cast<uint64_t>(header.width);
  const auto height = static_cast<uint64_t>(header.height);
  const auto paddedRows = checked_mul<uint64_t>(RowSize(width, header.bitCount), height - 1);
  const auto need =
      paddedRows ? checked_add<uint64_t>(*paddedRows, RowPixelBytes(width, header.bitCount)) : std::nullopt;
  if (!need || *need > static_cast<uint64_t>(available))
    return CodecFail(progress, TCodecStatus::Truncated,
                     "pixel data needs " + std::to_string(need.value_or(0)) + " bytes, " +
                         std::to_string(available) + " available");
  return {};
}

// ---- allocation and decoding -------------------------------------------------------------

// 1 bit loads as ik1g; 4 and 8 bits as ik8p (with the colour map as palette) when the native
// format is asked for; everything else as ik24RGB.
TCodecResult AllocateBitmap(const TBmpHeader& header, const TIOParams& params, TIKBitmap& bitmap,
                            TProgressRec& progress) {
  const uint32_t bits = header.bitCount;
  const TIKPixelFormat format = bits == 1                                                  ? ik1g
                                : ((bits == 4 || bits == 8) && params.IsNativePixelFormat) ? ik8p
                                                                                           : ik24RGB;
  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  if (!bitmap.Allocate(width, height, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(width) + " x " + std::to_string(height));
  // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
  // every pixel is written below, so only the flag describing the old content goes.
  bitmap.SetFull(false);
  if (format == ik8p) {
    const std::array<TRGB, 256> lut = MakeLut(params);
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < 256; ++i) bitmap.SetPaletteEntry(i, lut[static_cast<size_t>(i)]);
    bitmap.SetPaletteUsed(bits == 4 ? 16 : 256);
  }
  return {};
}

// Reports progress before each row in file order and says whether to go on.
class TRowProgress {
public:
  TRowProgress(TProgressRec& progress, int height) : m_progress(progress), m_reporter(progress) {
    m_progress.per1 = 100.0 / height;
  }
  bool Step(int fileRow) {
    m_reporter.Report(static_cast<int>(fileRow * m_progress.per1));
    return !m_progress.Aborted();
  }

private:
  TProgressRec& m_progress;
  TChangeReporter m_reporter;
};

// Buffer row of a file row: bottom-up files store the bottom row first.
int BufferRow(const TBmpHeader& header, int fileRow) {
  return header.topDown ? fileRow : static_cast<int>(header.height) - 1 - fileRow;
}

TCodecResult DecodeRleRows(const TBmpHeader& header, const std::vector<uint8_t>& packed,
                           const TIOParams& params, TIKBitmap& bitmap, TProgressRec& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  const std::array<TRGB, 256> lut = MakeLut(params);
  TRowProgress rows(progress, height);
  const io::TRleKind kind = header.bitCount == 8 ? io::TRleKind::Rle8 : io::TRleKind::Rle4;
  const io::TRleDecodeResult decoded =
      io::DecodeRle(kind, packed, width, height, [&](int fileRow, const uint8_t* idx) {
        if (!rows.Step(fileRow)) return false;
        uint8_t* dst = bitmap.Scanline(BufferRow(header, fileRow));
        if (bitmap.PixelFormat() == ik8p)
          std::memcpy(dst, idx, static_cast<size_t>(width));
        else
          ExpandIndices(idx, width, lut, dst);
        return true;
      });
  // Decoding stops when the data is used up. Data that runs out before the last pixel is a
  // cut file (the rows decoded stay); data that ends right after it lacks only its closing
  // pairs, which several writers leave out.
  if (decoded.DataEnded && !decoded.LastPixelReached)
    return CodecFail(progress, TCodecStatus::Truncated,
                     "run-length data ends in row " + std::to_string(decoded.RowReached) + " of " +
                         std::to_string(height));
  return {};
}

// The decoding state of uncompressed rows: palette, masks, and the alpha channel of 32-bit
// pixels when the caller keeps it.
TRowContext MakeRowContext(const TBmpHeader& header, const TIOParams& params, const TIKBitmap& bitmap) {
  const uint32_t bits = header.bitCount;
  TRowContext c;
  c.width = bitmap.Width();
  c.format = bitmap.PixelFormat();
  c.lut = MakeLut(params);
  c.rowLen = bitmap.RowLen();
  c.rowBytes = static_cast<size_t>(RowSize(static_cast<uint64_t>(c.width), bits));
  c.indices.resize(static_cast<size_t>(c.width));
  c.masked = header.hasMasks && (bits == 16 || bits == 32);
  c.red = TChannelMask(c.masked ? header.masks[0] : (bits == 16 ? kMask555R : 0x00FF0000u));
  c.green = TChannelMask(c.masked ? header.masks[1] : (bits == 16 ? kMask555G : 0x0000FF00u));
  c.blue = TChannelMask(c.masked ? header.masks[2] : (bits == 16 ? kMask555B : 0x000000FFu));
  c.alpha = TChannelMask(c.masked && header.masks[3] ? header.masks[3] : 0xFF000000u);
  c.invertBits = bits == 1 && params.ColorMap.size() == 2 && params.ColorMap[0] == TRGB{255, 255, 255} &&
                 params.ColorMap[1] == TRGB{0, 0, 0};
  return c;
}

TCodecResult DecodeRows(io::TByteReader& in, const TBmpHeader& header, const TIOParams& params,
                        const TBmpReadOptions& options, TIKBitmap& bitmap, TProgressRec& progress) {
  const int height = bitmap.Height();
  TRowContext context = MakeRowContext(header, params, bitmap);
  const TRowDecoder decodeRow = FindDepth(header.bitCount)->decodeRow;
  TIKBitmap* alpha = header.bitCount == 32 && !options.IgnoreAlpha ? bitmap.AlphaChannel() : nullptr;
  std::vector<uint8_t> row(context.rowBytes);
  TRowProgress rows(progress, height);
  const auto lastRowBytes =
      static_cast<int64_t>(RowPixelBytes(static_cast<uint64_t>(context.width), header.bitCount));
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    if (!rows.Step(fileRow)) break;
    size_t want = row.size();
    if (fileRow == height - 1) {
      // The last row's padding may be missing.
      want = static_cast<size_t>(std::min<int64_t>(want, std::max(lastRowBytes, in.Remaining())));
      std::fill(row.begin() + static_cast<ptrdiff_t>(want), row.end(), uint8_t{0});
    }
    if (!in.Bytes(row.data(), want))
      return CodecFail(progress, TCodecStatus::Truncated, "row " + std::to_string(fileRow));
    const int y = BufferRow(header, fileRow);
    context.alphaRow = alpha ? alpha->Scanline(y) : nullptr;
    decodeRow(context, row.data(), bitmap.Scanline(y));
  }
  // The fourth bytes are transparency only when they say something: all 0 is taken as
  // unused, all 255 as opaque.
  if (alpha && (!context.anyAlpha || context.allOpaque)) bitmap.RemoveAlphaChannel(false);
  return {};
}

} // namespace

TCodecResult ReadBmp(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TBmpReadOptions& options) {
  io::TByteReader in(stream);
  const int64_t start = stream.Position();
  TBmpHeader header;
  if (TCodecResult r = ReadFileHeader(in, params, options, header, progress); !r.ok()) return r;
  if (TCodecResult r = ReadHeaders(in, header, params, progress); !r.ok()) return r;
  ReportImageFields(header, params);
  if (header.pixelOffset > 0 && !in.SeekTo(start + header.pixelOffset))
    return CodecFail(progress, TCodecStatus::Truncated, "pixel data offset past the end of the file");
  // An image without area has parameters only.
  if (options.ParamsOnly || header.width == 0 || header.height == 0) return {};

  if (TCodecResult r = CheckDecodable(header, progress); !r.ok()) return r;
  std::vector<uint8_t> packed;
  const TCodecResult present = IsRle(header) ? ReadCompressedData(in, header, start, packed, progress)
                                             : CheckRowsPresent(in, header, progress);
  if (!present.ok()) return present;
  if (TCodecResult r = AllocateBitmap(header, params, bitmap, progress); !r.ok()) return r;
  return IsRle(header) ? DecodeRleRows(header, packed, params, bitmap, progress)
                       : DecodeRows(in, header, params, options, bitmap, progress);
}

} // namespace ink
