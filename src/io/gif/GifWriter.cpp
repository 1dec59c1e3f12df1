// The GIF writer: one image with a global colour table, a graphic control extension, a
// comment extension and the trailer. It writes 1 to 8 bits per pixel (8 unless
// BitsPerSample asks for fewer) and refuses pictures wider or higher than 65535 pixels.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Quantizer.h"
#include "io/common/ByteReader.h"
#include "io/common/PaletteHelpers.h"
#include "io/gif/Gif.h"
#include "io/gif/GifFormat.h"
#include "io/gif/GifLzw.h"

namespace ink {

using namespace gif;

namespace {

constexpr int kMaxSide = 0xFFFF;

// The picture as the file stores it: one index per pixel and the table they point into.
struct TIndexedPicture {
  int Bits = 8;                   // table of 2^Bits entries
  int Colors = 256;               // entries the picture's colours may use
  bool Transparent = false;       // entry Colors is the transparent slot
  std::vector<TRGB> Table;        // 2^Bits entries, unused ones black
  std::vector<uint8_t> Indices;   // width x height, row order
  int BackgroundIndex = 0;
  int TransparentIndex = 0;
};

// Table depth from BitsPerSample: 1 to 8 bits as asked, anything else 8. A two-colour
// table has no room for a transparent slot, so a picture with alpha gets 2 bits there.
int ChooseBits(const TIOParams& params, bool hasAlpha) {
  const int b = params.BitsPerSample >= 1 && params.BitsPerSample <= 8 ? params.BitsPerSample : 8;
  return b == 1 && hasAlpha ? 2 : b;
}

void StoreRow(TIndexedPicture& pic, int width, int y, const uint8_t* indices) {
  std::memcpy(pic.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), indices,
              static_cast<size_t>(width));
}

// Two colours: the bits of an ik1g picture (black, white), the two colours of a picture that
// holds exactly two (darker first), or any other picture turned into black and white.
void MapToTwoColours(const TIKBitmap& bitmap, const TIOParams& params, TIndexedPicture& pic) {
  TIKBitmap converted;
  const TIKBitmap* bits = &bitmap;
  TRGB dark{0, 0, 0}, light{255, 255, 255};
  if (bitmap.PixelFormat() != ik1g) {
    TIKBitmap rgbCopy = io::CopyAs24(bitmap);
    const TIKBitmap& rgb = rgbCopy.IsEmpty() ? bitmap : rgbCopy;
    if (auto two = io::FindTwoColours(rgb)) {
      converted = io::TwoColourBits(rgb, *two);
      dark = two->first;
      light = two->second;
    } else {
      converted = TIKBitmap(bitmap);
      converted.SetPixelFormat(ik1g);
    }
    bits = &converted;
  }
  pic.Table[0] = dark;
  pic.Table[1] = light;
  std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* s = bits->Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) row[static_cast<size_t>(x)] = GetBit(s, x) ? 1 : 0;
    StoreRow(pic, bitmap.Width(), y, row.data());
  }
  pic.BackgroundIndex = io::NearestPaletteIndex(pic.Table.data(), 2, params.GIF_Background);
  pic.TransparentIndex = io::NearestPaletteIndex(pic.Table.data(), 2, params.GIF_TranspColor);
}

// A palette picture whose palette fits keeps its indices.
void MapPaletteIndices(const TIKBitmap& bitmap, const TIOParams& params, TIndexedPicture& pic) {
  const int n = std::min(bitmap.PaletteLength(), pic.Colors);
  for (int i = 0; i < n; ++i) pic.Table[static_cast<size_t>(i)] = bitmap.PaletteEntry(i);
  for (int y = 0; y < bitmap.Height(); ++y) StoreRow(pic, bitmap.Width(), y, bitmap.Scanline(y));
  pic.BackgroundIndex = io::NearestPaletteIndex(pic.Table.data(), n, params.GIF_Background);
  pic.TransparentIndex = io::NearestPaletteIndex(pic.Table.data(), n, params.GIF_TranspColor);
}

// Every other picture through the quantizer: its exact colours when it has few enough, a
// grey ramp for grey pictures, else a reduced palette; each pixel takes its entry's index,
// without dithering.
void MapQuantized(const TIKBitmap& bitmap, const TIOParams& params, TIndexedPicture& pic) {
  TIKBitmap rgbCopy = io::CopyAs24(bitmap);
  const TIKBitmap& rgb = rgbCopy.IsEmpty() ? bitmap : rgbCopy;
  const TIKQuantizer quantizer(rgb, pic.Colors);
  const std::vector<TRGB>& palette = quantizer.Palette();
  const int n = std::min(quantizer.ColorCount(), pic.Colors);
  std::copy_n(palette.begin(), n, pic.Table.begin());
  std::vector<uint8_t> row(static_cast<size_t>(rgb.Width()));
  for (int y = 0; y < rgb.Height(); ++y) {
    quantizer.MapRowToIndices(rgb.Scanline(y), row.data(), rgb.Width());
    StoreRow(pic, rgb.Width(), y, row.data());
  }
  const int last = pic.Colors - 1;
  pic.BackgroundIndex = std::clamp(quantizer.ColorIndex(params.GIF_Background), 0, last);
  pic.TransparentIndex = std::clamp(quantizer.ColorIndex(params.GIF_TranspColor), 0, last);
}

// Pixels whose alpha is not 255 take the transparent slot.
void MarkTransparentPixels(const TIKBitmap& alpha, int width, TIndexedPicture& pic) {
  const auto slot = static_cast<uint8_t>(pic.Colors);
  for (int y = 0; y < alpha.Height(); ++y) {
    const uint8_t* a = alpha.Scanline(y);
    uint8_t* idx = pic.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x)
      if (a[x] != 255) idx[x] = slot;
  }
  pic.TransparentIndex = pic.Colors;
}

TIndexedPicture MapToIndices(const TIKBitmap& bitmap, TIOParams& params) {
  TIndexedPicture pic;
  const TIKBitmap* alpha = bitmap.AlphaChannelIfAny();
  pic.Bits = ChooseBits(params, alpha != nullptr);
  pic.Colors = 1 << pic.Bits;
  if (alpha) {
    --pic.Colors;
    pic.Transparent = true;
    params.GIF_FlagTranspColor = true;
  }
  pic.Table.assign(static_cast<size_t>(1) << pic.Bits, TRGB{});
  pic.Indices.assign(static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()), 0);
  if (pic.Bits == 1 || (pic.Transparent && pic.Bits == 2 && params.BitsPerSample == 1))
    MapToTwoColours(bitmap, params, pic);
  else if (bitmap.PixelFormat() == ik8p && bitmap.PaletteLength() <= pic.Colors)
    MapPaletteIndices(bitmap, params, pic);
  else
    MapQuantized(bitmap, params, pic);
  if (alpha) MarkTransparentPixels(*alpha, bitmap.Width(), pic);
  return pic;
}

// A signature that is not a GIF one is written as "GIF89a".
std::string Signature(const TIOParams& params) {
  const std::string& v = params.GIF_Version;
  return v.size() == kHeaderSize && v.compare(0, 3, "GIF") == 0 ? v : std::string("GIF89a");
}

void WriteHeaderAndScreen(io::TByteWriter& out, const TIKBitmap& bitmap, const TIOParams& params,
                          const TIndexedPicture& pic) {
  out.Bytes(Signature(params).data(), kHeaderSize);
  out.U16LE(static_cast<uint16_t>(bitmap.Width()));
  out.U16LE(static_cast<uint16_t>(bitmap.Height()));
  const int code = pic.Bits - 1;
  out.U8(static_cast<uint8_t>(kColorTableFlag | code << 4 | code));
  out.U8(static_cast<uint8_t>(pic.BackgroundIndex));
  out.U8(0); // pixel aspect
}

void WriteColorTable(io::TByteWriter& out, const TIndexedPicture& pic) {
  std::vector<uint8_t> raw;
  raw.reserve(pic.Table.size() * 3);
  for (const TRGB& c : pic.Table) raw.insert(raw.end(), {c.r, c.g, c.b});
  out.Bytes(raw.data(), raw.size());
}

void WriteGraphicControl(io::TByteWriter& out, const TIOParams& params, const TIndexedPicture& pic) {
  const uint8_t packed =
      static_cast<uint8_t>((params.GIF_Action & kDisposalMask) << kDisposalShift | (params.GIF_FlagTranspColor ? 1 : 0));
  const uint8_t block[] = {kExtensionIntroducer, kGraphicControlLabel, kGraphicControlSize, packed};
  out.Bytes(block, sizeof block);
  out.U16LE(static_cast<uint16_t>(std::clamp(params.GIF_DelayTime, 0, 0xFFFF)));
  out.U8(static_cast<uint8_t>(pic.TransparentIndex));
  out.U8(0);
}

void WriteImageDescriptor(io::TByteWriter& out, const TIKBitmap& bitmap, const TIOParams& params) {
  out.U8(kImageSeparator);
  out.U16LE(static_cast<uint16_t>(std::clamp(params.GIF_XPos, 0, kMaxSide)));
  out.U16LE(static_cast<uint16_t>(std::clamp(params.GIF_YPos, 0, kMaxSide)));
  out.U16LE(static_cast<uint16_t>(bitmap.Width()));
  out.U16LE(static_cast<uint16_t>(bitmap.Height()));
  out.U8(params.GIF_Interlaced ? kInterlaceFlag : 0);
}

TCodecResult WriteImageData(TStream& stream, const TIKBitmap& bitmap, const TIOParams& params,
                            const TIndexedPicture& pic, TProgressRec& progress) {
  const TGifLzwCompFunc encoder = ChosenGifLzwEncoder(params);
  if (!encoder) return CodecFail(progress, TCodecStatus::NotAvailable, "no LZW encoder");
  if (encoder == GifLzwEncode) {
    if (!EncodeImageData(stream, bitmap.Width(), bitmap.Height(), pic.Bits, pic.Indices.data(), params.GIF_Interlaced))
      return CodecFail(progress, TCodecStatus::WriteFailed, "image data");
  } else {
    encoder(stream, bitmap.Height(), bitmap.Width(), pic.Bits, pic.Indices.data(), params.GIF_Interlaced);
  }
  return {};
}

// Each comment as sub-blocks of at most 255 bytes; the extension is written also when
// there are none.
void WriteComments(io::TByteWriter& out, const TIOParams& params) {
  out.U8(kExtensionIntroducer);
  out.U8(kCommentLabel);
  for (const std::string& text : params.GIF_Comments) {
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t len = std::min<size_t>(255, text.size() - at);
      out.U8(static_cast<uint8_t>(len));
      out.Bytes(text.data() + at, len);
    }
  }
  out.U8(0);
}

} // namespace

TCodecResult WriteGif(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
  progress.Report(0);
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  if (bitmap.Width() > kMaxSide || bitmap.Height() > kMaxSide)
    return CodecFail(progress, TCodecStatus::Unsupported, "GIF holds at most 65535 x 65535 pixels");
  const TIndexedPicture pic = MapToIndices(bitmap, params);
  progress.Report(30);
  if (progress.Aborted()) return {};

  io::TByteWriter out(stream);
  WriteHeaderAndScreen(out, bitmap, params, pic);
  WriteColorTable(out, pic);
  WriteGraphicControl(out, params, pic);
  WriteImageDescriptor(out, bitmap, params);
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "header");
  progress.Report(70);
  if (progress.Aborted()) return {};

  if (TCodecResult r = WriteImageData(stream, bitmap, params, pic, progress); !r.ok()) return r;
  WriteComments(out, params);
  out.U8(kTrailer);
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "trailer");
  progress.Report(100);
  return {};
}

} // namespace ink
