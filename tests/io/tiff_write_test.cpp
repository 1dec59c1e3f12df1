// TIFF writer: every layout and compression it writes, read back by libtiff (tiffinfo for the
// structure, tiff2rgba for the pixels) and by Pillow; the parameter adjustments that stay in
// the record; pages added to existing files.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/ColorSpaces.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/common/Endian.h"
#include "io/common/Ifd.h"
#include "io/tiff/Tiff.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::FixturePalette;
using test::PatternRGB;

// Every parameterised source picture is kW by kH. ExpectPixels and the 16-bit and L*a*b* checks
// compare each reader's size and every pixel against these. A width of 300 ends 1-bit rows part of
// the way through a byte.
constexpr int kW = 300, kH = 40;

// Readers hand back RGB, so grey and bilevel expectations are built as triples with three equal
// channels.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }
// In every row x = 0..255 alone gives all 256 residues, because 7 shares no factor with 256, so
// n-bit truncation meets every level; e.g. (299, 39) gives (2093 + 117) % 256 = 162.
int GreyOf(int x, int y) { return (7 * x + 3 * y) % 256; }
// Runs and noise, so every coder sees both.
TRGB RunsAndNoise(int x, int y) { return x < 100 ? TRGB{10, 20, 30} : PatternRGB(x, y); }
// A gradient without edges, used by the JPEG cases, where a reader may miss by up to 24. Green
// steps by 6 a row (0..234 over 40 rows) and blue runs 0..255 across the width; e.g. x = 299 gives
// 299 * 255 / 299 = 255.
TRGB Smooth(int x, int y) {
  return TRGB{128, static_cast<uint8_t>(y * 6), static_cast<uint8_t>(x * 255 / (kW - 1))};
}
// Four fixture colours in 7-pixel bands that shift by one each row, so the picture fits a 2-bit
// palette; Sixteen does the same with 3-pixel bands and 16 colours, which fits 4 bits.
TRGB Four(int x, int y) { return FixturePalette((x / 7 + y) % 4); }
TRGB Sixteen(int x, int y) { return FixturePalette((x / 3 + y) % 16); }
// True where (x * y) % 7 < 3 or 150 < x < 290; e.g. (10, 1) gives 10 % 7 = 3, and x is below 150,
// so false. Expected shows true as white and false as black.
bool BitsPattern(int x, int y) { return (x * y) % 7 < 3 || (x > 150 && x < 290); }
// TwoColours paints kLight where BitsPattern holds and kDark elsewhere. Expected wants white and
// black for them, so the writer must reduce the picture to one bit and put the lighter colour on
// white.
const TRGB kDark{40, 30, 120}, kLight{200, 220, 90};

// The source pictures of the cases.
enum class TSource : uint8_t {
  Rgb,
  Smooth,
  SmoothGrey,
  Few4,
  Few16,
  // Grey levels held in an RGB bitmap, so the writer has to find the grey itself; Grey8 starts
  // from a bitmap that is already grey.
  GreyRgb,
  Bits,
  TwoColours,
  Grey8,
  Palette8,
  // 16 bits per channel; the writer keeps that depth, and the directory says 16 even when 8 bits
  // are asked for.
  Rgb48,
  // Four bytes per pixel, converted from PatternRGB, so readers convert back and Expected compares
  // against that pattern.
  Cmyk
};

// Most sources go through the test helpers with a colour function; Palette8, Rgb48 and Cmyk fill
// their scanlines byte by byte.
TIKBitmap MakeSource(TSource s) {
  switch (s) {
  case TSource::Rgb:
    return test::MakeRGB(kW, kH, RunsAndNoise);
  case TSource::Smooth:
    return test::MakeRGB(kW, kH, Smooth);
  case TSource::SmoothGrey:
    return test::MakeRGB(kW, kH, [](int x, int y) { return Grey(Smooth(x, y).r); });
  case TSource::Few4:
    return test::MakeRGB(kW, kH, Four);
  case TSource::Few16:
    return test::MakeRGB(kW, kH, Sixteen);
  case TSource::GreyRgb:
    return test::MakeRGB(kW, kH, [](int x, int y) { return Grey(GreyOf(x, y)); });
  case TSource::Bits:
    return test::MakeBits(kW, kH, BitsPattern);
  case TSource::TwoColours:
    return test::MakeRGB(kW, kH, [](int x, int y) { return BitsPattern(x, y) ? kLight : kDark; });
  case TSource::Grey8:
    return test::MakeGrey(kW, kH, [](int x, int y) { return static_cast<uint8_t>(GreyOf(x, y)); });
  case TSource::Palette8: {
    TIKBitmap b(kW, kH, ik8p);
    // All 256 entries are set by repeating the 16 fixture colours, but pixels only use indices
    // 0..15, so index (x + y) % 16 shows FixturePalette((x + y) % 16), as Expected says.
    for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, FixturePalette(i % 16));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) b.Scanline(y)[x] = static_cast<uint8_t>((x + y) % 16);
    return b;
  }
  case TSource::Rgb48: {
    TIKBitmap b(kW, kH, ik48RGB);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TRGB c = PatternRGB(x, y);
        // Each sample holds the 8-bit pattern in its high byte and a changing low byte (x % 256, 7
        // or y). Taking the high byte or dividing by 257 then lands within 1 of PatternRGB; e.g. r
        // = 200 at x = 10 gives 51210, and 51210 / 257 = 199.
        const uint16_t w[3] = {static_cast<uint16_t>(c.r * 256 + x % 256),
                               static_cast<uint16_t>(c.g * 256 + 7), static_cast<uint16_t>(c.b * 256 + y)};
        // Three host-order 16-bit values fill the 6 bytes of pixel x, at byte offset 6 * x.
        std::memcpy(b.Scanline(y) + 6 * x, w, 6);
      }
    return b;
  }
  case TSource::Cmyk: {
    TIKBitmap b(kW, kH, ikCMYK);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) RGBToCMYK(PatternRGB(x, y), b.Scanline(y) + 4 * x);
    return b;
  }
  }
  // Only reached for a value outside the enumerators; it gives an empty bitmap.
  return {};
}

// The colour a reader should show at (x, y).
TRGB Expected(TSource s, int bits, int x, int y) {
  // bits is the BitsPerSample the file's directory holds, not the one asked for; only the grey
  // sources use it.
  switch (s) {
  case TSource::Rgb:
    return RunsAndNoise(x, y);
  case TSource::Smooth:
    return Smooth(x, y);
  case TSource::SmoothGrey:
    return Grey(Smooth(x, y).r);
  case TSource::Few4:
    return Four(x, y);
  case TSource::Few16:
  case TSource::Palette8:
    // Few16 and Palette8 share a branch, and the ternary picks the colour function for each.
    return s == TSource::Few16 ? Sixteen(x, y) : FixturePalette((x + y) % 16);
  case TSource::GreyRgb:
  case TSource::Grey8: {
    // n-bit grey stores the level's top bits; readers scale them back to 8 bits.
    const int v = GreyOf(x, y);
    if (bits >= 8) return Grey(v);
    // Example with bits = 4 and v = 200: top = 200 >> 4 = 12, max = 15, and 12 * 255 / 15 = 204.
    // At 8 or 16 bits the level comes back as it is.
    const int top = v >> (8 - bits), max = (1 << bits) - 1;
    return Grey(top * 255 / max);
  }
  case TSource::Bits:
  case TSource::TwoColours:
    // Both bilevel sources read back as pure black and white, whatever colours TwoColours was
    // painted in.
    return Grey(BitsPattern(x, y) ? 255 : 0);
  case TSource::Rgb48:
  case TSource::Cmyk:
    // After conversion both sources should show the 8-bit pattern; the low bytes of the 16-bit
    // samples and the CMYK round trip stay within the case's tolerance.
    return PatternRGB(x, y);
  }
  return {};
}

// A case holds the parameters the test sets before saving and the tag values the first directory
// must hold afterwards. Where the writer overrides a request, the tag fields hold the outcome.
struct WriteCase {
  const char* name;
  TSource source;
  // These are the BitsPerSample and SamplesPerPixel that are asked for; tagBits and tagSamples are
  // what the file holds.
  int bps, spp;
  TIOTIFFPhotometInterpret photometric;
  TIOTIFFCompression compression;
  // What the file's directory says.
  uint32_t tagCompression, tagPhotometric, tagBits, tagSamples;
  // With 0 every pixel must match exactly. ExpectPixels also holds the mean difference to a
  // quarter of this.
  int tolerance = 0; // largest channel difference a reader may show
  // Only the JPEG cases set this; every other case keeps YCbCr.
  TIOJPEGColorSpace jpegSpace = ioJPEG_YCbCr;
};

// Tag values are TIFF codes. Compression: 1 none, 2 CCITT RLE, 3 group 3, 4 group 4, 5 LZW, 7
// JPEG, 32773 PackBits, 32946 Deflate (ZIP and DEFLATE both give it). Photometric: 0 WhiteIsZero,
// 1 BlackIsZero, 2 RGB, 3 palette, 5 separated, 6 YCbCr, 8 CIELab. palette_jpeg_asked and
// g4_asked_for_rgb record that compression falls back to none.
const WriteCase kCases[] = {
    {"rgb_none", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 2, 8, 3},
    {"rgb_packbits", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_PACKBITS, 32773, 2, 8, 3},
    {"rgb_lzw", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 8, 3},
    {"rgb_zip", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_ZIP, 32946, 2, 8, 3},
    {"rgb_deflate", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_DEFLATE, 32946, 2, 8, 3},
    {"rgb_jpeg_ycbcr", TSource::Smooth, 8, 3, ioTIFF_RGB, ioTIFF_JPEG, 7, 6, 8, 3, 24},
    {"rgb_jpeg_rgb", TSource::Smooth, 8, 3, ioTIFF_RGB, ioTIFF_JPEG, 7, 2, 8, 3, 24, ioJPEG_RGB},
    {"rgb_jpeg_cmyk", TSource::Smooth, 8, 3, ioTIFF_RGB, ioTIFF_JPEG, 7, 5, 8, 4, 24, ioJPEG_CMYK},
    {"rgb_jpeg_grey", TSource::SmoothGrey, 8, 3, ioTIFF_RGB, ioTIFF_OLDJPEG, 7, 1, 8, 1, 24, ioJPEG_GRAYLEV},
    {"palette4_none", TSource::Few4, 2, 1, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 3, 2, 1},
    {"palette16_lzw", TSource::Few16, 4, 1, ioTIFF_RGB, ioTIFF_LZW, 5, 3, 4, 1},
    {"palette256_packbits", TSource::Few16, 8, 1, ioTIFF_RGB, ioTIFF_PACKBITS, 32773, 3, 8, 1},
    {"palette_16bit_asked", TSource::Few16, 16, 1, ioTIFF_RGB, ioTIFF_ZIP, 32946, 3, 8, 1},
    {"palette_jpeg_asked", TSource::Few16, 8, 1, ioTIFF_RGB, ioTIFF_JPEG, 1, 3, 8, 1},
    {"grey8_lzw", TSource::GreyRgb, 8, 1, ioTIFF_RGB, ioTIFF_LZW, 5, 1, 8, 1},
    {"grey4_none", TSource::GreyRgb, 4, 1, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 1, 4, 1},
    {"grey16_zip", TSource::GreyRgb, 16, 1, ioTIFF_RGB, ioTIFF_ZIP, 32946, 1, 16, 1},
    {"grey8_buffer", TSource::Grey8, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS, 32773, 1, 8, 1},
    {"palette8_buffer", TSource::Palette8, 8, 1, ioTIFF_RGBPALETTE, ioTIFF_LZW, 5, 3, 8, 1},
    {"grey_buffer_as_rgb", TSource::Grey8, 8, 3, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED, 1, 2, 8, 3},
    {"bits_none", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 1, 1, 1},
    {"bits_packbits", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_PACKBITS, 32773, 1, 1, 1},
    {"bits_mh", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_CCITT1D, 2, 0, 1, 1},
    {"bits_g3_1d", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_G3FAX1D, 3, 0, 1, 1},
    {"bits_g3_2d", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_G3FAX2D, 3, 0, 1, 1},
    {"bits_g4", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_G4FAX, 4, 0, 1, 1},
    {"bits_as_rgb", TSource::Bits, 8, 3, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 8, 3},
    {"two_colours_g4", TSource::TwoColours, 1, 1, ioTIFF_RGB, ioTIFF_G4FAX, 4, 0, 1, 1},
    {"g4_asked_for_rgb", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_G4FAX, 1, 2, 8, 3},
    // libtiff scales 16-bit samples down (v / 257) where the others take the high byte.
    {"rgb48_lzw", TSource::Rgb48, 8, 3, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 16, 3, 1},
    {"cmyk_buffer", TSource::Cmyk, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 5, 8, 4, 2},
    {"cmyk_from_rgb", TSource::Rgb, 8, 4, ioTIFF_CMYK, ioTIFF_PACKBITS, 32773, 5, 8, 4, 2},
    {"lab_from_rgb", TSource::Rgb, 8, 3, ioTIFF_CIELAB, ioTIFF_UNCOMPRESSED, 1, 8, 8, 3, 10},
};

// CIE L*a*b* of an sRGB colour, white point D65.
std::array<double, 3> LabOf(TRGB c) {
  // Inverse sRGB transfer curve: a linear segment below 0.04045 and a 2.4 power above it.
  const auto linear = [](int v) {
    const double t = v / 255.0;
    return t > 0.04045 ? std::pow((t + 0.055) / 1.055, 2.4) : t / 12.92;
  };
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  // Linear RGB to XYZ, with X and Z divided by the D65 white's components; e.g. white gives 0.4124
  // + 0.3576 + 0.1805 = 0.9505 for X, which comes to about 1 after the division.
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, y = 0.2126 * r + 0.7152 * g + 0.0722 * b,
               z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  // CIE f: a cube root above 216/24389 and a linear piece below it. White gives f = 1 for all
  // three, so L* = 100 and a* = b* = 0.
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Runs the command through the shell with all output thrown away; true only on exit status 0. The
// tests use it both to probe for tools and to run checks.
bool ToolRuns(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Reads only the first directory. It returns empty when the header or directory won't parse or the
// tag is absent, so comparing with an expected vector also checks the count.
std::vector<uint32_t> TagValues(const std::vector<uint8_t>& bytes, uint16_t tag) {
  TMemoryStream s(bytes);
  uint32_t first = 0, next = 0;
  auto reader = io::TIfdReader::FromHeader(s, 0, static_cast<int64_t>(bytes.size()), first);
  std::vector<io::TIfdEntry> entries;
  if (!reader || !reader->ReadIfd(first, entries, next)) return {};
  const io::TIfdEntry* e = io::FindIfdEntry(entries, tag);
  std::vector<uint32_t> values;
  // Each value is widened to uint32 whatever its field type, and an unreadable value counts as 0;
  // e.g. BitsPerSample of an RGB file gives {8, 8, 8}.
  for (uint32_t i = 0; e && i < e->Count; ++i) values.push_back(reader->GetUInt(*e, i).value_or(0));
  return values;
}

// Checks a reader's RGBA against the expected colours within the case's tolerance.
void ExpectPixels(const test::TPillowImage& img, const WriteCase& c, const char* reader) {
  SCOPED_TRACE(reader);
  ASSERT_TRUE(img.opened) << img.error;
  ASSERT_EQ(img.width, kW);
  ASSERT_EQ(img.height, kH);
  ASSERT_FALSE(img.rgba.empty()) << "mode " << img.mode;
  int64_t total = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TRGB got = img.Rgb(x, y), want = Expected(c.source, c.tagBits, x, y);
      // A pixel's difference is the largest of its three channel differences.
      const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
      total += d;
      ASSERT_LE(d, c.tolerance) << x << "," << y << " got " << int(got.r) << " " << int(got.g) << " "
                                << int(got.b) << " want " << int(want.r) << " " << int(want.g) << " "
                                << int(want.b);
    }
  // Lossy coders may miss by the tolerance here and there, not everywhere.
  EXPECT_LE(total / (kW * kH), std::max(c.tolerance / 4, 0));
}

// There is no fixture state; each kCases entry becomes one test named after its name field.
class TiffWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TiffWriteTest, ReadsBackInLibtiffAndPillow) {
  const WriteCase& c = GetParam();
  TIKBitmap src = MakeSource(c.source);
  TImageIO io;
  io.SetAttachedBitmap(&src);
  TIOParams& p = io.Params();
  p.BitsPerSample = c.bps;
  p.SamplesPerPixel = c.spp;
  p.TIFF_PhotometInterpret = c.photometric;
  p.TIFF_Compression = c.compression;
  p.TIFF_JPEGColorSpace = c.jpegSpace;
  test::TTempDir dir;
  const std::string path = dir.File(std::string(c.name) + ".tif");
  // A failed save is reported through Aborting and LastError, so the assertion prints the writer's
  // own message.
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();

  const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  // 259 is Compression, 262 Photometric, 258 BitsPerSample (one value per sample, hence tagSamples
  // copies of tagBits) and 277 SamplesPerPixel.
  EXPECT_EQ(TagValues(bytes, 259), std::vector<uint32_t>{c.tagCompression});
  EXPECT_EQ(TagValues(bytes, 262), std::vector<uint32_t>{c.tagPhotometric});
  EXPECT_EQ(TagValues(bytes, 258), std::vector<uint32_t>(c.tagSamples, c.tagBits));
  EXPECT_EQ(TagValues(bytes, 277), std::vector<uint32_t>{c.tagSamples});
  if (c.tagPhotometric == 3) {
    // 320 is the ColorMap, with three tables of 2^bits entries: 48 values at 4 bits, 768 at 8.
    EXPECT_EQ(TagValues(bytes, 320).size(), 3u << c.tagBits);
  }

  // Without both libtiff tools, only the tag checks and Pillow check the file.
  if (ToolRuns("command -v tiffinfo && command -v tiff2rgba")) {
    // libtiff reads every strip without a word, and its own decoding shows the pixels.
    EXPECT_TRUE(
        ToolRuns("tiffinfo -D " + path + " && test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
    // libtiff turns CIE L*a*b* into RGB for a D50 white: its pixels are checked through
    // Pillow below instead.
    const std::string rgba = dir.File("decoded.tif");
    if (c.tagPhotometric != 8) {
      // tiff2rgba writes uncompressed RGBA, which Pillow then opens, so the pixels compared are
      // the ones libtiff decoded.
      ASSERT_TRUE(ToolRuns("tiff2rgba -c none " + path + " " + rgba));
      const test::TPillowImage decoded = test::DecodeWithPillow(rgba);
      if (decoded.available) ExpectPixels(decoded, c, "libtiff");
    }
  }
  const test::TPillowImage pil = test::DecodeWithPillow(path);
  // Without Pillow the test ends after the tag and libtiff checks.
  if (!pil.available) return;
  // The samples come back raw and little-endian; e.g. level 162 must read 162 * 257 = 41634, so
  // the writer stretches each 8-bit level over the full 16 bits.
  if (c.tagBits == 16 && c.tagSamples == 1) {
    // Pillow keeps 16-bit grey as it is (and clips it when asked for RGBA): index x 257.
    ASSERT_EQ(pil.raw.size(), 2u * kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t at = 2 * (static_cast<size_t>(y) * kW + x);
        ASSERT_EQ(pil.raw[at] | (pil.raw[at + 1] << 8), GreyOf(x, y) * 257) << x << "," << y;
      }
  } else if (c.tagPhotometric == 8) {
    // Pillow keeps L*a*b* as stored (a* and b* signed): the sRGB (D65) values.
    ASSERT_EQ(pil.raw.size(), 3u * kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* got = pil.raw.data() + 3 * (static_cast<size_t>(y) * kW + x);
        const std::array<double, 3> want = LabOf(Expected(c.source, 8, x, y));
        // L* is stored as 0..255 for 0..100, and a* and b* as signed bytes; the check allows 0.5
        // on L* and 1 on the other two.
        ASSERT_NEAR(got[0] * 100.0 / 255, want[0], 0.5) << x << "," << y;
        ASSERT_NEAR(static_cast<int8_t>(got[1]), want[1], 1.0) << x << "," << y;
        ASSERT_NEAR(static_cast<int8_t>(got[2]), want[2], 1.0) << x << "," << y;
      }
  } else {
    ExpectPixels(pil, c, "Pillow");
  }
}

// gtest names each instance after the case's name, which is why the names use underscores only.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffWriteTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- the record after a save --------------------------------------------------------------

TEST(TiffWriter, AdjustmentsStayInTheRecord) {
  // Each case gives a request and the parameters the record must hold after the save, because the
  // writer writes its corrections back into io.Params().
  struct Case {
    const char* name;
    TSource source;
    int bps, spp;
    TIOTIFFPhotometInterpret photometric;
    TIOTIFFCompression compression;
    TIOJPEGColorSpace jpegSpace;
    // This is TIFF FillOrder, 1 or 2; the CCITT case asks for 3 and must find 1 afterwards.
    int fillOrder;
    // The record afterwards.
    int wantBps, wantSpp;
    TIOTIFFPhotometInterpret wantPhotometric;
    TIOTIFFCompression wantCompression;
    TIOJPEGColorSpace wantJpegSpace;
    int wantFillOrder;
  };
  // The buffer's format can outrank the request: the 48-bit buffer asked for 8 bits, one sample
  // and BlackIsZero ends as 16 bits, three samples and RGB.
  const Case cases[] = {
      {"palette: deflate becomes none", TSource::Few16, 4, 1, ioTIFF_RGB, ioTIFF_DEFLATE, ioJPEG_YCbCr, 1, 4,
       1, ioTIFF_RGBPALETTE, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"palette: 16 bits become 8", TSource::Few16, 16, 1, ioTIFF_RGB, ioTIFF_ZIP, ioJPEG_YCbCr, 1, 8, 1,
       ioTIFF_RGBPALETTE, ioTIFF_ZIP, ioJPEG_YCbCr, 1},
      {"grey picture, one sample", TSource::GreyRgb, 16, 1, ioTIFF_RGB, ioTIFF_LZW, ioJPEG_YCbCr, 1, 16, 1,
       ioTIFF_BLACKISZERO, ioTIFF_LZW, ioJPEG_YCbCr, 1},
      {"odd depth of one sample", TSource::Few4, 12, 1, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1, 8,
       1, ioTIFF_RGBPALETTE, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"bits written as RGB", TSource::Bits, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1, 8, 3,
       ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"CCITT only for one bit", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_G3FAX2D, ioJPEG_YCbCr, 1, 8, 3,
       ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"CCITT is WhiteIsZero", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_G4FAX, ioJPEG_YCbCr, 3, 1, 1,
       ioTIFF_WHITEISZERO, ioTIFF_G4FAX, ioJPEG_YCbCr, 1},
      {"bits without CCITT are BlackIsZero", TSource::TwoColours, 1, 1, ioTIFF_RGB, ioTIFF_JPEG, ioJPEG_YCbCr,
       1, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"old-style JPEG is written as JPEG", TSource::Smooth, 8, 3, ioTIFF_RGB, ioTIFF_OLDJPEG, ioJPEG_YCbCr,
       1, 8, 3, ioTIFF_YCBCR, ioTIFF_JPEG, ioJPEG_YCbCr, 1},
      {"JPEG YCbCrK is written as RGB", TSource::Smooth, 8, 3, ioTIFF_RGB, ioTIFF_JPEG, ioJPEG_YCbCrK, 1, 8,
       3, ioTIFF_RGB, ioTIFF_JPEG, ioJPEG_RGB, 1},
      {"palette of three samples", TSource::Rgb, 8, 3, ioTIFF_RGBPALETTE, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr,
       1, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"YCbCr without JPEG", TSource::Rgb, 8, 3, ioTIFF_YCBCR, ioTIFF_LZW, ioJPEG_YCbCr, 1, 8, 3, ioTIFF_RGB,
       ioTIFF_LZW, ioJPEG_YCbCr, 1},
      {"RGB of four samples, 12 bits", TSource::Rgb, 12, 4, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1,
       8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"48-bit buffer", TSource::Rgb48, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1, 16, 3,
       ioTIFF_RGB, ioTIFF_UNCOMPRESSED, ioJPEG_YCbCr, 1},
      {"CMYK buffer", TSource::Cmyk, 8, 3, ioTIFF_RGB, ioTIFF_LZW, ioJPEG_YCbCr, 1, 8, 4, ioTIFF_CMYK,
       ioTIFF_LZW, ioJPEG_YCbCr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap src = MakeSource(c.source);
    TImageIO io;
    io.SetAttachedBitmap(&src);
    TIOParams& p = io.Params();
    p.BitsPerSample = c.bps;
    p.SamplesPerPixel = c.spp;
    p.TIFF_PhotometInterpret = c.photometric;
    p.TIFF_Compression = c.compression;
    p.TIFF_JPEGColorSpace = c.jpegSpace;
    p.TIFF_FillOrder = c.fillOrder;
    TMemoryStream out;
    io.SaveToStream(out, ioTIFF);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    // p refers to io.Params(), so these read the values the writer changed while saving.
    EXPECT_EQ(p.BitsPerSample, c.wantBps);
    EXPECT_EQ(p.SamplesPerPixel, c.wantSpp);
    EXPECT_EQ(p.TIFF_PhotometInterpret, c.wantPhotometric);
    EXPECT_EQ(p.TIFF_Compression, c.wantCompression);
    EXPECT_EQ(p.TIFF_JPEGColorSpace, c.wantJpegSpace);
    EXPECT_EQ(p.TIFF_FillOrder, c.wantFillOrder);
    // The file says what the record says.
    EXPECT_EQ(TagValues(out.Bytes(), 277), std::vector<uint32_t>{static_cast<uint32_t>(c.wantSpp)});
  }
}

// Sets Exif and GPS fields in the record; the saved file must carry them in directories of their
// own.
TEST(TiffWriter, ExifAndGpsDirectoriesWhenTheRecordHoldsThem) {
  TIKBitmap src = MakeSource(TSource::Rgb);
  TImageIO io;
  io.SetAttachedBitmap(&src);
  TIOParams& p = io.Params();
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Morrowfen";
  p.EXIF_ExposureTime = 0.004;
  p.EXIF_FNumber = 5.6;
  p.EXIF_ISOSpeedRatings = 400;
  p.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
  p.EXIF_HasGPSData = true;
  p.EXIF_GPSLatitudeRef = "N";
  p.EXIF_GPSLatitude = 48.5;
  test::TTempDir dir;
  const std::string path = dir.File("exif.tif");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  // The save has already been checked above, so a machine without Pillow still tests writing.
  if (!ToolRuns("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "no Pillow";
  // Pillow follows the directories and reads their values.
  const std::string script =
      "from PIL import Image\n"
      "e = Image.open('" +
      path +
      "').getexif()\n"
      "x = e.get_ifd(0x8769); g = e.get_ifd(0x8825)\n"
      "assert e[271] == 'Morrowfen', e\n"
      "assert abs(float(x[0x829a]) - 0.004) < 1e-6 and abs(float(x[0x829d]) - 5.6) < 1e-6, x\n"
      "assert x[0x8827] == 400 and x[0x9003] == '2024:05:06 07:08:09', x\n"
      "assert g[1] == 'N' and abs(float(g[2][0]) - 48) < 1e-6 and abs(float(g[2][1]) - 30) < 1e-6, g\n";
  // The script is written to a file and run from there, so its quotes need no shell escaping.
  test::WriteFileBytes(dir.File("check.py"), std::vector<uint8_t>(script.begin(), script.end()));
  EXPECT_TRUE(ToolRuns("/usr/bin/python3 " + dir.File("check.py")));
  // tiffinfo must also read the file without a warning with the extra directories linked in.
  if (ToolRuns("command -v tiffinfo")) {
    EXPECT_TRUE(ToolRuns("test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
  }
}

// ---- strips -------------------------------------------------------------------------------

TEST(TiffWriter, StripsFollowTheBuffersRowLength) {
  // rowsPerStrip and strips are what tags 278 and 273/279 must hold for a picture of w by h.
  struct Case {
    const char* name;
    int w, h;
    bool bits;
    TIOTIFFCompression compression;
    uint32_t rowsPerStrip, strips;
  };
  const Case cases[] = {
      // 10000 bits pad to 1252 bytes a row: 1,252,000 bytes make 2 strips of 500 rows.
      {"one bit", 10000, 1000, true, ioTIFF_G4FAX, 500, 2},
      // 3000 bytes a row, 1001 rows: 5 strips of 200 rows and one of the last row.
      {"rgb lzw", 1000, 1001, false, ioTIFF_LZW, 200, 6},
      {"rgb packbits", 1000, 1000, false, ioTIFF_PACKBITS, 200, 5},
      {"deflate in one strip", 1000, 1000, false, ioTIFF_ZIP, 1000, 1},
      {"jpeg in one strip", 1000, 1000, false, ioTIFF_JPEG, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // (x ^ y) & 64 is nonzero in alternating 64-pixel blocks and converts to bool.
    TIKBitmap b = c.bits ? test::MakeBits(c.w, c.h, [](int x, int y) { return (x ^ y) & 64; })
                         : test::MakeRGB(c.w, c.h, RunsAndNoise);
    TImageIO io;
    io.SetAttachedBitmap(&b);
    // The chained assignment sets both fields to 1, so the 1-bit bitmap is written bilevel.
    if (c.bits) io.Params().BitsPerSample = io.Params().SamplesPerPixel = 1;
    io.Params().TIFF_Compression = c.compression;
    TMemoryStream out;
    io.SaveToStream(out, ioTIFF);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    // 278 RowsPerStrip holds one value; 273 StripOffsets and 279 StripByteCounts need one entry
    // per strip.
    EXPECT_EQ(TagValues(out.Bytes(), 278), std::vector<uint32_t>{c.rowsPerStrip});
    EXPECT_EQ(TagValues(out.Bytes(), 273).size(), c.strips);
    EXPECT_EQ(TagValues(out.Bytes(), 279).size(), c.strips);
  }
}

TEST(TiffWriter, TextsMetadataAndProfileTags) {
  TIKBitmap src = MakeSource(TSource::Rgb);
  TImageIO io;
  io.SetAttachedBitmap(&src);
  TIOParams& p = io.Params();
  p.TIFF_DocumentName = "Harbour";
  p.TIFF_PageName = "Front";
  p.TIFF_ImageDescription = "Boats at dusk";
  p.TIFF_XPos = 2;
  p.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  p.IPTC_Info.Items.push_back({2, 5, "Boats"});
  // A 200-byte profile of 0x41 bytes; the script expects b'A' * 200 back.
  p.InputICCProfile.Raw.assign(200, 0x41);
  test::TTempDir dir;
  const std::string path = dir.File("meta.tif");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  // This check runs before the Pillow skip, so it applies even without Python.
  if (ToolRuns("command -v tiffinfo")) {
    EXPECT_TRUE(ToolRuns("test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
  }
  if (!ToolRuns("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "no Pillow";
  // Tags 269 DocumentName, 285 PageName, 270 ImageDescription, 286 XPosition and 700 XMP must read
  // back; the IPTC item is record 2, dataset 5.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" +
      path +
      "'); t = im.tag_v2\n"
      "assert t[269] == 'Harbour' and t[285] == 'Front' and t[270] == 'Boats at dusk', dict(t)\n"
      "assert float(t[286]) == 2.0, t[286]\n"
      "assert t[700] == b\"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>\", t[700]\n"
      "assert im.info['icc_profile'] == b'A' * 200\n"
      "from PIL import IptcImagePlugin\n"
      "assert IptcImagePlugin.getiptcinfo(im)[(2, 5)] == b'Boats', IptcImagePlugin.getiptcinfo(im)\n";
  test::WriteFileBytes(dir.File("check.py"), std::vector<uint8_t>(script.begin(), script.end()));
  EXPECT_TRUE(ToolRuns("/usr/bin/python3 " + dir.File("check.py")));
}

// ---- CCITT --------------------------------------------------------------------------------

// Rows that need every kind of code: whole white and black rows, runs longer than the
// longest make-up code (2560), single pixels, and rows that differ little or much from the
// row above.
bool WideFax(int x, int y) {
  // True is white, as the checks below read it. The row kind cycles with y % 8, so the 19 rows
  // hold each kind two or three times.
  switch (y % 8) {
  case 0:
    return true;
  case 1:
    return false;
  case 2:
    // A white run of 2600, a black run of 3200 (2600..5799), then white to the edge; both long
    // runs go past 2560.
    return x < 2600 || x >= 5800;
  case 3:
    // Single-pixel runs across the whole row, the most codes a row can need.
    return x % 2 == 0;
  case 4:
    return x % 2 == 1 || x == 17;
  case 5:
    // A scattered row that matches neither neighbour well.
    return ((x * 7919 + y * 104729) >> 5) % 3 != 0;
  case 6:
    // Bands of 61 and then 63 pixels, so rows 6 and 7 come close but drift apart along the row.
    return (x / 61) % 2 == 0;
  default:
    return (x / 63) % 2 == 0 && x != 5000;
  }
}

TEST(TiffWriterCcitt, WideRowsReadBackInLibtiffAndOurReader) {
  if (!ToolRuns("command -v tiff2rgba && command -v tiffcp")) GTEST_SKIP() << "libtiff tools missing";
  // 6007 is not a multiple of 8, and 19 rows stop part of the way through the 8-row cycle.
  const int w = 6007, h = 19;
  TIKBitmap bits = test::MakeBits(w, h, WideFax);
  // Each of the four CCITT codings in both fill orders, eight saves in all.
  for (TIOTIFFCompression c : {ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX})
    for (int fillOrder : {1, 2}) {
      SCOPED_TRACE(std::to_string(c) + " fill order " + std::to_string(fillOrder));
      test::TTempDir dir;
      const std::string path = dir.File("fax.tif"), rgba = dir.File("rgba.tif");
      TImageIO io;
      io.SetAttachedBitmap(&bits);
      io.Params().BitsPerSample = io.Params().SamplesPerPixel = 1;
      io.Params().TIFF_Compression = c;
      io.Params().TIFF_FillOrder = fillOrder;
      io.SaveToFile(path);
      ASSERT_FALSE(io.Aborting()) << io.LastError();
      // 266 is FillOrder; it must hold what was asked.
      EXPECT_EQ(TagValues(test::ReadFileBytes(path), 266),
                std::vector<uint32_t>{static_cast<uint32_t>(fillOrder)});
      EXPECT_TRUE(ToolRuns("test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
      // libtiff decodes the fax data; tiff2rgba would carry the fill order over to its output.
      const std::string plain = dir.File("plain.tif");
      // tiffcp rewrites the data uncompressed and MSB-first before tiff2rgba runs; both steps must
      // succeed.
      ASSERT_TRUE(ToolRuns("tiffcp -c none -f msb2lsb " + path + " " + plain + " && tiff2rgba -c none " +
                           plain + " " + rgba));
      const test::TPillowImage pil = test::DecodeWithPillow(rgba);
      if (pil.available) {
        ASSERT_TRUE(pil.opened) << pil.error;
        ASSERT_EQ(pil.width, w);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(pil.Rgb(x, y), Grey(WideFax(x, y) ? 255 : 0)) << x << "," << y;
      }
      // Our own reader must give back the source exactly; DiffPixels returns an empty string when
      // nothing differs.
      TIKBitmap back;
      TImageIO reader;
      reader.SetAttachedBitmap(&back);
      reader.LoadFromFile(path);
      ASSERT_FALSE(reader.Aborting()) << reader.LastError();
      EXPECT_EQ(test::DiffPixels(back, bits), "");
    }
}

// ---- pages added to existing files --------------------------------------------------------

// The pixels of page `page` as libtiff decodes them (tiffsplit, then tiff2rgba).
test::TPillowImage LibtiffPage(test::TTempDir& dir, const std::string& path, int page) {
  // tiffsplit names its output prefix + "aaa.tif", "aab.tif" and so on, so page p is the letter
  // 'a' + p; e.g. page 3 is page_aad.tif.
  const std::string prefix = dir.File("page_");
  if (!ToolRuns("tiffsplit " + path + " " + prefix)) return {};
  const std::string name = prefix + "aa" + static_cast<char>('a' + page) + ".tif",
                    rgba = dir.File("page.tif");
  // A tool failure returns a default image, whose opened check then fails in ExpectPixels.
  if (!ToolRuns("tiff2rgba -c none " + name + " " + rgba)) return {};
  return test::DecodeWithPillow(rgba);
}

TEST(TiffAppend, PagesGoAfterThoseOfTheFileInItsByteOrder) {
  if (!ToolRuns("command -v tiffsplit && command -v tiff2rgba && command -v tiffinfo"))
    GTEST_SKIP() << "libtiff tools missing";
  struct Case {
    const char* fixture;
    int pagesBefore;
  };
  // Two fixtures: one of three pages, and one of a single page, in the byte order the test name
  // refers to.
  for (const Case c : {Case{"three_pages.tif", 3}, Case{"rgb_bigendian.tif", 1}}) {
    SCOPED_TRACE(c.fixture);
    test::TTempDir dir;
    const std::string path = dir.File("book.tif");
    const std::vector<uint8_t> original =
        test::ReadFileBytes(test::DataPath(std::string("tiff/") + c.fixture));
    test::WriteFileBytes(path, original);
    // A bilevel group 4 page, then an RGB LZW page.
    TIKBitmap bits = MakeSource(TSource::Bits), rgb = MakeSource(TSource::Rgb);
    TImageIO io;
    io.SetAttachedBitmap(&bits);
    io.Params().BitsPerSample = io.Params().SamplesPerPixel = 1;
    io.Params().TIFF_Compression = ioTIFF_G4FAX;
    // The appended page goes after the file's pages, and TIFF_ImageCount reports the count
    // afterwards: 4 for the three-page fixture.
    io.AppendToFileTIFF(path);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(io.Params().TIFF_ImageCount, c.pagesBefore + 1);
    TImageIO io2;
    io2.SetAttachedBitmap(&rgb);
    io2.Params().TIFF_Compression = ioTIFF_LZW;
    // These reach the second new page's directory; the reader checks them at the end.
    io2.Params().TIFF_PageNumber = c.pagesBefore + 1;
    io2.Params().TIFF_PageCount = c.pagesBefore + 2;
    io2.AppendToFileTIFF(path);
    ASSERT_FALSE(io2.Aborting()) << io2.LastError();
    EXPECT_EQ(io2.Params().TIFF_ImageCount, c.pagesBefore + 2);

    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    // The old pages keep their bytes; only the last directory's link changed.
    ASSERT_GT(bytes.size(), original.size());
    int changed = 0;
    for (size_t i = 0; i < original.size(); ++i) changed += bytes[i] != original[i];
    // Four bytes is one 32-bit next-directory offset: the link in the old last directory.
    EXPECT_LE(changed, 4);
    EXPECT_TRUE(ToolRuns("test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
    // Built only for ExpectPixels, which reads source, tagBits and tolerance from them.
    const WriteCase bitsCase{"bits", TSource::Bits, 1, 1, ioTIFF_RGB, ioTIFF_G4FAX, 4, 0, 1, 1};
    const WriteCase rgbCase{"rgb", TSource::Rgb, 8, 3, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 8, 3};
    // Pages count from 0, so the first new page has index pagesBefore.
    ExpectPixels(LibtiffPage(dir, path, c.pagesBefore), bitsCase, "libtiff, first new page");
    ExpectPixels(LibtiffPage(dir, path, c.pagesBefore + 1), rgbCase, "libtiff, second new page");

    // Our reader counts the pages and finds the new ones.
    TIKBitmap back;
    TImageIO reader;
    reader.SetAttachedBitmap(&back);
    // Index pagesBefore + 1 is the second appended page, the RGB one.
    reader.Params().SetImageIndex(c.pagesBefore + 1);
    reader.LoadFromFile(path);
    ASSERT_FALSE(reader.Aborting()) << reader.LastError();
    EXPECT_EQ(reader.Params().ImageCount, c.pagesBefore + 2);
    EXPECT_EQ(reader.Params().TIFF_PageNumber, c.pagesBefore + 1);
    EXPECT_EQ(reader.Params().TIFF_PageCount, c.pagesBefore + 2);
    EXPECT_EQ(test::DiffPixels(back, rgb), "");
  }
}

// Each damaged file must either make the append fail with every byte left alone, or gain a page
// with at most the 4-byte link changed.
TEST(TiffAppend, HostileFilesFailCleanlyOrGainAPage) {
  test::TTempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const char* name : {"strip_offset_past_end.tif", "strip_offsets_array_past_end.tif",
                           "width_beyond_the_cap.tif", "unknown_compression.tif", "deflate_cut.tif"})
    files.emplace_back(name, test::ReadFileBytes(test::DataPath(std::string("tiff/bad/") + name)));
  // A directory whose next offset points back at itself, and one that lies past the end.
  std::vector<uint8_t> loop = test::ReadFileBytes(test::DataPath("tiff/rgb_strips.tif"));
  // The header's first-directory offset sits at byte 4 and is read little-endian.
  const uint32_t first = io::LoadLE32(loop.data() + 4);
  // The directory is a 2-byte entry count, 12 bytes per entry, then the next offset; e.g. at
  // offset 8 with 10 entries the link sits at 8 + 2 + 120 = 130.
  const uint32_t linkAt = first + 2 + 12 * io::LoadLE16(loop.data() + first);
  // The link now points back at its own directory, so following the chain never reaches 0.
  io::StoreLE32(loop.data() + linkAt, first);
  files.emplace_back("loop", loop);
  std::vector<uint8_t> past = loop;
  // The copy also keeps the loop, and its first offset points 100 bytes past the end of the file.
  io::StoreLE32(past.data() + 4, static_cast<uint32_t>(past.size() + 100));
  files.emplace_back("directory past the end", past);
  for (const auto& [name, original] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(original.empty());
    const std::string path = dir.File("hostile.tif");
    test::WriteFileBytes(path, original);
    TIKBitmap rgb = MakeSource(TSource::Rgb);
    TImageIO io;
    io.SetAttachedBitmap(&rgb);
    io.AppendToFileTIFF(path);
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    if (io.Aborting()) {
      EXPECT_EQ(bytes, original);
      continue;
    }
    ASSERT_GT(bytes.size(), original.size());
    int changed = 0;
    for (size_t i = 0; i < original.size(); ++i) changed += bytes[i] != original[i];
    EXPECT_LE(changed, 4);
  }
}

TEST(TiffAppend, AFileThatIsNotTiffStaysAsItWas) {
  test::TTempDir dir;
  const std::string path = dir.File("not.tif");
  const std::vector<uint8_t> png = test::ReadFileBytes(test::DataPath("png/bkgd.png"));
  // If the PNG fixture can't be read, 100 bytes of 7 stand in as the file that is not TIFF.
  const std::vector<uint8_t> junk = png.empty() ? std::vector<uint8_t>(100, 7) : png;
  test::WriteFileBytes(path, junk);
  TIKBitmap rgb = MakeSource(TSource::Rgb);
  TImageIO io;
  io.SetAttachedBitmap(&rgb);
  io.AppendToFileTIFF(path);
  // The append must fail and leave every byte of the file as it was.
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(test::ReadFileBytes(path), junk);
}

TEST(TiffAppend, NoFileYetGivesAOnePageFile) {
  test::TTempDir dir;
  const std::string path = dir.File("new.tif");
  TIKBitmap rgb = MakeSource(TSource::Rgb);
  TImageIO io;
  io.SetAttachedBitmap(&rgb);
  // Appending to a path with no file creates a new file with one page, which our reader then reads
  // back exactly.
  io.AppendToFileTIFF(path);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.Params().TIFF_ImageCount, 1);
  TIKBitmap back;
  TImageIO reader;
  reader.SetAttachedBitmap(&back);
  reader.LoadFromFile(path);
  EXPECT_EQ(test::DiffPixels(back, rgb), "");
}

} // namespace
} // namespace ink
