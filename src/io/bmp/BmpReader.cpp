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
bool MasksMissing(uint32_t bfOffBits, uint32_t headerSize, int maskCount) {
  return bfOffBits != 0 && bfOffBits < kFileHeaderSize + headerSize + 4u * static_cast<uint32_t>(maskCount);
}

struct TBmpHeader {
  uint32_t size = 0;
  int64_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
  bool hasMasks = false;
};

// Index -> colour table of 256 entries; indices past the colour map give black.
std::array<TRGB, 256> MakeLut(const TIOParams& p) {
  std::array<TRGB, 256> lut{};
  const size_t n = std::min<size_t>(p.ColorMap.size(), 256);
  std::copy_n(p.ColorMap.begin(), n, lut.begin());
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

} // namespace

TCodecResult ReadBmp(TStream& stream, TIKBitmap& bitmap, TIOParams& p, TProgressRec& progress,
                     const TBmpReadOptions& opt) {
  io::TByteReader in(stream);
  const int64_t start = stream.Position();
  int64_t dataSize = opt.DataSize;
  uint32_t bfOffBits = 0;

  // 1-3. File header.
  if (!p.IsResource && !opt.NoFileHeader) {
    uint8_t fh[kFileHeaderSize];
    if (!in.Bytes(fh, sizeof fh))
      return CodecFail(progress, TCodecStatus::BadSignature, "file shorter than its header");
    if (io::LoadLE16(fh) != kSignatureBM)
      return CodecFail(progress, TCodecStatus::BadSignature, "no \"BM\" signature");
    const uint32_t bfSize = io::LoadLE32(fh + 2);
    bfOffBits = io::LoadLE32(fh + 10);
    if (bfSize != 0 && dataSize <= 0) dataSize = bfSize;
  }

  // 4-6. Info header.
  TBmpHeader h;
  h.size = in.U32LE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "no info header");
  if (h.size != kCoreHeaderSize && (h.size < 16 || h.size > kMaxHeaderSize))
    return CodecFail(progress, TCodecStatus::BadHeader, "info header size " + std::to_string(h.size));
  p.FreeColorMap();
  if (h.size == kCoreHeaderSize) {
    h.width = in.U16LE();
    h.height = in.U16LE();
    in.U16LE(); // planes
    h.bitCount = in.U16LE();
    if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "core header cut short");
    p.BMP_Version = ioBMP_BMOS2V1;
    p.DpiX = p.DpiY = kDefaultDpi;
    if (h.bitCount <= 8) {
      const int n = 1 << h.bitCount;
      std::vector<uint8_t> pal(static_cast<size_t>(n) * 3);
      if (!in.Bytes(pal.data(), pal.size()))
        return CodecFail(progress, TCodecStatus::Truncated, "palette cut short");
      p.ColorMap.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i)
        p.ColorMap[static_cast<size_t>(i)] = TRGB{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
      p.ColorMapCount = n;
    }
  } else {
    uint8_t rec[kHeaderRecordSize] = {};
    io::StoreLE32(rec, h.size);
    const uint32_t inRecord = std::min(h.size, kHeaderRecordSize);
    if (!in.Bytes(rec + 4, inRecord - 4) ||
        (h.size > kHeaderRecordSize && !in.Skip(h.size - kHeaderRecordSize)))
      return CodecFail(progress, TCodecStatus::Truncated, "info header cut short");
    p.BMP_Version = h.size == kOs2V2HeaderSize  ? ioBMP_BMOS2V2
                    : h.size == kInfoHeaderSize ? ioBMP_BM3
                                                : ioBMP_BM;
    const auto w = static_cast<int32_t>(io::LoadLE32(rec + kOffWidth));
    const auto hh = static_cast<int32_t>(io::LoadLE32(rec + kOffHeight));
    if (w < 0) return CodecFail(progress, TCodecStatus::BadHeader, "negative width");
    h.width = w;
    h.topDown = hh < 0;
    h.height = hh < 0 ? -static_cast<int64_t>(hh) : hh;
    h.bitCount = io::LoadLE16(rec + kOffBitCount);
    h.compression = io::LoadLE32(rec + kOffCompression);
    h.sizeImage = io::LoadLE32(rec + kOffSizeImage);
    p.DpiX = DpiFromPelsPerMeter(static_cast<int32_t>(io::LoadLE32(rec + kOffXPelsPerMeter)));
    p.DpiY = DpiFromPelsPerMeter(static_cast<int32_t>(io::LoadLE32(rec + kOffYPelsPerMeter)));
    uint32_t clrUsed = io::LoadLE32(rec + kOffClrUsed);
    if (clrUsed > 256) clrUsed = 0;
    if (clrUsed == 0 && h.bitCount <= 8) clrUsed = 1u << h.bitCount;

    // Bit-field masks. Headers of 52 bytes or more (the V2 to V5 kinds; OS/2's 64-byte
    // header is another layout) carry them inside the header; a 40-byte header is followed
    // by them, before the palette.
    const bool isBitFields = h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS;
    if (h.size >= kV2HeaderSize && h.size != kOs2V2HeaderSize) {
      for (int i = 0; i < 3; ++i) h.masks[i] = io::LoadLE32(rec + kOffRedMask + 4 * i);
      if (h.size >= kV3HeaderSize) h.masks[3] = io::LoadLE32(rec + kOffAlphaMask);
      h.hasMasks = isBitFields;
    } else if (isBitFields && h.size != kOs2V2HeaderSize) {
      const int n = h.compression == kBI_ALPHABITFIELDS ? 4 : 3;
      if (MasksMissing(bfOffBits, h.size, n)) {
        // Quirk: some writers mark a 40-byte-header file as bit fields yet start the pixels
        // right after the header. Reading the first pixels as masks would give nonsense
        // colours; the usual layout (5-5-5, or 8-8-8 for 32 bits) is what they mean.
      } else {
        for (int i = 0; i < n; ++i) h.masks[i] = in.U32LE();
        if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "bit-field masks cut short");
        h.hasMasks = true;
      }
    }

    if (clrUsed > 0) {
      std::vector<uint8_t> pal(static_cast<size_t>(clrUsed) * 4);
      if (!in.Bytes(pal.data(), pal.size()))
        return CodecFail(progress, TCodecStatus::Truncated, "palette cut short");
      p.ColorMap.resize(clrUsed);
      for (uint32_t i = 0; i < clrUsed; ++i) p.ColorMap[i] = TRGB{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]};
      p.ColorMapCount = static_cast<int>(clrUsed);
    }
  }
  p.Width = p.OriginalWidth = static_cast<int>(std::min<int64_t>(h.width, INT32_MAX));
  p.Height = p.OriginalHeight = static_cast<int>(std::min<int64_t>(h.height, INT32_MAX));

  // 7. Count and compression.
  p.ImageCount = 1;
  if (h.compression == kBI_RGB || h.compression == kBI_BITFIELDS) p.BMP_Compression = ioBMP_UNCOMPRESSED;
  if (h.compression == kBI_RLE8 || h.compression == kBI_RLE4) p.BMP_Compression = ioBMP_RLE;

  // 12. Depth fields (also without pixels).
  switch (h.bitCount) {
  case 1:
    p.BitsPerSample = 1, p.SamplesPerPixel = 1;
    break;
  case 4:
    p.BitsPerSample = 4, p.SamplesPerPixel = 1;
    break;
  case 8:
    p.BitsPerSample = 8, p.SamplesPerPixel = 1;
    break;
  case 16:
    p.BitsPerSample = 5, p.SamplesPerPixel = 3;
    break;
  case 24:
    p.BitsPerSample = 8, p.SamplesPerPixel = 3;
    break;
  case 32:
    p.BitsPerSample = 8, p.SamplesPerPixel = 4;
    break;
  default:
    break;
  }

  // 8. Start of the pixel data.
  if (bfOffBits > 0 && !in.SeekTo(start + bfOffBits))
    return CodecFail(progress, TCodecStatus::Truncated, "pixel data offset past the end of the file");

  // 10. An image without area has parameters only.
  if (opt.ParamsOnly || h.width == 0 || h.height == 0) return {};

  // Which combinations decode. Anything else is refused before allocating rather than
  // handing back an uninitialised buffer as a picture.
  const uint32_t bits = h.bitCount, comp = h.compression;
  const bool rle = (bits == 8 && comp == kBI_RLE8) || (bits == 4 && comp == kBI_RLE4);
  bool supported = false;
  switch (bits) {
  case 1:
    supported = comp == kBI_RGB;
    break;
  case 4:
    supported = comp == kBI_RGB || comp == kBI_RLE4;
    break;
  case 8:
    supported = comp == kBI_RGB || comp == kBI_RLE8;
    break;
  case 16:
    supported = comp == kBI_RGB || comp == kBI_BITFIELDS || comp == kBI_ALPHABITFIELDS;
    break;
  // 24- and 32-bit rows are taken as they are whatever the compression field says, except
  // for embedded JPEG or PNG streams.
  case 24:
  case 32:
    supported = comp != kBI_JPEG && comp != kBI_PNG;
    break;
  default:
    break;
  }
  if (!supported)
    return CodecFail(progress, TCodecStatus::Unsupported,
                     std::to_string(bits) + " bits per pixel with compression " + std::to_string(comp));

  if (TCodecResult size = CheckImageSize(h.width, h.height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
  const uint64_t rowSize = RowSize(static_cast<uint64_t>(width), bits);
  const int64_t available = in.Remaining();

  // 9. Compressed data: what the file says, never more than the stream holds.
  std::vector<uint8_t> packed;
  if (rle) {
    int64_t amount =
        dataSize > 0 ? dataSize - (stream.Position() - start) : static_cast<int64_t>(h.sizeImage);
    if (amount <= 0 || amount > available) amount = available;
    packed.resize(static_cast<size_t>(amount));
    if (!in.Bytes(packed.data(), packed.size()))
      return CodecFail(progress, TCodecStatus::Truncated, "compressed data");
  } else {
    // Uncompressed rows must all be in the file before any memory is given to them.
    const auto need = checked_mul<uint64_t>(rowSize, static_cast<uint64_t>(height));
    if (!need || *need > static_cast<uint64_t>(available))
      return CodecFail(progress, TCodecStatus::Truncated,
                       "pixel data needs " + std::to_string(need.value_or(0)) + " bytes, " +
                           std::to_string(available) + " available");
  }

  // 11. Allocate.
  const TIKPixelFormat format = bits == 1                                             ? ik1g
                                : ((bits == 4 || bits == 8) && p.IsNativePixelFormat) ? ik8p
                                                                                      : ik24RGB;
  if (!bitmap.Allocate(width, height, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(width) + " x " + std::to_string(height));
  // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
  // every pixel is written below, so only the flag describing the old content goes.
  bitmap.SetFull(false);
  const std::array<TRGB, 256> lut = MakeLut(p);
  if (format == ik8p) {
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < 256; ++i) bitmap.SetPaletteEntry(i, lut[static_cast<size_t>(i)]);
    bitmap.SetPaletteUsed(bits == 4 ? 16 : 256);
  }

  progress.per1 = 100.0 / height;
  TChangeReporter reporter(progress);
  auto bufferRow = [&](int fileRow) { return h.topDown ? fileRow : height - 1 - fileRow; };
  auto step = [&](int fileRow) {
    reporter.Report(static_cast<int>(fileRow * progress.per1));
    return !progress.Aborted();
  };

  // 13. Pixels.
  if (rle) {
    const io::TRleKind kind = bits == 8 ? io::TRleKind::Rle8 : io::TRleKind::Rle4;
    const io::TRleDecodeResult res =
        io::DecodeRle(kind, packed, width, height, [&](int fileRow, const uint8_t* idx) {
          if (!step(fileRow)) return false;
          uint8_t* dst = bitmap.Scanline(bufferRow(fileRow));
          if (format == ik8p)
            std::memcpy(dst, idx, static_cast<size_t>(width));
          else
            ExpandIndices(idx, width, lut, dst);
          return true;
        });
    // Data that runs out before an end-of-bitmap pair or the end of the last row is a cut
    // file. The rows decoded stay.
    if (res.DataEnded)
      return CodecFail(progress, TCodecStatus::Truncated,
                       "run-length data ends in row " + std::to_string(res.RowReached) + " of " +
                           std::to_string(height));
    return {};
  }

  std::vector<uint8_t> row(static_cast<size_t>(rowSize));
  std::vector<uint8_t> idx(static_cast<size_t>(width));
  const bool wantAlpha = bits == 32 && !opt.IgnoreAlpha;
  TIKBitmap* alpha = wantAlpha ? bitmap.AlphaChannel() : nullptr;
  bool anyAlpha = false, allOpaque = true;
  const bool masked = h.hasMasks && (bits == 16 || bits == 32);
  const TChannelMask mr(masked ? h.masks[0] : (bits == 16 ? kMask555R : 0x00FF0000u));
  const TChannelMask mg(masked ? h.masks[1] : (bits == 16 ? kMask555G : 0x0000FF00u));
  const TChannelMask mb(masked ? h.masks[2] : (bits == 16 ? kMask555B : 0x000000FFu));
  const TChannelMask ma(masked && h.masks[3] ? h.masks[3] : 0xFF000000u);
  const bool invert1 = bits == 1 && p.ColorMap.size() == 2 && p.ColorMap[0] == TRGB{255, 255, 255} &&
                       p.ColorMap[1] == TRGB{0, 0, 0};

  for (int r = 0; r < height; ++r) {
    if (!step(r)) break;
    if (!in.Bytes(row.data(), row.size()))
      return CodecFail(progress, TCodecStatus::Truncated, "row " + std::to_string(r));
    const int y = bufferRow(r);
    uint8_t* dst = bitmap.Scanline(y);
    switch (bits) {
    case 1:
      std::memcpy(dst, row.data(), std::min<size_t>(row.size(), static_cast<size_t>(bitmap.RowLen())));
      if (invert1)
        for (int i = 0; i < bitmap.RowLen(); ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
      break;
    case 4:
      for (int x = 0; x < width; ++x)
        idx[static_cast<size_t>(x)] =
            (x & 1) ? (row[static_cast<size_t>(x / 2)] & 0x0F) : (row[static_cast<size_t>(x / 2)] >> 4);
      if (format == ik8p)
        std::memcpy(dst, idx.data(), idx.size());
      else
        ExpandIndices(idx.data(), width, lut, dst);
      break;
    case 8:
      if (format == ik8p)
        std::memcpy(dst, row.data(), static_cast<size_t>(width));
      else
        ExpandIndices(row.data(), width, lut, dst);
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        const uint32_t v = io::LoadLE16(row.data() + 2 * x);
        dst[3 * x] = mb.Extract(v);
        dst[3 * x + 1] = mg.Extract(v);
        dst[3 * x + 2] = mr.Extract(v);
      }
      break;
    case 24:
      std::memcpy(dst, row.data(), static_cast<size_t>(width) * 3);
      break;
    case 32: {
      uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
      if (!masked) {
        for (int x = 0; x < width; ++x) {
          const uint8_t* s = row.data() + 4 * x;
          dst[3 * x] = s[0];
          dst[3 * x + 1] = s[1];
          dst[3 * x + 2] = s[2];
        }
      } else {
        for (int x = 0; x < width; ++x) {
          const uint32_t v = io::LoadLE32(row.data() + 4 * x);
          dst[3 * x] = mb.Extract(v);
          dst[3 * x + 1] = mg.Extract(v);
          dst[3 * x + 2] = mr.Extract(v);
        }
      }
      if (a) {
        for (int x = 0; x < width; ++x) {
          const uint8_t v = ma.Extract(io::LoadLE32(row.data() + 4 * x));
          a[x] = v;
          anyAlpha |= v != 0;
          allOpaque &= v == 255;
        }
      }
      break;
    }
    default:
      break;
    }
  }
  // The fourth bytes are transparency only when they say something: all 0 is taken as
  // unused, all 255 as opaque.
  if (alpha && (!anyAlpha || allOpaque)) bitmap.RemoveAlphaChannel(false);
  return {};
}

} // namespace ink
