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

} // namespace

TCodecResult WriteBmp(TStream& stream, const TIKBitmap& bitmap, TIOParams& p, bool writeAlpha,
                      TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  const int width = bitmap.Width(), height = bitmap.Height();
  const int bits = ChooseBits(p, bitmap);
  const bool core = p.BMP_Version == ioBMP_BMOS2V1;
  if (core && (width > 0xFFFF || height > 0xFFFF))
    return CodecFail(progress, TCodecStatus::Unsupported, "the OS/2 core header holds at most 65535 x 65535");
  const bool rle = !core && p.BMP_Compression == ioBMP_RLE && (bits == 4 || bits == 8);

  // Prepare the source: the pixels in the form the rows are written from.
  TIKBitmap work;                 // converted copy when needed
  const TIKBitmap* src = &bitmap; // what the rows come from
  std::vector<TRGB> palette;      // entries written (bits <= 8)
  if (bits == 24 || bits == 32) {
    if (bitmap.PixelFormat() != ik24RGB) {
      work = io::CopyAs24(bitmap);
      src = &work;
    }
  } else if (bits == 4 || bits == 8) {
    const int n = 1 << bits;
    if (bits == 8 && bitmap.PixelFormat() == ik8p) {
      palette.assign(bitmap.PaletteBuffer(), bitmap.PaletteBuffer() + std::min(bitmap.PaletteLength(), n));
    } else {
      TIKBitmap rgb = io::CopyAs24(bitmap);
      const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
      if (!io::QuantizeToPalette(rgbRef, n, work))
        return CodecFail(progress, TCodecStatus::OutOfMemory, "palette image");
      palette.assign(work.PaletteBuffer(), work.PaletteBuffer() + std::min(work.PaletteLength(), n));
      src = &work;
    }
    palette.resize(static_cast<size_t>(n));
  } else { // 1 bit
    if (bitmap.PixelFormat() == ik1g) {
      palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else {
      TIKBitmap rgb = io::CopyAs24(bitmap);
      const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
      if (auto two = io::FindTwoColours(rgbRef)) {
        work = io::TwoColourBits(rgbRef, *two);
        palette = {two->first, two->second};
      } else {
        work = TIKBitmap(bitmap);
        work.SetPixelFormat(ik1g);
        palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      }
      src = &work;
    }
  }
  if (src->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  if (!palette.empty()) {
    p.ColorMap = palette;
    p.ColorMapCount = static_cast<int>(palette.size());
  }

  io::TByteWriter out(stream);
  const int64_t start = stream.Position();
  const uint32_t headerSize =
      core ? kCoreHeaderSize : (p.BMP_Version == ioBMP_BMOS2V2 ? kOs2V2HeaderSize : kInfoHeaderSize);
  // 2. File header, completed at the end.
  out.Zeros(kFileHeaderSize);
  // 3. Info header; bit count and image size are completed at the end.
  const int64_t infoAt = stream.Position();
  if (core) {
    out.U32LE(kCoreHeaderSize);
    out.U16LE(static_cast<uint16_t>(width));
    out.U16LE(static_cast<uint16_t>(height));
    out.U16LE(1);
    out.U16LE(0);
  } else {
    uint8_t h[kOs2V2HeaderSize] = {};
    io::StoreLE32(h, headerSize);
    io::StoreLE32(h + kOffWidth, static_cast<uint32_t>(width));
    io::StoreLE32(h + kOffHeight, static_cast<uint32_t>(height));
    io::StoreLE16(h + kOffPlanes, 1);
    io::StoreLE32(h + kOffCompression, rle ? (bits == 4 ? kBI_RLE4 : kBI_RLE8) : kBI_RGB);
    io::StoreLE32(h + kOffXPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(p.DpiX)));
    io::StoreLE32(h + kOffYPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(p.DpiY)));
    io::StoreLE32(h + kOffClrUsed, bits <= 8 ? 1u << bits : 0u);
    io::StoreLE32(h + kOffClrImportant, 1u << (bits % 32));
    out.Bytes(h, headerSize);
  }
  for (const TRGB& c : palette) {
    const uint8_t e[4] = {c.b, c.g, c.r, 0};
    out.Bytes(e, core ? 3 : 4);
  }
  const int64_t pixelsAt = stream.Position();

  // 4-8. Rows, bottom row first.
  const size_t rowSize =
      static_cast<size_t>(RowSize(static_cast<uint64_t>(width), static_cast<uint32_t>(bits)));
  std::vector<uint8_t> row(rowSize, 0);
  std::vector<uint8_t> code;
  const TIKBitmap* alpha = writeAlpha ? bitmap.AlphaChannelIfAny() : nullptr;
  progress.per1 = 100.0 / height;
  TChangeReporter reporter(progress);
  for (int y = height - 1; y >= 0 && out.Good(); --y) {
    const int percent = static_cast<int>((height - 1 - y) * progress.per1);
    if (bits == 1)
      reporter.Report(percent);
    else
      progress.Report(percent);
    if (progress.Aborted()) break;
    const uint8_t* s = src->Scanline(y);
    switch (bits) {
    case 24:
      out.Bytes(s, rowSize);
      break;
    case 32: {
      const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
      for (int x = 0; x < width; ++x) {
        uint8_t* d = row.data() + 4 * x;
        d[0] = s[3 * x];
        d[1] = s[3 * x + 1];
        d[2] = s[3 * x + 2];
        d[3] = a ? a[x] : 255;
      }
      out.Bytes(row.data(), rowSize);
      break;
    }
    case 1:
      out.Bytes(s, rowSize);
      break;
    case 4:
    case 8:
      if (rle) {
        code.clear();
        io::EncodeRleRow(bits == 8 ? io::TRleKind::Rle8 : io::TRleKind::Rle4, s, width, code);
        out.Bytes(code.data(), code.size());
      } else if (bits == 8) {
        std::memcpy(row.data(), s, static_cast<size_t>(width));
        out.Bytes(row.data(), rowSize);
      } else {
        std::fill(row.begin(), row.end(), uint8_t{0});
        for (int x = 0; x < width; ++x)
          row[static_cast<size_t>(x / 2)] |=
              static_cast<uint8_t>((x & 1) ? (s[x] & 0x0F) : (s[x] & 0x0F) << 4);
        out.Bytes(row.data(), rowSize);
      }
      break;
    default:
      break;
    }
  }
  if (rle && out.Good() && !progress.Aborted()) out.Bytes("\0\1", 2);
  if (!out.Good())
    return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  if (progress.Aborted()) return {};

  // 10. Complete the headers.
  const int64_t end = stream.Position();
  uint8_t fh[kFileHeaderSize] = {};
  io::StoreLE16(fh, kSignatureBM);
  io::StoreLE32(fh + 2, static_cast<uint32_t>(end - start));
  io::StoreLE32(fh + 10, static_cast<uint32_t>(pixelsAt - start));
  out.SeekTo(start);
  out.Bytes(fh, sizeof fh);
  if (core) {
    out.SeekTo(infoAt + 10);
    out.U16LE(static_cast<uint16_t>(bits));
  } else {
    out.SeekTo(infoAt + kOffBitCount);
    out.U16LE(static_cast<uint16_t>(bits));
    out.SeekTo(infoAt + kOffSizeImage);
    out.U32LE(static_cast<uint32_t>(end - pixelsAt));
  }
  out.SeekTo(end);
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "could not complete the headers");
  return {};
}

} // namespace ink
