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

void AppendTexts(png_structp png, png_infop info, TIOParams& p) {
  png_textp text = nullptr;
  int n = 0;
  if (png_get_text(png, info, &text, &n) <= 0 || !text) return;
  for (int i = 0; i < n; ++i) {
    p.PNG_TextKeys.emplace_back(text[i].key ? text[i].key : "");
    const size_t len =
        text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    p.PNG_TextValues.emplace_back(text[i].text ? std::string(text[i].text, len) : std::string());
  }
}

// A sample of `depth` bits as 8 bits (16-bit samples: the high byte).
uint8_t To8(int v, int depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  if (depth >= 8) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
}

int DpiFromPpm(png_uint_32 ppm) { return static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54)); }

} // namespace

TCodecResult ReadPng(TStream& stream, TIKBitmap& bitmap, TIOParams& p, bool paramsOnly,
                     TProgressRec& progress) {
  // 1. Structures and header chunks.
  TPngContext ctx;
  ctx.stream = &stream;
  TReadStructs s;
  s.png = CreateReadStruct(ctx);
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
    const bool sig = std::strstr(ctx.message, "signature") != nullptr;
    return CodecFail(progress, sig ? TCodecStatus::BadSignature : TCodecStatus::CorruptData, ctx.message);
  }

  // 2. Header.
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  // The library's row buffers (a row and the previous one, up to 8 bytes a pixel) may be as
  // long as an image within the pixel cap needs.
  if (CheckImageSize(width, height).ok())
    ctx.allocLimit = std::max<size_t>(ctx.allocLimit, static_cast<size_t>(width) * 16 + (1u << 20));

  // 3. Texts.
  p.PNG_TextKeys.clear();
  p.PNG_TextValues.clear();
  AppendTexts(s.png, s.info, p);

  // Palette, needed for the background and the colour map.
  png_colorp pal = nullptr;
  int palCount = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(s.png, s.info, &pal, &palCount);

  // 4. Background chunk.
  png_color_16p bkgd = nullptr;
  if (png_get_bKGD(s.png, s.info, &bkgd) && bkgd) {
    TRGB c;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      if (pal && bkgd->index < palCount)
        c = TRGB{pal[bkgd->index].blue, pal[bkgd->index].green, pal[bkgd->index].red};
    } else if (!(colorType & PNG_COLOR_MASK_COLOR)) {
      const uint8_t g = To8(bkgd->gray, depth);
      c = TRGB{g, g, g};
    } else {
      c = TRGB{To8(bkgd->blue, depth), To8(bkgd->green, depth), To8(bkgd->red, depth)};
    }
    p.PNG_Background = RGBToColor(c);
  }

  // 5. Transformations.
  const bool native = p.IsNativePixelFormat;
  const bool grey = !(colorType & PNG_COLOR_MASK_COLOR);
  const bool hasTrns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  TIKPixelFormat format = ik24RGB;
  bool keepPalette = false;
  if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1) {
    format = ik1g; // 1 is white, as in ik1g
  } else if (native && colorType == PNG_COLOR_TYPE_PALETTE && depth == 8) {
    format = ik8p;
    keepPalette = true;
  } else if (native && colorType == PNG_COLOR_TYPE_GRAY && depth == 8 && !hasTrns) {
    format = ik8g;
  } else if (native && colorType == PNG_COLOR_TYPE_GRAY && depth == 16 && !hasTrns) {
    format = ik16g;
    png_set_swap(s.png); // ik16g words are little-endian
  } else {
    png_set_expand(s.png); // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
    png_set_strip_16(s.png);
    if (grey) png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
  }
  const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(s.png) : 1;
  if (!SafeUpdateInfo(s.png, s.info)) return CodecFail(progress, TCodecStatus::CorruptData, ctx.message);
  const int channels = png_get_channels(s.png, s.info);
  const bool fourChannels = format == ik24RGB && channels == 4;

  // 6-9. Parameters.
  p.ImageCount = 1;
  p.Width = p.OriginalWidth = static_cast<int>(std::min<png_uint_32>(width, INT32_MAX));
  p.Height = p.OriginalHeight = static_cast<int>(std::min<png_uint_32>(height, INT32_MAX));
  p.BitsPerSample = depth;
  p.SamplesPerPixel = colorType == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                      : colorType == PNG_COLOR_TYPE_RGB       ? 3
                      : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                              : 1;
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  p.DpiX = p.DpiY = 0;
  if (png_get_pHYs(s.png, s.info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
    p.DpiX = DpiFromPpm(ppmX);
    p.DpiY = DpiFromPpm(ppmY);
  }
  if (p.DpiX == 0) p.DpiX = kDefaultDpi;
  if (p.DpiY == 0) p.DpiY = kDefaultDpi;
  p.FreeColorMap();
  if (pal && palCount > 0) {
    for (int i = 0; i < palCount; ++i) p.ColorMap.push_back(TRGB{pal[i].blue, pal[i].green, pal[i].red});
    p.ColorMapCount = palCount;
  }
  p.PNG_Interlaced = interlace != PNG_INTERLACE_NONE;
  if (paramsOnly) return {};

  // 10. Checks, then the buffer.
  if (TCodecResult size = CheckImageSize(width, height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  // Filtered row as stored: the filter byte and width x samples x depth bits.
  const uint64_t fileRowBytes =
      (uint64_t{width} * static_cast<uint64_t>(depth * p.SamplesPerPixel) + 7) / 8 + 1;
  const int64_t left = std::max<int64_t>(0, stream.Remaining());
  if (fileRowBytes * height > kDeflateMaxRatio * static_cast<uint64_t>(left) + kDeflateSlack)
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(width) + " x " + std::to_string(height) + " cannot be coded in " +
                         std::to_string(left) + " bytes");
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!bitmap.Allocate(w, h, format))
    return CodecFail(progress, TCodecStatus::OutOfMemory, std::to_string(w) + " x " + std::to_string(h));
  // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
  // every pixel is written below, so only the flag describing the old content goes.
  bitmap.SetFull(false);
  if (keepPalette) {
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < palCount && i < 256; ++i)
      bitmap.SetPaletteEntry(i, p.ColorMap[static_cast<size_t>(i)]);
  }
  TIKBitmap* alpha = fourChannels ? bitmap.AlphaChannel() : nullptr;
  if (fourChannels && !alpha) return CodecFail(progress, TCodecStatus::OutOfMemory, "alpha channel");

  // 11. Rows of every pass, top to bottom.
  const uint64_t total = static_cast<uint64_t>(h) * static_cast<uint64_t>(passes);
  uint64_t done = 0;
  TChangeReporter reporter(progress);
  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  TCodecResult result;
  std::vector<uint8_t> row;     // one four-channel row (not interlaced)
  std::vector<uint8_t> staging; // the whole four-channel image (interlaced)
  if (fourChannels) {
    if (passes > 1) {
      const auto bytes = checked_mul<uint64_t>(rowBytes, static_cast<uint64_t>(h));
      if (!bytes) return CodecFail(progress, TCodecStatus::TooLarge, "staging buffer");
      staging.assign(static_cast<size_t>(*bytes), 0);
    } else {
      row.resize(rowBytes);
    }
  }
  auto splitRow = [&](const uint8_t* bgra, int y) {
    uint8_t* d = bitmap.Scanline(y);
    uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < w; ++x) {
      d[3 * x] = bgra[4 * x];
      d[3 * x + 1] = bgra[4 * x + 1];
      d[3 * x + 2] = bgra[4 * x + 2];
      a[x] = bgra[4 * x + 3];
    }
  };
  const int batch = !fourChannels && passes == 1 && bitmap.IsMemoryResident() ? 16 : 1;
  std::vector<png_bytep> ptrs(static_cast<size_t>(batch));
  for (int pass = 0; pass < passes && result.ok() && !progress.Aborted(); ++pass) {
    for (int y = 0; y < h && !progress.Aborted();) {
      const int n = std::min(batch, h - y);
      for (int i = 0; i < n; ++i) {
        png_bytep target;
        if (!fourChannels)
          target = bitmap.Scanline(y + i);
        else if (passes > 1)
          target = staging.data() + static_cast<size_t>(y + i) * rowBytes;
        else
          target = row.data();
        ptrs[static_cast<size_t>(i)] = target;
      }
      if (!SafeReadRows(s.png, ptrs.data(), static_cast<png_uint_32>(n))) {
        result = CodecFail(progress, TCodecStatus::CorruptData, ctx.message);
        break;
      }
      if (fourChannels && passes == 1) splitRow(row.data(), y);
      y += n;
      done += static_cast<uint64_t>(n);
      reporter.Report(static_cast<int>(done * 100 / total));
    }
  }
  if (fourChannels && passes > 1 && result.ok())
    for (int y = 0; y < h; ++y) splitRow(staging.data() + static_cast<size_t>(y) * rowBytes, y);

  // 12. End chunks (texts after the image data), then the transparency of kept palettes.
  if (result.ok() && !progress.Aborted()) {
    if (SafeReadEnd(s.png, s.endInfo))
      AppendTexts(s.png, s.endInfo, p);
    else
      result = CodecFail(progress, TCodecStatus::CorruptData, ctx.message);
  }
  if (result.ok() && keepPalette && hasTrns) {
    png_bytep trans = nullptr;
    int nTrans = 0;
    png_color_16p tc = nullptr;
    if (png_get_tRNS(s.png, s.info, &trans, &nTrans, &tc) && trans) {
      TIKBitmap* a = bitmap.AlphaChannel();
      for (int y = 0; a && y < h; ++y) {
        const uint8_t* idx = bitmap.Scanline(y);
        uint8_t* ar = a->Scanline(y);
        for (int x = 0; x < w; ++x) ar[x] = idx[x] < nTrans ? trans[idx[x]] : 255;
      }
    }
  }
  return result;
}

} // namespace ink
