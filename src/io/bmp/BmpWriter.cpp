// The BMP writer. Writes 1-, 4- and 8-bit palette files (4 and 8 bits optionally run-length
// coded), 24-bit files and 32-bit files whose fourth byte is the alpha channel or 255, with
// the Windows 3, OS/2 version 2 or OS/2 core header; the depth follows the parameters (see
// ChooseBits). Refuses an empty picture and, for the core header, sizes beyond 65535. A
// stream that takes fewer bytes than written fails the save with the headers incomplete.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/bmp/Bmp.h"
#include "io/bmp/BmpFormat.h"
#include "io/common/ByteReader.h"
#include "io/common/PaletteHelpers.h"
#include "io/common/Rle.h"

namespace ink {

using namespace bmp;

namespace {

// Pixels per metre for a resolution, held to what the 32-bit field stores.
int32_t PelsPerMeter(int dpi) {
  return static_cast<int32_t>(std::clamp(std::nearbyint(dpi / 2.54 * 100.0), 0.0, 2147483647.0));
}

// Pixel bits of the file: 1 and 4 as asked, 8 for one sample, 32 with an alpha channel,
// otherwise 24.
int ChooseBits(const TIOParams& p, const TIKBitmap& b) {
  if (p.BitsPerSample == 1 || p.BitsPerSample == 4) return p.BitsPerSample;
  if (p.SamplesPerPixel == 1) return 8;
  if (b.HasAlphaChannel()) return 32;
  return 24;
}

// The pixels in the form the rows are written from: the buffer itself, or a converted copy,
// with the palette of 1-, 4- and 8-bit files.
struct TBmpSource {
  TIKBitmap work;                  // converted copy when needed
  const TIKBitmap* rows = nullptr; // what the rows come from
  std::vector<TRGB> palette;       // entries written (bits <= 8)
};

// What the headers say and the rows follow.
struct TBmpLayout {
  int width = 0, height = 0;
  int bits = 24;
  bool core = false; // OS/2 core header
  bool rle = false;
  uint32_t headerSize = kInfoHeaderSize;
};

TCodecResult CheckLayout(const TIKBitmap& bitmap, const TIOParams& params, TBmpLayout& layout,
                         TProgressRec& progress) {
  layout.width = bitmap.Width();
  layout.height = bitmap.Height();
  layout.bits = ChooseBits(params, bitmap);
  layout.core = params.BMP_Version == ioBMP_BMOS2V1;
  if (layout.core && (layout.width > 0xFFFF || layout.height > 0xFFFF))
    return CodecFail(progress, TCodecStatus::Unsupported, "the OS/2 core header holds at most 65535 x 65535");
  layout.rle = !layout.core && params.BMP_Compression == ioBMP_RLE && (layout.bits == 4 || layout.bits == 8);
  layout.headerSize = layout.core                           ? kCoreHeaderSize
                      : params.BMP_Version == ioBMP_BMOS2V2 ? kOs2V2HeaderSize
                                                            : kInfoHeaderSize;
  return {};
}

// 24 and 32 bits: rows of blue, green, red, from an ik24RGB copy when the buffer is another
// format.
void PrepareTrueColour(const TIKBitmap& bitmap, TBmpSource& source) {
  if (bitmap.PixelFormat() == ik24RGB) return;
  source.work = io::CopyAs24(bitmap);
  source.rows = &source.work;
}

// 4 and 8 bits: a palette of 2^bits entries computed from the picture; an ik8p buffer keeps
// its own indices for 8 bits.
TCodecResult PreparePaletteImage(const TIKBitmap& bitmap, int bits, TBmpSource& source,
                                 TProgressRec& progress) {
  const int count = 1 << bits;
  if (bits == 8 && bitmap.PixelFormat() == ik8p) {
    source.palette.assign(bitmap.PaletteBuffer(),
                          bitmap.PaletteBuffer() + std::min(bitmap.PaletteLength(), count));
  } else {
    TIKBitmap rgb = io::CopyAs24(bitmap);
    const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
    if (!io::QuantizeToPalette(rgbRef, count, source.work))
      return CodecFail(progress, TCodecStatus::OutOfMemory, "palette image");
    source.palette.assign(source.work.PaletteBuffer(),
                          source.work.PaletteBuffer() + std::min(source.work.PaletteLength(), count));
    source.rows = &source.work;
  }
  source.palette.resize(static_cast<size_t>(count));
  return {};
}

// 1 bit: an ik1g buffer as it is (black, white); a two-colour picture with those colours,
// the darker first; anything else converted to ik1g.
void PrepareOneBit(const TIKBitmap& bitmap, TBmpSource& source) {
  if (bitmap.PixelFormat() == ik1g) {
    source.palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    return;
  }
  TIKBitmap rgb = io::CopyAs24(bitmap);
  const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
  if (auto two = io::FindTwoColours(rgbRef)) {
    source.work = io::TwoColourBits(rgbRef, *two);
    source.palette = {two->first, two->second};
  } else {
    source.work = TIKBitmap(bitmap);
    source.work.SetPixelFormat(ik1g);
    source.palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  }
  source.rows = &source.work;
}

// The pixels in the form the file's depth needs; the palette written becomes the colour map.
TCodecResult PrepareSource(const TIKBitmap& bitmap, const TBmpLayout& layout, TIOParams& params,
                           TBmpSource& source, TProgressRec& progress) {
  source.rows = &bitmap;
  if (layout.bits == 24 || layout.bits == 32) {
    PrepareTrueColour(bitmap, source);
  } else if (layout.bits == 4 || layout.bits == 8) {
    if (TCodecResult r = PreparePaletteImage(bitmap, layout.bits, source, progress); !r.ok()) return r;
  } else {
    PrepareOneBit(bitmap, source);
  }
  if (source.rows->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  if (!source.palette.empty()) {
    params.ColorMap = source.palette;
    params.ColorMapCount = static_cast<int>(source.palette.size());
  }
  return {};
}

// The file header (zeros, completed at the end), the info header (bit count and image size
// completed at the end) and the palette.
void WriteHeaders(io::TByteWriter& out, const TBmpLayout& layout, const TIOParams& params,
                  const std::vector<TRGB>& palette) {
  out.Zeros(kFileHeaderSize);
  if (layout.core) {
    out.U32LE(kCoreHeaderSize);
    out.U16LE(static_cast<uint16_t>(layout.width));
    out.U16LE(static_cast<uint16_t>(layout.height));
    out.U16LE(1);
    out.U16LE(0);
  } else {
    const uint32_t bits = static_cast<uint32_t>(layout.bits);
    uint8_t header[kOs2V2HeaderSize] = {};
    io::StoreLE32(header, layout.headerSize);
    io::StoreLE32(header + kOffWidth, static_cast<uint32_t>(layout.width));
    io::StoreLE32(header + kOffHeight, static_cast<uint32_t>(layout.height));
    io::StoreLE16(header + kOffPlanes, 1);
    io::StoreLE32(header + kOffCompression, layout.rle ? (bits == 4 ? kBI_RLE4 : kBI_RLE8) : kBI_RGB);
    io::StoreLE32(header + kOffXPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(params.DpiX)));
    io::StoreLE32(header + kOffYPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(params.DpiY)));
    io::StoreLE32(header + kOffClrUsed, bits <= 8 ? 1u << bits : 0u);
    io::StoreLE32(header + kOffClrImportant, 1u << (bits % 32));
    out.Bytes(header, layout.headerSize);
  }
  for (const TRGB& c : palette) {
    const uint8_t entry[4] = {c.b, c.g, c.r, 0};
    out.Bytes(entry, layout.core ? 3 : 4);
  }
}

// One buffer row as the file stores it: padded to rowSize, or run-length coded.
void EncodeRow(const TBmpLayout& layout, const uint8_t* pixels, const uint8_t* alpha,
               std::vector<uint8_t>& row, std::vector<uint8_t>& code, io::TByteWriter& out) {
  const int width = layout.width;
  switch (layout.bits) {
  case 24:
  case 1:
    out.Bytes(pixels, row.size());
    break;
  case 32:
    for (int x = 0; x < width; ++x) {
      uint8_t* d = row.data() + 4 * x;
      d[0] = pixels[3 * x];
      d[1] = pixels[3 * x + 1];
      d[2] = pixels[3 * x + 2];
      d[3] = alpha ? alpha[x] : 255;
    }
    out.Bytes(row.data(), row.size());
    break;
  case 4:
  case 8:
    if (layout.rle) {
      code.clear();
      io::EncodeRleRow(layout.bits == 8 ? io::TRleKind::Rle8 : io::TRleKind::Rle4, pixels, width, code);
      out.Bytes(code.data(), code.size());
    } else if (layout.bits == 8) {
      std::memcpy(row.data(), pixels, static_cast<size_t>(width));
      out.Bytes(row.data(), row.size());
    } else {
      std::fill(row.begin(), row.end(), uint8_t{0});
      for (int x = 0; x < width; ++x)
        row[static_cast<size_t>(x / 2)] |=
            static_cast<uint8_t>((x & 1) ? (pixels[x] & 0x0F) : (pixels[x] & 0x0F) << 4);
      out.Bytes(row.data(), row.size());
    }
    break;
  default:
    break;
  }
}

// Rows from the bottom one up, then the end-of-bitmap pair of run-length data. Progress runs
// before each row (for 1-bit files only when the value changed); an abort stops the rows.
void WriteRows(io::TByteWriter& out, const TBmpLayout& layout, const TIKBitmap& rows, const TIKBitmap* alpha,
               TProgressRec& progress) {
  std::vector<uint8_t> row(
      static_cast<size_t>(RowSize(static_cast<uint64_t>(layout.width), static_cast<uint32_t>(layout.bits))),
      0);
  std::vector<uint8_t> code;
  progress.per1 = 100.0 / layout.height;
  TChangeReporter reporter(progress);
  for (int y = layout.height - 1; y >= 0 && out.Good(); --y) {
    const int percent = static_cast<int>((layout.height - 1 - y) * progress.per1);
    if (layout.bits == 1)
      reporter.Report(percent);
    else
      progress.Report(percent);
    if (progress.Aborted()) break;
    EncodeRow(layout, rows.Scanline(y), alpha ? alpha->Scanline(y) : nullptr, row, code, out);
  }
  if (layout.rle && out.Good() && !progress.Aborted()) out.Bytes("\0\1", 2);
}

// The file size and pixel offset into the file header, the bit count and (Windows headers)
// the image size into the info header; the stream is left at the end.
TCodecResult CompleteHeaders(io::TByteWriter& out, TStream& stream, const TBmpLayout& layout, int64_t start,
                             int64_t pixelsAt, TProgressRec& progress) {
  const int64_t infoAt = start + kFileHeaderSize;
  const int64_t end = stream.Position();
  uint8_t fileHeader[kFileHeaderSize] = {};
  io::StoreLE16(fileHeader, kSignatureBM);
  io::StoreLE32(fileHeader + 2, static_cast<uint32_t>(end - start));
  io::StoreLE32(fileHeader + 10, static_cast<uint32_t>(pixelsAt - start));
  out.SeekTo(start);
  out.Bytes(fileHeader, sizeof fileHeader);
  if (layout.core) {
    out.SeekTo(infoAt + 10);
    out.U16LE(static_cast<uint16_t>(layout.bits));
  } else {
    out.SeekTo(infoAt + kOffBitCount);
    out.U16LE(static_cast<uint16_t>(layout.bits));
    out.SeekTo(infoAt + kOffSizeImage);
    out.U32LE(static_cast<uint32_t>(end - pixelsAt));
  }
  out.SeekTo(end);
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "could not complete the headers");
  return {};
}

} // namespace

TCodecResult WriteBmp(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, bool writeAlpha,
                      TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  TBmpLayout layout;
  if (TCodecResult r = CheckLayout(bitmap, params, layout, progress); !r.ok()) return r;
  TBmpSource source;
  if (TCodecResult r = PrepareSource(bitmap, layout, params, source, progress); !r.ok()) return r;

  io::TByteWriter out(stream);
  const int64_t start = stream.Position();
  WriteHeaders(out, layout, params, source.palette);
  const int64_t pixelsAt = stream.Position();
  WriteRows(out, layout, *source.rows, writeAlpha ? bitmap.AlphaChannelIfAny() : nullptr, progress);
  if (!out.Good())
    return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  if (progress.Aborted()) return {};
  return CompleteHeaders(out, stream, layout, start, pixelsAt, progress);
}

} // namespace ink
