#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/common/PaletteHelpers.h"
#include "io/png/ParallelDeflate.h"
#include "io/png/Png.h"
#include "io/png/PngHooks.h"

namespace ink {

using namespace pngio;

namespace {

struct TWriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TWriteStructs() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// What the header and chunks say; a plain record so the settings run inside a guarded call.
struct THeader {
  png_uint_32 width, height;
  int depth, colorType, interlace;
  png_uint_32 ppmX, ppmY;
  int filters, level;
  png_color palette[256];
  int paletteCount;
  png_byte trans[1];
  int transCount;
  png_color_16 background;
  png_text* texts;
  int textCount;
  bool bgr, swap16;
};

void ApplyHeader(png_structp png, png_infop info, const void* arg) {
  const auto& h = *static_cast<const THeader*>(arg);
  png_set_IHDR(png, info, h.width, h.height, h.depth, h.colorType, h.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, h.ppmX, h.ppmY, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, h.filters);
  png_set_compression_level(png, h.level);
  if (h.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, h.palette, h.paletteCount);
  if (h.transCount > 0) png_set_tRNS(png, info, h.trans, h.transCount, nullptr);
  png_set_bKGD(png, info, &h.background);
  if (h.textCount > 0) png_set_text(png, info, h.texts, h.textCount);
}

int FilterFlags(TIOPNGFilter f) {
  switch (f) {
  case ioPNG_FILTER_SUB:
    return PNG_FILTER_SUB;
  case ioPNG_FILTER_PAETH:
    return PNG_FILTER_PAETH;
  case ioPNG_FILTER_UP:
    return PNG_FILTER_UP;
  case ioPNG_FILTER_AVG:
    return PNG_FILTER_AVG;
  case ioPNG_FILTER_ALL:
    return PNG_ALL_FILTERS;
  default:
    return PNG_FILTER_NONE;
  }
}

png_uint_32 PpmFromDpi(int dpi) {
  // In double: dpi * 100 overflows an int long before a resolution stops being a number.
  const double ppm = std::nearbyint(dpi * 100.0 / 2.54);
  return static_cast<png_uint_32>(std::clamp(ppm, 0.0, double{PNG_UINT_31_MAX}));
}

bool AllOpaque(const TIKBitmap& a) {
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* r = a.Scanline(y);
    for (int x = 0; x < a.Width(); ++x)
      if (r[x] != 255) return false;
  }
  return true;
}

} // namespace

TCodecResult WritePng(TStream& stream, const TIKBitmap& bitmap, TIOParams& p, const TIKBitmap* mask,
                      TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  const int width = bitmap.Width(), height = bitmap.Height();
  if (mask && (mask->Width() != width || mask->Height() != height || mask->PixelFormat() != ik8g))
    mask = nullptr;
  const bool transparent = mask && !AllOpaque(*mask);

  // 2. One sample at an unusual depth is written with 8 bits.
  if (p.SamplesPerPixel == 1 && p.BitsPerSample != 1 && p.BitsPerSample != 8 && p.BitsPerSample != 16)
    p.BitsPerSample = 8;

  // 3-4. The source in the form the rows come from, and the colour type.
  enum class TKind { Grey1, Grey8, Grey16, Palette, Rgb, Rgba };
  TKind kind;
  TIKBitmap work; // converted copy or index image
  const TIKBitmap* src = &bitmap;
  std::vector<TRGB> palette; // palette entries written
  int backgroundIndex = -1;  // the quantizer's index of the background colour
  if (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) {
    kind = TKind::Grey1;
    if (bitmap.PixelFormat() != ik1g) {
      TIKBitmap rgb = io::CopyAs24(bitmap);
      const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
      if (auto two = io::FindTwoColours(rgbRef)) {
        work = io::TwoColourBits(rgbRef, *two);
      } else {
        work = TIKBitmap(bitmap);
        work.SetPixelFormat(ik1g);
      }
      src = &work;
    }
  } else if (p.SamplesPerPixel == 1 && p.BitsPerSample == 16) {
    // A palette cannot hold 16-bit entries: 16-bit single samples are grey words.
    kind = TKind::Grey16;
    if (bitmap.PixelFormat() != ik16g) {
      work = TIKBitmap(bitmap);
      work.SetPixelFormat(ik16g);
      src = &work;
    }
  } else if (p.SamplesPerPixel == 1) {
    kind = TKind::Palette;
    if (bitmap.PixelFormat() == ik8p && !transparent) {
      palette.assign(bitmap.PaletteBuffer(), bitmap.PaletteBuffer() + std::min(bitmap.PaletteLength(), 256));
    } else {
      TIKBitmap rgb = io::CopyAs24(bitmap);
      const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
      if (transparent) {
        // Entry 0 is the fully transparent background; the quantized colours follow.
        if (!io::QuantizeToPalette(rgbRef, 255, work))
          return CodecFail(progress, TCodecStatus::OutOfMemory, "palette");
        palette.push_back(ColorToRGB(p.PNG_Background));
        palette.insert(palette.end(), work.PaletteBuffer(), work.PaletteBuffer() + 255);
        for (int y = 0; y < height; ++y) {
          uint8_t* r = work.Scanline(y);
          const uint8_t* a = mask->Scanline(y);
          for (int x = 0; x < width; ++x) r[x] = a[x] == 255 ? static_cast<uint8_t>(r[x] + 1) : 0;
        }
      } else if (io::IsGreyImage(rgbRef)) {
        kind = TKind::Grey8;
        work = TIKBitmap(width, height, ik8g);
        for (int y = 0; y < height && !work.IsEmpty(); ++y) {
          const uint8_t* s = rgbRef.Scanline(y);
          uint8_t* d = work.Scanline(y);
          for (int x = 0; x < width; ++x) d[x] = s[3 * x];
        }
      } else {
        const TRGB background = ColorToRGB(p.PNG_Background);
        if (!io::QuantizeToPalette(rgbRef, 256, work, &background, &backgroundIndex))
          return CodecFail(progress, TCodecStatus::OutOfMemory, "palette");
        palette.assign(work.PaletteBuffer(), work.PaletteBuffer() + std::min(work.PaletteLength(), 256));
      }
      src = &work;
    }
    palette.resize(std::max<size_t>(palette.size(), 1));
  } else {
    kind = transparent ? TKind::Rgba : TKind::Rgb;
    if (bitmap.PixelFormat() != ik24RGB) {
      work = io::CopyAs24(bitmap);
      src = &work;
    }
  }
  if (src->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");

  // 1, 5-11. Structures, header and chunks.
  TPngContext ctx;
  ctx.stream = &stream;
  TWriteStructs s;
  s.png = CreateWriteStruct(ctx);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return CodecFail(progress, TCodecStatus::WriteFailed, "Error on creating PNG");

  THeader h{};
  h.width = static_cast<png_uint_32>(width);
  h.height = static_cast<png_uint_32>(height);
  h.interlace = p.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  h.ppmX = PpmFromDpi(p.DpiX);
  h.ppmY = PpmFromDpi(p.DpiY);
  h.filters = FilterFlags(p.PNG_Filter);
  h.level = std::clamp(p.PNG_Compression, 0, 9);
  const TRGB bg = ColorToRGB(p.PNG_Background);
  switch (kind) {
  case TKind::Grey1:
    h.depth = 1, h.colorType = PNG_COLOR_TYPE_GRAY;
    h.background.gray = GreyLevel(bg) >= 128 ? 1 : 0;
    break;
  case TKind::Grey8:
    h.depth = 8, h.colorType = PNG_COLOR_TYPE_GRAY;
    h.background.gray = GreyLevel(bg);
    break;
  case TKind::Grey16:
    h.depth = 16, h.colorType = PNG_COLOR_TYPE_GRAY;
    h.background.gray = static_cast<png_uint_16>(GreyLevel(bg) * 257);
    h.swap16 = true;
    break;
  case TKind::Palette:
    h.depth = 8, h.colorType = PNG_COLOR_TYPE_PALETTE;
    h.paletteCount = static_cast<int>(std::min<size_t>(palette.size(), 256));
    for (int i = 0; i < h.paletteCount; ++i)
      h.palette[i] = png_color{palette[static_cast<size_t>(i)].r, palette[static_cast<size_t>(i)].g,
                               palette[static_cast<size_t>(i)].b};
    if (transparent) {
      h.trans[0] = 0;
      h.transCount = 1;
      h.background.index = 0;
    } else {
      // The quantizer's index of the background; a kept palette has no quantizer, so there
      // the nearest entry stands in.
      h.background.index = static_cast<png_byte>(
          backgroundIndex >= 0 ? backgroundIndex
                               : io::NearestPaletteIndex(palette.data(), h.paletteCount, bg));
    }
    break;
  case TKind::Rgb:
  case TKind::Rgba:
    h.depth = 8, h.colorType = kind == TKind::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    h.background.red = bg.r, h.background.green = bg.g, h.background.blue = bg.b;
    h.bgr = true;
    break;
  }
  const size_t nTexts = std::min(p.PNG_TextKeys.size(), p.PNG_TextValues.size());
  std::vector<png_text> texts(nTexts);
  for (size_t i = 0; i < nTexts; ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(p.PNG_TextKeys[i].c_str());
    texts[i].text = const_cast<char*>(p.PNG_TextValues[i].c_str());
    texts[i].text_length = p.PNG_TextValues[i].size();
  }
  h.texts = texts.data();
  h.textCount = static_cast<int>(nTexts);
  if (!SafeCall(s.png, ApplyHeader, s.info, &h))
    return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  if (!SafeWriteInfo(s.png, s.info)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  if (h.bgr) png_set_bgr(s.png);
  if (h.swap16) png_set_swap(s.png);
  const int passes = p.PNG_Interlaced ? png_set_interlace_handling(s.png) : 1;

  // Rows of one filter, not interlaced: compressed in blocks on every worker thread.
  TRowFilter rowFilter;
  if (passes == 1 && SingleRowFilter(h.filters, rowFilter) && src->IsMemoryResident() &&
      (kind != TKind::Rgba || mask->IsMemoryResident())) {
    TRowDeflate job;
    job.height = height;
    job.filter = rowFilter;
    job.level = h.level;
    const size_t w = static_cast<size_t>(width);
    switch (kind) {
    case TKind::Grey1: job.rowBytes = (w + 7) / 8; break;
    case TKind::Grey16: job.rowBytes = 2 * w, job.pixelBytes = 2; break;
    case TKind::Rgb: job.rowBytes = 3 * w, job.pixelBytes = 3; break;
    case TKind::Rgba: job.rowBytes = 4 * w, job.pixelBytes = 4; break;
    default: job.rowBytes = w; break;
    }
    // The file's byte order: red first, 16-bit samples most significant byte first.
    job.row = [&](int y, uint8_t* out) {
      const uint8_t* sr = src->Scanline(y);
      if (kind == TKind::Rgb || kind == TKind::Rgba) {
        const uint8_t* a = kind == TKind::Rgba ? mask->Scanline(y) : nullptr;
        const size_t step = a ? 4 : 3;
        for (size_t x = 0; x < w; ++x, out += step) {
          out[0] = sr[3 * x + 2];
          out[1] = sr[3 * x + 1];
          out[2] = sr[3 * x];
          if (a) out[3] = a[x];
        }
      } else if (kind == TKind::Grey16) {
        for (size_t x = 0; x < w; ++x) {
          out[2 * x] = sr[2 * x + 1];
          out[2 * x + 1] = sr[2 * x];
        }
      } else {
        std::memcpy(out, sr, job.rowBytes);
      }
    };
    job.progress = [&](int rowsDone) {
      if (progress.Aborted()) return false;
      progress.Report(static_cast<int>(int64_t{rowsDone} * 100 / height));
      return true;
    };
    switch (WriteImageDataAndEnd(s.png, s.info, ctx, job)) {
    case TDeflateStatus::Ok:
    case TDeflateStatus::Stopped: return {};
    case TDeflateStatus::OutOfMemory: return CodecFail(progress, TCodecStatus::OutOfMemory, "compression");
    case TDeflateStatus::WriteFailed: return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
    }
  }

  // 12. Rows of every pass, top to bottom.
  std::vector<uint8_t> row(kind == TKind::Rgba ? static_cast<size_t>(width) * 4 : 0);
  const uint64_t total = static_cast<uint64_t>(height) * static_cast<uint64_t>(passes);
  uint64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      if (progress.Aborted()) return {};
      png_bytep r;
      if (kind == TKind::Rgba) {
        const uint8_t* sr = src->Scanline(y);
        const uint8_t* a = mask->Scanline(y);
        for (int x = 0; x < width; ++x) {
          row[4 * static_cast<size_t>(x)] = sr[3 * x];
          row[4 * static_cast<size_t>(x) + 1] = sr[3 * x + 1];
          row[4 * static_cast<size_t>(x) + 2] = sr[3 * x + 2];
          row[4 * static_cast<size_t>(x) + 3] = a[x];
        }
        r = row.data();
      } else {
        r = const_cast<uint8_t*>(src->Scanline(y));
      }
      if (!SafeWriteRows(s.png, &r, 1)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
      ++done;
      progress.Report(static_cast<int>(done * 100 / total));
    }
  }
  // 13. End chunk.
  if (!SafeWriteEnd(s.png, s.info)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  return {};
}

} // namespace ink
