// The PNG reader, over libpng. Handles every colour type and depth PNG defines, interlaced or
// not, with texts, resolution, background and transparency: 1-bit grey loads as ik1g and
// everything else as ik24RGB with an alpha channel when the file has one (with
// IsNativePixelFormat, 8-bit palette, 8- and 16-bit grey keep their own formats). Refuses
// damaged critical chunks, images beyond the pixel cap and sizes the remaining bytes cannot
// code, before it allocates; ancillary chunks that are damaged are dropped.
//
// The stages, each returning the codec status:
//   structures and header chunks -> texts, palette, background -> transformations
//   -> image fields -> validate before allocating -> allocate -> rows -> end chunks

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/png/Png.h"
#include "io/png/PngHooks.h"

namespace ink {

using namespace pngio;

namespace {

// Deflate cannot expand data by more than about 1032 : 1, so the filtered rows of an image
// cannot be longer than this many times the bytes left in the file (plus slack for tiny
// images whose zlib framing dominates).
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlack = 4096;

struct TReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  ~TReadStructs() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
  }
};

void AppendTexts(png_structp png, png_infop info, TIOParams& params) {
  png_textp text = nullptr;
  int n = 0;
  if (png_get_text(png, info, &text, &n) <= 0 || !text) return;
  for (int i = 0; i < n; ++i) {
    params.PNG_TextKeys.emplace_back(text[i].key ? text[i].key : "");
    const size_t len =
        text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    params.PNG_TextValues.emplace_back(text[i].text ? std::string(text[i].text, len) : std::string());
  }
}

// A sample of `depth` bits as 8 bits (16-bit samples: the high byte).
uint8_t To8(int v, int depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  if (depth >= 8) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
}

int DpiFromPpm(png_uint_32 ppm) { return static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54)); }

// Everything one read keeps between its stages. libpng's callbacks hold a pointer to ctx,
// so the object stays where it is made.
struct TPngRead {
  TPngContext ctx;
  TReadStructs structs;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_colorp palette = nullptr;
  int paletteCount = 0;
  bool hasTrns = false;
  TIKPixelFormat format = ik24RGB;
  bool keepPalette = false;  // ik8p with the file's palette
  int passes = 1;            // 7 for an interlaced file
  bool fourChannels = false; // blue, green, red, alpha rows split into the buffer and its alpha
};

// The read structures with our hooks, and every chunk up to the image data.
TCodecResult ReadHeaderChunks(TPngRead& r, TStream& stream, TProgressRec& progress) {
  r.ctx.stream = &stream;
  TReadStructs& s = r.structs;
  s.png = CreateReadStruct(r.ctx);
  if (!s.png) return CodecFail(progress, TCodecStatus::OutOfMemory, "cannot create the PNG reader");
  s.info = png_create_info_struct(s.png);
  s.endInfo = png_create_info_struct(s.png);
  if (!s.info || !s.endInfo)
    return CodecFail(progress, TCodecStatus::OutOfMemory, "cannot create the PNG reader");
    // A damaged critical chunk is an error; a damaged ancillary chunk is dropped with a warning
    // (libpng's default), so a picture whose pixels are intact still opens.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  if (!SafeReadInfo(s.png, s.info)) {
    const bool signature = std::strstr(r.ctx.message, "signature") != nullptr;
    return CodecFail(progress, signature ? TCodecStatus::BadSignature : TCodecStatus::CorruptData,
                     r.ctx.message);
  }
  png_get_IHDR(s.png, s.info, &r.width, &r.height, &r.depth, &r.colorType, &r.interlace, nullptr, nullptr);
  // The library's row buffers (a row and the previous one, up to 8 bytes a pixel) may be as
  // long as an image within the pixel cap needs.
  if (CheckImageSize(r.width, r.height).ok())
    r.ctx.allocLimit = std::max<size_t>(r.ctx.allocLimit, static_cast<size_t>(r.width) * 16 + (1u << 20));
  return {};
}

// Texts before the image data, the palette, and the background chunk as PNG_Background.
void ReadDescriptiveChunks(TPngRead& r, TIOParams& params) {
  const TReadStructs& s = r.structs;
  params.PNG_TextKeys.clear();
  params.PNG_TextValues.clear();
  AppendTexts(s.png, s.info, params);
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(s.png, s.info, &r.palette, &r.paletteCount);
  png_color_16p background = nullptr;
  if (!png_get_bKGD(s.png, s.info, &background) || !background) return;
  TRGB c;
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (r.palette && background->index < r.paletteCount) {
      const png_color& e = r.palette[background->index];
      c = TRGB{e.blue, e.green, e.red};
    }
  } else if (!(r.colorType & PNG_COLOR_MASK_COLOR)) {
    const uint8_t g = To8(background->gray, r.depth);
    c = TRGB{g, g, g};
  } else {
    c = TRGB{To8(background->blue, r.depth), To8(background->green, r.depth), To8(background->red, r.depth)};
  }
  params.PNG_Background = RGBToColor(c);
}

// The buffer's format and the library's transformations that deliver rows in it.
TCodecResult ChooseTransformations(TPngRead& r, const TIOParams& params, TProgressRec& progress) {
  png_structp png = r.structs.png;
  const bool native = params.IsNativePixelFormat;
  const bool grey = !(r.colorType & PNG_COLOR_MASK_COLOR);
  r.hasTrns = png_get_valid(png, r.structs.info, PNG_INFO_tRNS) != 0;
  if (r.colorType == PNG_COLOR_TYPE_GRAY && r.depth == 1) {
    r.format = ik1g; // 1 is white, as in ik1g
  } else if (native && r.colorType == PNG_COLOR_TYPE_PALETTE && r.depth == 8) {
    r.format = ik8p;
    r.keepPalette = true;
  } else if (native && r.colorType == PNG_COLOR_TYPE_GRAY && r.depth == 8 && !r.hasTrns) {
    r.format = ik8g;
  } else if (native && r.colorType == PNG_COLOR_TYPE_GRAY && r.depth == 16 && !r.hasTrns) {
    r.format = ik16g;
    png_set_swap(png); // ik16g words are little-endian
  } else {
    png_set_expand(png); // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    if (grey) png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  r.passes = r.interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
  if (!SafeUpdateInfo(png, r.structs.info))
    return CodecFail(progress, TCodecStatus::CorruptData, r.ctx.message);
  r.fourChannels = r.format == ik24RGB && png_get_channels(png, r.structs.info) == 4;
  return {};
}

// Size, depth, resolution, colour map and interlace; filled also when no pixels are read.
void ReportImageFields(const TPngRead& r, TIOParams& params) {
  params.ImageCount = 1;
  params.Width = params.OriginalWidth = static_cast<int>(std::min<png_uint_32>(r.width, INT32_MAX));
  params.Height = params.OriginalHeight = static_cast<int>(std::min<png_uint_32>(r.height, INT32_MAX));
  params.BitsPerSample = r.depth;
  params.SamplesPerPixel = r.colorType == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                           : r.colorType == PNG_COLOR_TYPE_RGB       ? 3
                           : r.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                     : 1;
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  params.DpiX = params.DpiY = 0;
  if (png_get_pHYs(r.structs.png, r.structs.info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
    params.DpiX = DpiFromPpm(ppmX);
    params.DpiY = DpiFromPpm(ppmY);
  }
  if (params.DpiX == 0) params.DpiX = kDefaultDpi;
  if (params.DpiY == 0) params.DpiY = kDefaultDpi;
  params.FreeColorMap();
  if (r.palette && r.paletteCount > 0) {
    for (int i = 0; i < r.paletteCount; ++i)
      params.ColorMap.push_back(TRGB{r.palette[i].blue, r.palette[i].green, r.palette[i].red});
    params.ColorMapCount = r.paletteCount;
  }
  params.PNG_Interlaced = r.interlace != PNG_INTERLACE_NONE;
}

// The pixel cap, and whether the bytes left can code the filtered rows at all.
TCodecResult CheckBeforeAllocating(const TPngRead& r, TStream& stream, const TIOParams& params,
                                   TProgressRec& progress) {
  if (TCodecResult size = CheckImageSize(r.width, r.height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  // Filtered row as stored: the filter byte and width x samples x depth bits.
  const uint64_t fileRowBytes =
      (uint64_t{r.width} * static_cast<uint64_t>(r.depth * params.SamplesPerPixel) + 7) / 8 + 1;
  const int64_t left = std::max<int64_t>(0, stream.Remaining());
  if (fileRowBytes * r.height > kDeflateMaxRatio * static_cast<uint64_t>(left) + kDeflateSlack)
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(r.width) + " x " + std::to_string(r.height) + " cannot be coded in " +
                         std::to_string(left) + " bytes");
  return {};
}

TCodecResult AllocateBitmap(const TPngRead& r, const TIOParams& params, TIKBitmap& bitmap,
                            TProgressRec& progress) {
  const int width = static_cast<int>(r.width), height = static_cast<int>(r.height);
  if (!bitmap.Allocate(width, height, r.format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(width) + " x " + std::to_string(height));
  // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
  // every pixel is written below, so only the flag describing the old content goes.
  bitmap.SetFull(false);
  if (r.keepPalette) {
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < r.paletteCount && i < 256; ++i)
      bitmap.SetPaletteEntry(i, params.ColorMap[static_cast<size_t>(i)]);
  }
  if (r.fourChannels && !bitmap.AlphaChannel())
    return CodecFail(progress, TCodecStatus::OutOfMemory, "alpha channel");
  return {};
}

// A row of blue, green, red, alpha into the buffer's row and its alpha channel's.
void SplitRow(const uint8_t* bgra, int y, TIKBitmap& bitmap, TIKBitmap& alpha) {
  uint8_t* d = bitmap.Scanline(y);
  uint8_t* a = alpha.Scanline(y);
  for (int x = 0; x < bitmap.Width(); ++x) {
    d[3 * x] = bgra[4 * x];
    d[3 * x + 1] = bgra[4 * x + 1];
    d[3 * x + 2] = bgra[4 * x + 2];
    a[x] = bgra[4 * x + 3];
  }
}

// The rows of every pass, top to bottom. Rows go straight into the buffer (16 at a time when
// it is in memory); four-channel rows go through one row, or through a staging image when
// interlaced, and are split. Rows decoded before an error stay.
TCodecResult DecodeRows(TPngRead& r, TIKBitmap& bitmap, TProgressRec& progress) {
  png_structp png = r.structs.png;
  const int height = bitmap.Height();
  const uint64_t total = static_cast<uint64_t>(height) * static_cast<uint64_t>(r.passes);
  uint64_t done = 0;
  TChangeReporter reporter(progress);
  const size_t rowBytes = png_get_rowbytes(png, r.structs.info);
  TIKBitmap* alpha = r.fourChannels ? bitmap.AlphaChannel() : nullptr;
  std::vector<uint8_t> row;     // one four-channel row (not interlaced)
  std::vector<uint8_t> staging; // the whole four-channel image (interlaced)
  if (r.fourChannels) {
    if (r.passes > 1) {
      const auto bytes = checked_mul<uint64_t>(rowBytes, static_cast<uint64_t>(height));
      if (!bytes) return CodecFail(progress, TCodecStatus::TooLarge, "staging buffer");
      staging.assign(static_cast<size_t>(*bytes), 0);
    } else {
      row.resize(rowBytes);
    }
  }
  const int batch = !r.fourChannels && r.passes == 1 && bitmap.IsMemoryResident() ? 16 : 1;
  std::vector<png_bytep> targets(static_cast<size_t>(batch));
  auto target = [&](int y) -> png_bytep {
    if (!r.fourChannels) return bitmap.Scanline(y);
    return r.passes > 1 ? staging.data() + static_cast<size_t>(y) * rowBytes : row.data();
  };
  for (int pass = 0; pass < r.passes && !progress.Aborted(); ++pass) {
    for (int y = 0; y < height && !progress.Aborted();) {
      const int n = std::min(batch, height - y);
      for (int i = 0; i < n; ++i) targets[static_cast<size_t>(i)] = target(y + i);
      if (!SafeReadRows(png, targets.data(), static_cast<png_uint_32>(n)))
        return CodecFail(progress, TCodecStatus::CorruptData, r.ctx.message);
      if (r.fourChannels && r.passes == 1) SplitRow(row.data(), y, bitmap, *alpha);
      y += n;
      done += static_cast<uint64_t>(n);
      reporter.Report(static_cast<int>(done * 100 / total));
    }
  }
  if (r.fourChannels && r.passes > 1)
    for (int y = 0; y < height; ++y)
      SplitRow(staging.data() + static_cast<size_t>(y) * rowBytes, y, bitmap, *alpha);
  return {};
}

// The chunks after the image data (texts may follow it).
TCodecResult ReadEndChunks(TPngRead& r, TIOParams& params, TProgressRec& progress) {
  if (!SafeReadEnd(r.structs.png, r.structs.endInfo))
    return CodecFail(progress, TCodecStatus::CorruptData, r.ctx.message);
  AppendTexts(r.structs.png, r.structs.endInfo, params);
  return {};
}

// A kept palette's transparency chunk as the buffer's alpha channel.
void ApplyPaletteTransparency(const TPngRead& r, TIKBitmap& bitmap) {
  png_bytep trans = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  if (!png_get_tRNS(r.structs.png, r.structs.info, &trans, &transCount, &transColour) || !trans) return;
  TIKBitmap* alpha = bitmap.AlphaChannel();
  for (int y = 0; alpha && y < bitmap.Height(); ++y) {
    const uint8_t* idx = bitmap.Scanline(y);
    uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) a[x] = idx[x] < transCount ? trans[idx[x]] : 255;
  }
}

} // namespace

TCodecResult ReadPng(TStream& stream, TIKBitmap& bitmap, TIOParams& params, bool paramsOnly,
                     TProgressRec& progress) {
  TPngRead r;
  if (TCodecResult res = ReadHeaderChunks(r, stream, progress); !res.ok()) return res;
  ReadDescriptiveChunks(r, params);
  if (TCodecResult res = ChooseTransformations(r, params, progress); !res.ok()) return res;
  ReportImageFields(r, params);
  if (paramsOnly) return {};
  if (TCodecResult res = CheckBeforeAllocating(r, stream, params, progress); !res.ok()) return res;
  if (TCodecResult res = AllocateBitmap(r, params, bitmap, progress); !res.ok()) return res;
  if (TCodecResult res = DecodeRows(r, bitmap, progress); !res.ok()) return res;
  if (!progress.Aborted())
    if (TCodecResult res = ReadEndChunks(r, params, progress); !res.ok()) return res;
  if (r.keepPalette && r.hasTrns) ApplyPaletteTransparency(r, bitmap);
  return {};
}

} // namespace ink
