// The GIF reader: header, logical screen, colour tables, extensions, image descriptors and
// the LZW data of the chosen image. What it accepts and refuses is listed in Gif.h.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/common/ByteReader.h"
#include "io/gif/Gif.h"
#include "io/gif/GifFormat.h"
#include "io/gif/GifLzw.h"

namespace ink {

using namespace gif;

namespace {

struct TColorTable {
  std::vector<TRGB> Entries;
  int SizeCode = -1; // -1: no table
  bool Present() const { return SizeCode >= 0; }
  // Entry i, black past the table's end.
  TRGB At(int i) const { return i >= 0 && i < static_cast<int>(Entries.size()) ? Entries[static_cast<size_t>(i)] : TRGB{}; }
};

struct TGraphicControl {
  uint8_t Packed = 0;
  int Delay = 0;
  int TransparentIndex = 0;
};

struct TImageDescriptor {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  TColorTable Local;
};

struct TReadState {
  TColorTable Global;
  TGraphicControl Control; // of the chosen image
  int ImageCount = 0;
  bool Decoded = false;    // the chosen image is in the bitmap
  TCodecResult Outcome;    // of the chosen image's data (Ok or Truncated)
};

// Quirk: disposal methods 4 to 7 are undefined; they are read as "no action", as most
// decoders do.
TIOGIFAction DisposalOf(uint8_t packed) {
  const int d = (packed >> kDisposalShift) & kDisposalMask;
  return d <= ioGIF_RestorePrev ? static_cast<TIOGIFAction>(d) : ioGIF_None;
}

// Quirk: an image with neither a local nor a global table is shown with a grey ramp of
// 256 entries (the format leaves the colours to the decoder).
TColorTable GreyRamp() {
  TColorTable t;
  t.SizeCode = 7;
  t.Entries.resize(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    t.Entries[static_cast<size_t>(i)] = TRGB{v, v, v};
  }
  return t;
}

bool ReadColorTable(io::TByteReader& in, int sizeCode, TColorTable& table) {
  const int n = TableEntries(sizeCode);
  std::array<uint8_t, 3 * 256> raw{};
  if (!in.Bytes(raw.data(), static_cast<size_t>(3 * n))) return false;
  table.SizeCode = sizeCode & kTableSizeMask;
  table.Entries.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) table.Entries[static_cast<size_t>(i)] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// Skips data sub-blocks up to their terminator; false when the stream ends first.
bool SkipSubBlocks(io::TByteReader& in) {
  for (;;) {
    const uint8_t len = in.U8();
    if (!in.Good()) return false;
    if (len == 0) return true;
    if (!in.Skip(len)) return false;
  }
}

// Passes over an image's data: its minimum code size and sub-blocks.
bool SkipImageData(io::TByteReader& in) {
  in.U8();
  return in.Good() && SkipSubBlocks(in);
}

TCodecResult ReadHeader(io::TByteReader& in, TIOParams& params, TProgressRec& progress) {
  char header[kHeaderSize];
  if (!in.Bytes(header, sizeof header) || std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return CodecFail(progress, TCodecStatus::BadSignature, "no \"GIF\" signature");
  params.GIF_Version.assign(header, sizeof header);
  return {};
}

TCodecResult ReadLogicalScreen(io::TByteReader& in, TIOParams& params, TReadState& state, TProgressRec& progress) {
  uint8_t screen[kScreenDescriptorSize];
  if (!in.Bytes(screen, sizeof screen))
    return CodecFail(progress, TCodecStatus::Truncated, "logical screen descriptor cut short");
  params.GIF_WinWidth = io::LoadLE16(screen);
  params.GIF_WinHeight = io::LoadLE16(screen + 2);
  params.GIF_Ratio = screen[6];
  params.DpiX = params.DpiY = kDefaultDpi;
  params.SamplesPerPixel = 1;
  if (screen[4] & kColorTableFlag) {
    if (!ReadColorTable(in, screen[4] & kTableSizeMask, state.Global))
      return CodecFail(progress, TCodecStatus::Truncated, "global colour table cut short");
    params.GIF_Background = state.Global.At(screen[5]);
  }
  if (in.Remaining() == 0) return CodecFail(progress, TCodecStatus::Truncated, "nothing after the logical screen");
  return {};
}

TCodecResult ReadExtension(io::TByteReader& in, TIOParams& params, TReadState& state, TProgressRec& progress) {
  const uint8_t label = in.U8();
  bool whole = in.Good();
  if (whole && label == kGraphicControlLabel && state.ImageCount == params.GIF_ImageIndex) {
    const uint8_t len = in.U8();
    uint8_t block[255] = {};
    whole = in.Good() && in.Bytes(block, len);
    if (whole && len > 0) {
      state.Control.Packed = block[0];
      state.Control.Delay = io::LoadLE16(block + 1);
      state.Control.TransparentIndex = block[3];
    }
    whole = whole && (len == 0 || SkipSubBlocks(in));
  } else if (whole && label == kCommentLabel) {
    for (;;) {
      const uint8_t len = in.U8();
      if (!in.Good()) {
        whole = false;
        break;
      }
      if (len == 0) break;
      std::string text(len, '\0');
      if (!in.Bytes(text.data(), len)) {
        whole = false;
        break;
      }
      params.GIF_Comments.push_back(std::move(text));
    }
  } else if (whole) {
    whole = SkipSubBlocks(in);
  }
  if (!whole) return CodecFail(progress, TCodecStatus::Truncated, "extension block cut short");
  return {};
}

// Fills bitmap from the indices: ik1g for a black, white table of two entries, else ik24RGB
// (ik8p when the native format is asked for). Indices past the table give black.
TCodecResult BuildPicture(const std::vector<uint8_t>& indices, const TImageDescriptor& image, const TColorTable& table,
                          const TGraphicControl& control, TIOParams& params, TIKBitmap& bitmap,
                          const TGifReadOptions& options, TProgressRec& progress) {
  const bool blackWhite = table.SizeCode == 0 && table.At(0) == TRGB{0, 0, 0} && table.At(1) == TRGB{255, 255, 255};
  const TIKPixelFormat format = blackWhite ? ik1g : params.IsNativePixelFormat ? ik8p : ik24RGB;
  const int width = image.Width, height = image.Height;
  if (!bitmap.Allocate(width, height, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory, std::to_string(width) + " x " + std::to_string(height));
  bitmap.SetFull(false);
  std::array<TRGB, 256> lut{};
  for (int i = 0; i < 256; ++i) lut[static_cast<size_t>(i)] = table.At(i);
  if (format == ik8p) {
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < 256; ++i) bitmap.SetPaletteEntry(i, lut[static_cast<size_t>(i)]);
    bitmap.SetPaletteUsed(static_cast<int>(table.Entries.size()));
  }
  const bool transparency = !options.IgnoreTransparency && params.GIF_FlagTranspColor;
  const uint8_t transparent = static_cast<uint8_t>(control.TransparentIndex);
  TIKBitmap* alpha = transparency ? bitmap.AlphaChannel() : nullptr;
  bool anyTransparent = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* dst = bitmap.Scanline(y);
    switch (format) {
    case ik1g:
      std::memset(dst, 0, static_cast<size_t>(bitmap.RowLen()));
      for (int x = 0; x < width; ++x)
        if (src[x] == 1) SetBit(dst, x, true);
      break;
    case ik8p:
      std::memcpy(dst, src, static_cast<size_t>(width));
      break;
    default:
      for (int x = 0; x < width; ++x) {
        const TRGB c = lut[src[x]];
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
      break;
    }
    if (alpha) {
      uint8_t* a = alpha->Scanline(y);
      for (int x = 0; x < width; ++x) {
        const bool clear = src[x] == transparent;
        a[x] = clear ? 0 : 255;
        anyTransparent |= clear;
      }
    }
  }
  if (alpha && !anyTransparent) bitmap.RemoveAlphaChannel(false);
  return {};
}

// The chosen image's parameters, as the descriptor, its table and the graphic control
// extension before it give them.
void StoreImageParams(const TImageDescriptor& image, const TColorTable& table, const TGraphicControl& control,
                      TIOParams& params) {
  params.GIF_TranspColor = table.At(control.TransparentIndex);
  params.GIF_XPos = image.Left;
  params.GIF_YPos = image.Top;
  params.Width = params.OriginalWidth = image.Width;
  params.Height = params.OriginalHeight = image.Height;
  params.GIF_DelayTime = control.Delay;
  params.GIF_FlagTranspColor = control.Packed & kTransparentFlag;
  params.GIF_Interlaced = image.Interlaced;
  params.GIF_Action = DisposalOf(control.Packed);
  params.BitsPerSample = table.SizeCode + 1;
  params.ColorMapCount = 1 << params.BitsPerSample;
  params.ColorMap = table.Entries;
}

// The chosen image's LZW data as one index per pixel. The built-in decoder reads the data
// first, so an image larger than its data could describe is refused before anything is
// allocated; a hook gets the buffer and reports failure by leaving the stream unmoved.
TCodecResult ReadIndices(io::TByteReader& in, const TImageDescriptor& image, TIOParams& params, TReadState& state,
                         std::vector<uint8_t>& indices, TProgressRec& progress) {
  if (TCodecResult size = CheckImageSize(image.Width, image.Height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  const size_t pixels = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
  const TGifLzwDecompFunc decoder = ChosenGifLzwDecoder(params);
  if (!decoder) return CodecFail(progress, TCodecStatus::NotAvailable, "no LZW decoder");
  if (decoder != GifLzwDecode) {
    indices.assign(pixels, 0);
    const int64_t before = in.Position();
    decoder(in.Stream(), image.Height, image.Width, indices.data(), image.Interlaced);
    if (in.Position() == before)
      return CodecFail(progress, TCodecStatus::CorruptData, "the LZW decoder refused the data");
    return {};
  }
  const TImageDataBytes data = ReadImageDataBytes(in.Stream());
  const auto fill = checked_mul<int64_t>(static_cast<int64_t>(data.Bytes.size()) + 1, kMaxPixelsPerDataByte);
  const bool codeSizeOk = data.MinCodeSize >= kMinCodeSizeLow && data.MinCodeSize <= kMinCodeSizeHigh;
  if (codeSizeOk && fill && static_cast<int64_t>(pixels) > *fill)
    return CodecFail(progress, TCodecStatus::TooLarge,
                     std::to_string(image.Width) + " x " + std::to_string(image.Height) + " pixels from " +
                         std::to_string(data.Bytes.size()) + " bytes of data");
  indices.assign(pixels, 0);
  const TImageDataResult r = DecodeImageDataBytes(data, image.Width, image.Height, indices.data(), image.Interlaced);
  if (r.Status == TCodecStatus::Truncated)
    state.Outcome = {r.Status, r.Detail}; // the picture so far is kept
  else if (r.Status != TCodecStatus::Ok)
    return CodecFail(progress, r.Status, r.Detail);
  return {};
}

// The chosen image: its parameters, then (unless only parameters are asked for) its
// indices and the picture made of them.
TCodecResult DecodeChosenImage(io::TByteReader& in, const TImageDescriptor& image, TIOParams& params,
                               TReadState& state, TIKBitmap& bitmap, const TGifReadOptions& options,
                               TProgressRec& progress) {
  progress.Report(30);
  if (progress.Aborted()) return {};
  const TColorTable& table = image.Local.Present()    ? image.Local
                             : state.Global.Present() ? state.Global
                                                      : GreyRamp();
  StoreImageParams(image, table, state.Control, params);
  if (options.ParamsOnly)
    return SkipImageData(in) ? TCodecResult{} : CodecFail(progress, TCodecStatus::Truncated, "image data cut short");
  std::vector<uint8_t> indices;
  if (TCodecResult r = ReadIndices(in, image, params, state, indices, progress); !r.ok()) return r;
  progress.Report(70);
  if (progress.Aborted()) return {};
  if (TCodecResult r = BuildPicture(indices, image, table, state.Control, params, bitmap, options, progress); !r.ok())
    return r;
  state.Decoded = true;
  return {};
}

TCodecResult ReadImage(io::TByteReader& in, TIOParams& params, TReadState& state, TIKBitmap& bitmap,
                       const TGifReadOptions& options, TProgressRec& progress) {
  uint8_t d[kImageDescriptorSize];
  if (!in.Bytes(d, sizeof d)) return CodecFail(progress, TCodecStatus::Truncated, "image descriptor cut short");
  TImageDescriptor image;
  image.Left = io::LoadLE16(d);
  image.Top = io::LoadLE16(d + 2);
  image.Width = io::LoadLE16(d + 4);
  image.Height = io::LoadLE16(d + 6);
  image.Interlaced = d[8] & kInterlaceFlag;
  if ((d[8] & kColorTableFlag) && !ReadColorTable(in, d[8] & kTableSizeMask, image.Local))
    return CodecFail(progress, TCodecStatus::Truncated, "local colour table cut short");
  TCodecResult r;
  if (state.ImageCount != params.GIF_ImageIndex) {
    if (!SkipImageData(in)) r = CodecFail(progress, TCodecStatus::Truncated, "image data cut short");
  } else {
    r = DecodeChosenImage(in, image, params, state, bitmap, options, progress);
  }
  ++state.ImageCount;
  return r;
}

// The blocks after the logical screen, up to the trailer or the end of the stream.
TCodecResult ReadBlocks(io::TByteReader& in, TIOParams& params, TReadState& state, TIKBitmap& bitmap,
                        const TGifReadOptions& options, TProgressRec& progress) {
  while (!progress.Aborted() && in.Remaining() > 0) {
    const uint8_t introducer = in.U8();
    TCodecResult r;
    if (introducer == kTrailer) break;
    if (introducer == kExtensionIntroducer)
      r = ReadExtension(in, params, state, progress);
    else if (introducer == kImageSeparator)
      r = ReadImage(in, params, state, bitmap, options, progress);
    // Any other byte is passed over.
    if (!r.ok()) return r;
  }
  return {};
}

} // namespace

TCodecResult ReadGif(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     const TGifReadOptions& options, bool* pictureRead) {
  if (pictureRead) *pictureRead = false;
  params.ImageCount = params.GIF_ImageCount = 0;
  progress.Report(0);
  io::TByteReader in(stream);
  TReadState state;
  if (TCodecResult r = ReadHeader(in, params, progress); !r.ok()) return r;
  if (TCodecResult r = ReadLogicalScreen(in, params, state, progress); !r.ok()) return r;
  TCodecResult r = ReadBlocks(in, params, state, bitmap, options, progress);
  params.ImageCount = params.GIF_ImageCount = state.ImageCount;
  if (pictureRead) *pictureRead = state.Decoded;
  if (!r.ok()) return r;
  if (!state.Outcome.ok()) return CodecFail(progress, state.Outcome.Status, state.Outcome.Detail);
  if (state.ImageCount == 0) return CodecFail(progress, TCodecStatus::CorruptData, "no image in the file");
  if (!progress.Aborted()) progress.Report(100);
  return {};
}

} // namespace ink
