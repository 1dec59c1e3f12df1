// The Targa writer. It writes an ik24RGB or ik1g picture as 1 bit (grey type), 4 bits
// through a 16-colour map, 8 bits through a 256-colour map or as grey levels, 24 bits, or 32
// bits with an alpha mask; 8- and 24-bit rows are run-length coded per row when
// TGA_Compressed asks (1-, 4- and 32-bit files are always plain, and the record says so
// afterwards). Rows are stored top first. The TGA 2.0 extension area and footer follow. It
// refuses other pixel formats and pictures wider or taller than 65535, before writing
// anything.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/common/ByteReader.h"
#include "io/common/PaletteHelpers.h"
#include "io/tga/Tga.h"
#include "io/tga/TgaFormat.h"

namespace ink {

using namespace tga;

namespace {

// The picture in the form its rows are written from.
struct TTgaSource {
  int depth = 24;               // 1, 4, 8, 24 or 32
  bool grey = false;            // 8 bits as grey levels rather than through a map
  TIKBitmap converted;          // a converted copy, when the bitmap itself does not serve
  const TIKBitmap* pixels{};    // ik1g for 1 bit, ik8p / ik8g for 4 and 8, ik24RGB otherwise
  std::vector<TRGB> palette;    // the colour map of 4 and 8 bits
  const TIKBitmap* alpha{};     // the mask of 32 bits
};

TCodecResult ChooseDepth(const TIKBitmap& bitmap, const TIKBitmap* alphaMask, TIOParams& params,
                         TTgaSource& source, const TProgressRec& progress) {
  if (bitmap.PixelFormat() != ik24RGB && bitmap.PixelFormat() != ik1g)
    return CodecFail(progress, TCodecStatus::Unsupported, "only ik24RGB and ik1g pictures are written");
  if (bitmap.Width() > kMaxSide || bitmap.Height() > kMaxSide)
    return CodecFail(progress, TCodecStatus::Unsupported, "Targa holds at most 65535 x 65535 pixels");
  if (alphaMask && (alphaMask->Width() != bitmap.Width() || alphaMask->Height() != bitmap.Height() ||
                    alphaMask->PixelFormat() != ik8g))
    alphaMask = nullptr;
  const bool oneSample = params.SamplesPerPixel == 1;
  if (oneSample && (params.BitsPerSample == 1 || params.BitsPerSample == 4)) {
    source.depth = params.BitsPerSample;
    params.TGA_Compressed = false;
  } else if (oneSample && params.BitsPerSample == 8) {
    source.depth = 8;
    source.grey = params.TGA_GrayLevel;
  } else if (alphaMask) {
    source.depth = 32;
    source.alpha = alphaMask;
    params.TGA_Compressed = false;
  } else {
    source.depth = 24;
  }
  return {};
}

// An ik8g copy holding the grey level of every pixel.
TIKBitmap GreyLevels(const TIKBitmap& rgb) {
  TIKBitmap grey(rgb.Width(), rgb.Height(), ik8g);
  if (grey.IsEmpty()) return grey;
  for (int y = 0; y < rgb.Height(); ++y) {
    const uint8_t* src = rgb.Scanline(y);
    uint8_t* dst = grey.Scanline(y);
    for (int x = 0; x < rgb.Width(); ++x) dst[x] = GreyLevel(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
  }
  return grey;
}

TCodecResult PreparePixels(const TIKBitmap& bitmap, TTgaSource& source, const TProgressRec& progress) {
  source.pixels = &bitmap;
  if (source.depth == 1 && bitmap.PixelFormat() == ik1g) return {};
  TIKBitmap rgb = io::CopyAs24(bitmap);
  const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
  switch (source.depth) {
  case 1:
    if (auto two = io::FindTwoColours(rgbRef)) {
      source.converted = io::TwoColourBits(rgbRef, *two);
    } else {
      source.converted = TIKBitmap(bitmap);
      source.converted.SetPixelFormat(ik1g);
    }
    break;
  case 4:
  case 8:
    if (source.grey) {
      source.converted = GreyLevels(rgbRef);
      break;
    }
    if (!io::QuantizeToPalette(rgbRef, 1 << source.depth, source.converted))
      return CodecFail(progress, TCodecStatus::OutOfMemory, "palette image");
    source.palette.assign(source.converted.PaletteBuffer(), source.converted.PaletteBuffer() + (1 << source.depth));
    break;
  default:
    if (!rgb.IsEmpty()) source.converted = std::move(rgb);
    break;
  }
  if (!source.converted.IsEmpty()) source.pixels = &source.converted;
  if (source.pixels->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  return {};
}

TTgaHeader MakeHeader(const TIKBitmap& bitmap, const TIOParams& params, const TTgaSource& source) {
  TTgaHeader header;
  header.idLength = static_cast<uint8_t>(std::min(params.TGA_Descriptor.size(), kMaxIdLength - 1) + 1);
  const bool mapped = !source.palette.empty();
  header.colourMapType = mapped ? 1 : 0;
  header.imageType = source.depth == 1 || source.grey ? kTypeGrey : mapped ? kTypeColourMapped : kTypeTrueColour;
  if (params.TGA_Compressed) header.imageType += kRleTypeOffset;
  if (mapped) {
    header.mapLength = static_cast<uint16_t>(source.palette.size());
    header.mapEntryBits = 24;
  }
  header.xOrigin = static_cast<uint16_t>(std::clamp(params.TGA_XPos, 0, kMaxSide));
  header.yOrigin = static_cast<uint16_t>(std::clamp(params.TGA_YPos, 0, kMaxSide));
  header.width = static_cast<uint16_t>(bitmap.Width());
  header.height = static_cast<uint16_t>(bitmap.Height());
  header.pixelBits = static_cast<uint8_t>(source.depth);
  header.descriptor = kDescTopToBottom | (source.depth == 32 ? 8 : 0);
  return header;
}

// Header, ID field (the descriptor text and a zero byte) and colour map.
bool WriteHeader(io::TByteWriter& out, const TTgaHeader& header, const TIOParams& params,
                 const TTgaSource& source) {
  uint8_t bytes[kHeaderSize];
  StoreHeader(header, bytes);
  out.Bytes(bytes, sizeof bytes);
  out.Bytes(params.TGA_Descriptor.data(), header.idLength - 1u);
  out.U8(0);
  for (const TRGB& c : source.palette) {
    const uint8_t entry[3] = {c.b, c.g, c.r};
    out.Bytes(entry, sizeof entry);
  }
  return out.Good();
}

// The stored bytes of row y: packed bits or nibbles, indices or grey levels, blue-green-red
// (and the mask value for 32 bits).
void GatherRow(const TTgaSource& source, int width, int y, std::vector<uint8_t>& row) {
  const uint8_t* src = source.pixels->Scanline(y);
  switch (source.depth) {
  case 1: {
    const size_t n = (static_cast<size_t>(width) + 7) / 8;
    std::memcpy(row.data(), src, n);
    if (width & 7) row[n - 1] &= static_cast<uint8_t>(0xFF00 >> (width & 7));
    break;
  }
  case 4:
    std::fill(row.begin(), row.end(), uint8_t{0});
    for (int x = 0; x < width; ++x)
      row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>((x & 1) ? (src[x] & 0x0F) : (src[x] & 0x0F) << 4);
    break;
  case 8:
    std::memcpy(row.data(), src, static_cast<size_t>(width));
    break;
  case 24:
    std::memcpy(row.data(), src, static_cast<size_t>(width) * 3);
    break;
  default: {
    const uint8_t* a = source.alpha->Scanline(y);
    for (int x = 0; x < width; ++x) {
      std::memcpy(row.data() + 4 * x, src + 3 * x, 3);
      row[4 * static_cast<size_t>(x) + 3] = a[x];
    }
    break;
  }
  }
}

// Appends the run-length packets of one row of pixels of pixelBytes bytes: a run of 2 to 128
// equal pixels becomes a run packet, other pixels go into literal packets of up to 128.
void EncodeRow(const uint8_t* row, int pixels, size_t pixelBytes, std::vector<uint8_t>& out) {
  auto same = [&](int a, int b) { return std::memcmp(row + a * pixelBytes, row + b * pixelBytes, pixelBytes) == 0; };
  for (int i = 0; i < pixels;) {
    int run = 1;
    while (i + run < pixels && run < kMaxPacketPixels && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(kRunPacket | (run - 1)));
      out.insert(out.end(), row + i * pixelBytes, row + (i + 1) * pixelBytes);
      i += run;
      continue;
    }
    int count = 0;
    while (i + count < pixels && count < kMaxPacketPixels && !(i + count + 1 < pixels && same(i + count, i + count + 1)))
      ++count;
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), row + i * pixelBytes, row + (i + count) * pixelBytes);
    i += count;
  }
}

TCodecResult WriteRows(io::TByteWriter& out, const TTgaSource& source, bool compressed, int width, int height,
                       TProgressRec& progress) {
  const size_t pixelBytes = source.depth < 8 ? 1 : static_cast<size_t>(source.depth) / 8;
  const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(source.depth) + 7) / 8;
  std::vector<uint8_t> row(rowBytes), code;
  progress.per1 = 100.0 / height;
  for (int y = 0; y < height && out.Good(); ++y) {
    if (progress.Aborted()) break;
    GatherRow(source, width, y, row);
    if (compressed) {
      code.clear();
      EncodeRow(row.data(), width, pixelBytes, code);
      out.Bytes(code.data(), code.size());
    } else {
      out.Bytes(row.data(), row.size());
    }
    progress.Report(static_cast<int>((y + 1) * progress.per1));
  }
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  return {};
}

void StoreText(uint8_t* dst, const std::string& text) {
  std::memcpy(dst, text.data(), std::min(text.size(), kExtTextSize - 1));
}

// A ratio as Trunc(value x 10000) over 10000, held to what the 16-bit fields store.
void StoreRatio(uint8_t* dst, double value) {
  const double scaled = std::trunc(value * kRatioDenominator);
  io::StoreLE16(dst, static_cast<uint16_t>(std::isfinite(scaled) ? std::clamp(scaled, 0.0, 65535.0) : 0.0));
  io::StoreLE16(dst + 2, kRatioDenominator);
}

uint16_t DateField(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

// The extension area, then the footer that points at it.
TCodecResult WriteExtensionAndFooter(io::TByteWriter& out, int64_t start, const TIOParams& params,
                                     const TTgaSource& source, const TProgressRec& progress) {
  uint8_t ext[kExtensionSize] = {};
  io::StoreLE16(ext + kOffExtSize, kExtensionSize);
  StoreText(ext + kOffExtAuthor, params.TGA_Author);
  const TIODateTime& d = params.TGA_Date;
  const int date[6] = {d.Month, d.Day, d.Year, d.Hour, d.Minute, d.Second};
  for (int i = 0; i < 6; ++i) io::StoreLE16(ext + kOffExtDateTime + 2 * i, DateField(date[i]));
  StoreText(ext + kOffExtJobName, params.TGA_ImageName);
  // A zero byte, then red, green and blue: the order the reader takes the key colour in.
  ext[kOffExtKeyColour + 1] = params.TGA_Background.r;
  ext[kOffExtKeyColour + 2] = params.TGA_Background.g;
  ext[kOffExtKeyColour + 3] = params.TGA_Background.b;
  StoreRatio(ext + kOffExtAspect, params.TGA_AspectRatio);
  StoreRatio(ext + kOffExtGamma, params.TGA_Gamma);
  // Readers that follow the attributes type would otherwise take the alpha bytes as unused.
  if (source.depth == 32) ext[kOffExtAttributes] = kAttributesAlpha;
  const int64_t at = out.Position() - start;
  out.Bytes(ext, sizeof ext);

  uint8_t footer[kFooterSize] = {};
  io::StoreLE32(footer + kOffFooterExtension, static_cast<uint32_t>(at));
  std::memcpy(footer + kOffFooterSignature, kSignature, kSignatureLength + 1);
  if (!out.Bytes(footer, sizeof footer))
    return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  return {};
}

} // namespace

TCodecResult WriteTga(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alphaMask,
                      TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  TTgaSource source;
  if (TCodecResult r = ChooseDepth(bitmap, alphaMask, params, source, progress); !r.ok()) return r;
  if (TCodecResult r = PreparePixels(bitmap, source, progress); !r.ok()) return r;
  if (!source.palette.empty()) {
    params.ColorMap = source.palette;
    params.ColorMapCount = static_cast<int>(source.palette.size());
  }
  io::TByteWriter out(stream);
  const int64_t start = out.Position();
  const TTgaHeader header = MakeHeader(bitmap, params, source);
  if (!WriteHeader(out, header, params, source))
    return CodecFail(progress, TCodecStatus::WriteFailed, "header");
  if (TCodecResult r = WriteRows(out, source, header.Rle(), bitmap.Width(), bitmap.Height(), progress); !r.ok())
    return r;
  if (progress.Aborted()) return {};
  return WriteExtensionAndFooter(out, start, params, source, progress);
}

} // namespace ink
