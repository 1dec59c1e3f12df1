// The PNG writer, over libpng. Writes 1-bit grey, 8-bit grey, 16-bit grey, 8-bit palette
// (with a fully transparent entry 0 when the mask is not opaque), RGB and RGBA, with the
// resolution, background chunk, texts, filter, deflate level and interlace the parameters
// ask for. Refuses an empty picture; a stream that refuses bytes fails the save.
//
// The stages, each returning the codec status:
//   source pixels and colour type -> header and chunks -> rows (compressed in parallel when
//   they allow it) and end chunk

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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
  const auto& header = *static_cast<const THeader*>(arg);
  png_set_IHDR(png, info, header.width, header.height, header.depth, header.colorType, header.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, header.ppmX, header.ppmY, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, header.filters);
  png_set_compression_level(png, header.level);
  if (header.colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, header.palette, header.paletteCount);
  if (header.transCount > 0) png_set_tRNS(png, info, header.trans, header.transCount, nullptr);
  png_set_bKGD(png, info, &header.background);
  if (header.textCount > 0) png_set_text(png, info, header.texts, header.textCount);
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
  std::vector<uint8_t> scratch(static_cast<size_t>(a.RowLen()));
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* r = a.ReadRow(y, scratch.data());
    for (int x = 0; x < a.Width(); ++x)
      if (r[x] != 255) return false;
  }
  return true;
}

enum class TKind { Grey1, Grey8, Grey16, Palette, Rgb, Rgba };

// The pixels in the form the rows are written from, with the colour type and the palette.
struct TPngSource {
  TKind kind = TKind::Rgb;
  TIKBitmap work;                  // converted copy or index image
  const TIKBitmap* rows = nullptr; // what the rows come from
  std::vector<TRGB> palette;       // palette entries written
  int backgroundIndex = -1;        // the quantizer's index of the background colour
};

// 1-bit grey: an ik1g buffer as it is, a two-colour picture as its two colours, anything
// else converted to ik1g.
void PrepareGrey1(const TIKBitmap& bitmap, TPngSource& source) {
  source.kind = TKind::Grey1;
  if (bitmap.PixelFormat() == ik1g) return;
  TIKBitmap rgb = io::CopyAs24(bitmap);
  const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
  if (auto two = io::FindTwoColours(rgbRef)) {
    source.work = io::TwoColourBits(rgbRef, *two);
  } else {
    source.work = TIKBitmap(bitmap);
    source.work.SetPixelFormat(ik1g);
  }
  source.rows = &source.work;
}

// A palette cannot hold 16-bit entries: 16-bit single samples are grey words.
void PrepareGrey16(const TIKBitmap& bitmap, TPngSource& source) {
  source.kind = TKind::Grey16;
  if (bitmap.PixelFormat() == ik16g) return;
  source.work = TIKBitmap(bitmap);
  source.work.SetPixelFormat(ik16g);
  source.rows = &source.work;
}

// Entry 0 is the fully transparent background; the quantized colours follow, and pixels not
// fully opaque in the mask take index 0.
TCodecResult PrepareTransparentPalette(const TIKBitmap& rgb, const TIKBitmap& mask, const TIOParams& params,
                                       TPngSource& source, TProgressRec& progress) {
  if (!io::QuantizeToPalette(rgb, 255, source.work))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "palette");
  source.palette.push_back(ColorToRGB(params.PNG_Background));
  source.palette.insert(source.palette.end(), source.work.PaletteBuffer(), source.work.PaletteBuffer() + 255);
  for (int y = 0; y < rgb.Height(); ++y) {
    uint8_t* r = source.work.Scanline(y);
    const uint8_t* a = mask.Scanline(y);
    for (int x = 0; x < rgb.Width(); ++x) r[x] = a[x] == 255 ? static_cast<uint8_t>(r[x] + 1) : 0;
  }
  return {};
}

// A picture of greys only is written as 8-bit grey rather than a palette.
void PrepareGrey8(const TIKBitmap& rgb, TPngSource& source) {
  source.kind = TKind::Grey8;
  source.work = TIKBitmap(rgb.Width(), rgb.Height(), ik8g);
  for (int y = 0; y < rgb.Height() && !source.work.IsEmpty(); ++y) {
    const uint8_t* s = rgb.Scanline(y);
    uint8_t* d = source.work.Scanline(y);
    for (int x = 0; x < rgb.Width(); ++x) d[x] = s[3 * x];
  }
}

// One 8-bit sample: a kept ik8p palette, a transparent palette, grey, or 256 quantized
// colours.
TCodecResult PreparePalette(const TIKBitmap& bitmap, const TIKBitmap* mask, const TIOParams& params,
                            TPngSource& source, TProgressRec& progress) {
  source.kind = TKind::Palette;
  if (bitmap.PixelFormat() == ik8p && !mask) {
    source.palette.assign(bitmap.PaletteBuffer(),
                          bitmap.PaletteBuffer() + std::min(bitmap.PaletteLength(), 256));
  } else {
    TIKBitmap rgb = io::CopyAs24(bitmap);
    const TIKBitmap& rgbRef = rgb.IsEmpty() ? bitmap : rgb;
    if (mask) {
      if (TCodecResult r = PrepareTransparentPalette(rgbRef, *mask, params, source, progress); !r.ok())
        return r;
    } else if (io::IsGreyImage(rgbRef)) {
      PrepareGrey8(rgbRef, source);
    } else {
      const TRGB background = ColorToRGB(params.PNG_Background);
      if (!io::QuantizeToPalette(rgbRef, 256, source.work, &background, &source.backgroundIndex))
        return CodecFail(progress, TCodecStatus::OutOfMemory, "palette");
      source.palette.assign(source.work.PaletteBuffer(),
                            source.work.PaletteBuffer() + std::min(source.work.PaletteLength(), 256));
    }
    source.rows = &source.work;
  }
  source.palette.resize(std::max<size_t>(source.palette.size(), 1));
  return {};
}

// The colour type the parameters ask for and the rows in that form. transparentMask is the
// mask when it makes the picture transparent, else null.
TCodecResult PrepareSource(const TIKBitmap& bitmap, const TIKBitmap* transparentMask, const TIOParams& params,
                           TPngSource& source, TProgressRec& progress) {
  source.rows = &bitmap;
  if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) {
    PrepareGrey1(bitmap, source);
  } else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 16) {
    PrepareGrey16(bitmap, source);
  } else if (params.SamplesPerPixel == 1) {
    if (TCodecResult r = PreparePalette(bitmap, transparentMask, params, source, progress); !r.ok()) return r;
  } else {
    source.kind = transparentMask ? TKind::Rgba : TKind::Rgb;
    if (bitmap.PixelFormat() != ik24RGB) {
      source.work = io::CopyAs24(bitmap);
      source.rows = &source.work;
    }
  }
  if (source.rows->IsEmpty()) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  return {};
}

// Depth, colour type, palette, transparency and background chunk of the source's kind.
void DescribeColour(const TPngSource& source, const TIOParams& params, bool transparent, THeader& header) {
  const TRGB bg = ColorToRGB(params.PNG_Background);
  switch (source.kind) {
  case TKind::Grey1:
    header.depth = 1, header.colorType = PNG_COLOR_TYPE_GRAY;
    header.background.gray = GreyLevel(bg) >= 128 ? 1 : 0;
    break;
  case TKind::Grey8:
    header.depth = 8, header.colorType = PNG_COLOR_TYPE_GRAY;
    header.background.gray = GreyLevel(bg);
    break;
  case TKind::Grey16:
    header.depth = 16, header.colorType = PNG_COLOR_TYPE_GRAY;
    header.background.gray = static_cast<png_uint_16>(GreyLevel(bg) * 257);
    header.swap16 = true;
    break;
  case TKind::Palette:
    header.depth = 8, header.colorType = PNG_COLOR_TYPE_PALETTE;
    header.paletteCount = static_cast<int>(std::min<size_t>(source.palette.size(), 256));
    for (int i = 0; i < header.paletteCount; ++i) {
      const TRGB& c = source.palette[static_cast<size_t>(i)];
      header.palette[i] = png_color{c.r, c.g, c.b};
    }
    if (transparent) {
      header.trans[0] = 0;
      header.transCount = 1;
      header.background.index = 0;
    } else {
      // The quantizer's index of the background; a kept palette has no quantizer, so there
      // the nearest entry stands in.
      header.background.index = static_cast<png_byte>(
          source.backgroundIndex >= 0
              ? source.backgroundIndex
              : io::NearestPaletteIndex(source.palette.data(), header.paletteCount, bg));
    }
    break;
  case TKind::Rgb:
  case TKind::Rgba:
    header.depth = 8,
    header.colorType = source.kind == TKind::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    header.background.red = bg.r, header.background.green = bg.g, header.background.blue = bg.b;
    header.bgr = true;
    break;
  }
}

// The text chunks of the parameters, pointing into them.
std::vector<png_text> CollectTexts(const TIOParams& params) {
  const size_t count = std::min(params.PNG_TextKeys.size(), params.PNG_TextValues.size());
  std::vector<png_text> texts(count);
  for (size_t i = 0; i < count; ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(params.PNG_TextKeys[i].c_str());
    texts[i].text = const_cast<char*>(params.PNG_TextValues[i].c_str());
    texts[i].text_length = params.PNG_TextValues[i].size();
  }
  return texts;
}

// Header and every chunk before the image data; returns the number of passes.
TCodecResult WriteHeaderChunks(const TWriteStructs& s, TPngContext& ctx, const TPngSource& source,
                               const TIOParams& params, bool transparent, int& passes,
                               TProgressRec& progress) {
  THeader header{};
  header.width = static_cast<png_uint_32>(source.rows->Width());
  header.height = static_cast<png_uint_32>(source.rows->Height());
  header.interlace = params.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  header.ppmX = PpmFromDpi(params.DpiX);
  header.ppmY = PpmFromDpi(params.DpiY);
  header.filters = FilterFlags(params.PNG_Filter);
  header.level = std::clamp(params.PNG_Compression, 0, 9);
  DescribeColour(source, params, transparent, header);
  std::vector<png_text> texts = CollectTexts(params);
  header.texts = texts.data();
  header.textCount = static_cast<int>(texts.size());
  if (!SafeCall(s.png, ApplyHeader, s.info, &header))
    return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  if (!SafeWriteInfo(s.png, s.info)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  if (header.bgr) png_set_bgr(s.png);
  if (header.swap16) png_set_swap(s.png);
  passes = params.PNG_Interlaced ? png_set_interlace_handling(s.png) : 1;
  return {};
}

// Rows of one filter, not interlaced, from buffers in memory: compressed in blocks on every
// worker thread, then the end chunk. Null when the picture does not qualify; the rows are
// then written one at a time.
std::optional<TCodecResult> DeflateRowsInParallel(const TWriteStructs& s, TPngContext& ctx,
                                                  const TPngSource& source, const TIKBitmap* mask,
                                                  const TIOParams& params, int passes,
                                                  TProgressRec& progress) {
  const TKind kind = source.kind;
  const TIKBitmap* src = source.rows;
  TRowFilter rowFilter;
  if (passes != 1 || !SingleRowFilter(FilterFlags(params.PNG_Filter), rowFilter) ||
      !src->CanReadRowsInParallel() || (kind == TKind::Rgba && !mask->CanReadRowsInParallel()))
    return std::nullopt;
  const int height = src->Height();
  TRowDeflate job;
  job.height = height;
  job.filter = rowFilter;
  job.level = std::clamp(params.PNG_Compression, 0, 9);
  const size_t w = static_cast<size_t>(src->Width());
  switch (kind) {
  case TKind::Grey1:
    job.rowBytes = (w + 7) / 8;
    break;
  case TKind::Grey16:
    job.rowBytes = 2 * w, job.pixelBytes = 2;
    break;
  case TKind::Rgb:
    job.rowBytes = 3 * w, job.pixelBytes = 3;
    break;
  case TKind::Rgba:
    job.rowBytes = 4 * w, job.pixelBytes = 4;
    break;
  default:
    job.rowBytes = w;
    break;
  }
  // The file's byte order: red first, 16-bit samples most significant byte first.
  job.row = [&](int y, uint8_t* out) {
    // Rows of compact buffers are made here, one per thread.
    thread_local std::vector<uint8_t> srcRow, maskRow;
    srcRow.resize(static_cast<size_t>(src->RowLen()));
    const uint8_t* sr = src->ReadRow(y, srcRow.data());
    if (kind == TKind::Rgb || kind == TKind::Rgba) {
      if (kind == TKind::Rgba) maskRow.resize(static_cast<size_t>(mask->RowLen()));
      const uint8_t* a = kind == TKind::Rgba ? mask->ReadRow(y, maskRow.data()) : nullptr;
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
  case TDeflateStatus::Stopped:
    return TCodecResult{};
  case TDeflateStatus::OutOfMemory:
    return CodecFail(progress, TCodecStatus::OutOfMemory, "compression");
  case TDeflateStatus::WriteFailed:
    return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  }
  return TCodecResult{};
}

// The rows of every pass, top to bottom (RGBA rows joined from the buffer and the mask), then
// the end chunk. An abort stops between rows and leaves the end chunk out.
TCodecResult WriteImageData(const TWriteStructs& s, TPngContext& ctx, const TPngSource& source,
                            const TIKBitmap* mask, int passes, TProgressRec& progress) {
  const int width = source.rows->Width(), height = source.rows->Height();
  std::vector<uint8_t> row(source.kind == TKind::Rgba ? static_cast<size_t>(width) * 4 : 0);
  const uint64_t total = static_cast<uint64_t>(height) * static_cast<uint64_t>(passes);
  uint64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      if (progress.Aborted()) return {};
      png_bytep r;
      if (source.kind == TKind::Rgba) {
        const uint8_t* sr = source.rows->Scanline(y);
        const uint8_t* a = mask->Scanline(y);
        for (int x = 0; x < width; ++x) {
          row[4 * static_cast<size_t>(x)] = sr[3 * x];
          row[4 * static_cast<size_t>(x) + 1] = sr[3 * x + 1];
          row[4 * static_cast<size_t>(x) + 2] = sr[3 * x + 2];
          row[4 * static_cast<size_t>(x) + 3] = a[x];
        }
        r = row.data();
      } else {
        r = const_cast<uint8_t*>(source.rows->Scanline(y));
      }
      if (!SafeWriteRows(s.png, &r, 1)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
      ++done;
      progress.Report(static_cast<int>(done * 100 / total));
    }
  }
  if (!SafeWriteEnd(s.png, s.info)) return CodecFail(progress, TCodecStatus::WriteFailed, ctx.message);
  return {};
}

} // namespace

TCodecResult WritePng(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* mask,
                      TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  if (mask &&
      (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height() || mask->PixelFormat() != ik8g))
    mask = nullptr;
  const bool transparent = mask && !AllOpaque(*mask);
  // One sample at an unusual depth is written with 8 bits.
  if (params.SamplesPerPixel == 1 && params.BitsPerSample != 1 && params.BitsPerSample != 8 &&
      params.BitsPerSample != 16)
    params.BitsPerSample = 8;
  TPngSource source;
  if (TCodecResult r = PrepareSource(bitmap, transparent ? mask : nullptr, params, source, progress); !r.ok())
    return r;

  TPngContext ctx;
  ctx.stream = &stream;
  TWriteStructs s;
  s.png = CreateWriteStruct(ctx);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return CodecFail(progress, TCodecStatus::WriteFailed, "Error on creating PNG");
  int passes = 1;
  if (TCodecResult r = WriteHeaderChunks(s, ctx, source, params, transparent, passes, progress); !r.ok())
    return r;
  if (auto done = DeflateRowsInParallel(s, ctx, source, mask, params, passes, progress)) return *done;
  return WriteImageData(s, ctx, source, mask, passes, progress);
}

} // namespace ink
