// The PCX writer. It writes 1 bit in one plane (an ik1g picture as it is, a two-colour one
// with its two colours, anything else converted), 4 bits packed and 8 bits through a palette
// from the colour quantizer (16 entries in the header, 256 at the end of the file), and 24
// bits as red, green and blue planes; run-length coded unless PCX_Compression says otherwise,
// every plane line padded to an even length. It refuses other depths and pictures wider or
// taller than 65536, before writing anything.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/common/ByteReader.h"
#include "io/common/PaletteHelpers.h"
#include "io/pcx/Pcx.h"
#include "io/pcx/PcxFormat.h"

namespace ink {

using namespace pcx;

namespace {

// The picture in the form its lines are written from.
struct TPcxSource {
  int depth = 24;            // 1, 4, 8 or 24
  TIKBitmap converted;       // a converted copy, when the bitmap itself does not serve
  const TIKBitmap* pixels{}; // ik1g for 1 bit, ik8p for 4 and 8, ik24RGB for 24
  std::vector<TRGB> palette; // 2, 16 or 256 entries for 1, 4 and 8 bits
};

// 1 bit when BitsPerSample asks for it, otherwise BitsPerSample x SamplesPerPixel (at most
// three samples).
TCodecResult ChooseDepth(TIOParams& params, TPcxSource& source, const TProgressRec& progress) {
  if (params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  source.depth = params.BitsPerSample == 1 ? 1 : params.BitsPerSample * params.SamplesPerPixel;
  if (source.depth != 1 && source.depth != 4 && source.depth != 8 && source.depth != 24)
    return CodecFail(progress, TCodecStatus::Unsupported,
                     "no PCX layout for " + std::to_string(params.BitsPerSample) + " bits x " +
                         std::to_string(params.SamplesPerPixel) + " samples");
  return {};
}

TCodecResult PreparePixels(const TIKBitmap& bitmap, TPcxSource& source, const TProgressRec& progress) {
  source.pixels = &bitmap;
  if (source.depth == 1 && bitmap.PixelFormat() == ik1g) {
    source.palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    return {};
  }
  TIKBitmap rgb = io::CopyAs24(bitmap);
  const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
  if (source.depth == 24) {
    if (!rgb.IsEmpty()) source.converted = std::move(rgb);
  } else if (source.depth == 1) {
    if (auto two = io::FindTwoColours(rgbRef)) {
      source.converted = io::TwoColourBits(rgbRef, *two);
      source.palette = {two->first, two->second};
    } else {
      source.converted = TIKBitmap(bitmap);
      source.converted.SetPixelFormat(ik1g);
      source.palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    }
  } else {
    const int colours = 1 << source.depth;
    if (!io::QuantizeToPalette(rgbRef, colours, source.converted))
      return CodecFail(progress, TCodecStatus::OutOfMemory, "palette image");
    const TRGB* entries = source.converted.PaletteBuffer();
    source.palette.assign(entries, entries + std::min(source.converted.PaletteLength(), colours));
    source.palette.resize(static_cast<size_t>(colours));
  }
  if (!source.converted.IsEmpty()) source.pixels = &source.converted;
  if (source.pixels->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  return {};
}

// Data bytes of one plane line, before padding.
size_t LineDataSize(int width, int depth) {
  const auto w = static_cast<size_t>(width);
  return depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
}

TPcxHeader MakeHeader(const TIKBitmap& bitmap, const TIOParams& params, const TPcxSource& source) {
  TPcxHeader header;
  header.manufacturer = kManufacturer;
  header.version = static_cast<uint8_t>(params.PCX_Version);
  header.encoding = params.PCX_Compression == ioPCX_UNCOMPRESSED ? kEncodingNone : kEncodingRle;
  header.bitsPerPixel = static_cast<uint8_t>(source.depth == 24 ? 8 : source.depth);
  header.xMax = static_cast<uint16_t>(bitmap.Width() - 1);
  header.yMax = static_cast<uint16_t>(bitmap.Height() - 1);
  header.hDpi = static_cast<uint16_t>(std::clamp(params.DpiX, 0, kMaxSide));
  header.vDpi = static_cast<uint16_t>(std::clamp(params.DpiY, 0, kMaxSide));
  if (source.depth <= 4)
    for (size_t i = 0; i < source.palette.size(); ++i) {
      header.palette[3 * i] = source.palette[i].r;
      header.palette[3 * i + 1] = source.palette[i].g;
      header.palette[3 * i + 2] = source.palette[i].b;
    }
  header.planes = source.depth == 24 ? 3 : 1;
  const size_t data = LineDataSize(bitmap.Width(), source.depth);
  header.bytesPerLine = static_cast<uint16_t>(data + (data & 1));
  header.paletteType = source.depth == 24 ? kPaletteTypeNone : kPaletteTypeColour;
  return header;
}

// Appends one plane line: runs of equal bytes (at most 63) as a count and the byte, single
// bytes below the count marker as themselves; an odd line gets one zero byte after it.
void EncodeLine(const uint8_t* line, size_t n, bool rle, std::vector<uint8_t>& out) {
  if (!rle) {
    out.insert(out.end(), line, line + n);
  } else {
    for (size_t i = 0; i < n;) {
      size_t run = 1;
      while (i + run < n && run < kMaxRun && line[i + run] == line[i]) ++run;
      if (run > 1 || (line[i] & kRunFlag) == kRunFlag) out.push_back(static_cast<uint8_t>(kRunFlag | run));
      out.push_back(line[i]);
      i += run;
    }
  }
  if (n & 1) out.push_back(0);
}

// The plane lines of row y, one after another, unpadded.
void GatherRow(const TPcxSource& source, int width, int y, std::vector<uint8_t>& lines) {
  const uint8_t* src = source.pixels->Scanline(y);
  const size_t n = LineDataSize(width, source.depth);
  switch (source.depth) {
  case 1:
    std::memcpy(lines.data(), src, n);
    if (width & 7) lines[n - 1] &= static_cast<uint8_t>(0xFF00 >> (width & 7));
    break;
  case 4:
    std::fill_n(lines.begin(), n, uint8_t{0});
    for (int x = 0; x < width; ++x)
      lines[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>((x & 1) ? (src[x] & 0x0F) : (src[x] & 0x0F) << 4);
    break;
  case 8:
    std::memcpy(lines.data(), src, n);
    break;
  default: // red, green, blue planes
    for (size_t x = 0; x < n; ++x) {
      lines[x] = src[3 * x + 2];
      lines[n + x] = src[3 * x + 1];
      lines[2 * n + x] = src[3 * x];
    }
    break;
  }
}

TCodecResult WriteRows(io::TByteWriter& out, const TPcxSource& source, const TPcxHeader& header, int width,
                       int height, TProgressRec& progress) {
  const size_t n = LineDataSize(width, source.depth);
  std::vector<uint8_t> lines(n * header.planes);
  std::vector<uint8_t> code;
  progress.per1 = 100.0 / height;
  for (int y = 0; y < height && out.Good(); ++y) {
    progress.Report(static_cast<int>(y * progress.per1));
    if (progress.Aborted()) break;
    GatherRow(source, width, y, lines);
    code.clear();
    for (int k = 0; k < header.planes; ++k)
      EncodeLine(lines.data() + static_cast<size_t>(k) * n, n, header.encoding == kEncodingRle, code);
    out.Bytes(code.data(), code.size());
  }
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  return {};
}

TCodecResult WriteTrailingPalette(io::TByteWriter& out, const TPcxSource& source, const TProgressRec& progress) {
  uint8_t bytes[1 + kTrailingPaletteSize] = {kTrailingPaletteMarker};
  for (size_t i = 0; i < source.palette.size() && i < 256; ++i) {
    bytes[1 + 3 * i] = source.palette[i].r;
    bytes[2 + 3 * i] = source.palette[i].g;
    bytes[3 + 3 * i] = source.palette[i].b;
  }
  if (!out.Bytes(bytes, sizeof bytes))
    return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  return {};
}

} // namespace

TCodecResult WritePcx(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  if (bitmap.Width() > kMaxSide + 1 || bitmap.Height() > kMaxSide + 1)
    return CodecFail(progress, TCodecStatus::Unsupported, "PCX holds at most 65536 x 65536 pixels");
  TPcxSource source;
  if (TCodecResult r = ChooseDepth(params, source, progress); !r.ok()) return r;
  if (TCodecResult r = PreparePixels(bitmap, source, progress); !r.ok()) return r;
  if (!source.palette.empty()) {
    params.ColorMap = source.palette;
    params.ColorMapCount = static_cast<int>(source.palette.size());
  }

  const TPcxHeader header = MakeHeader(bitmap, params, source);
  uint8_t headerBytes[kHeaderSize];
  StoreHeader(header, headerBytes);
  io::TByteWriter out(stream);
  if (!out.Bytes(headerBytes, sizeof headerBytes))
    return CodecFail(progress, TCodecStatus::WriteFailed, "header");
  if (TCodecResult r = WriteRows(out, source, header, bitmap.Width(), bitmap.Height(), progress); !r.ok())
    return r;
  if (source.depth == 8 && !progress.Aborted()) return WriteTrailingPalette(out, source, progress);
  return {};
}

} // namespace ink
