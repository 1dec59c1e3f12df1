// Targa reader and writer: fixtures written by Pillow, ImageMagick and netpbm (and the
// variants no installed tool writes, assembled from the same pictures), the byte layout of a
// default save with its extension area and footer, and saves read back by Pillow.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/common/Endian.h"
#include "io/tga/Tga.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;

// Picks one of the 16 fixture palette colours by diagonal, so colours repeat every 16 steps of x +
// y; for example (3, 14) gives entry 17 % 16 = 1.
TRGB Pal16(int x, int y) { return FixturePalette((x + y) % 16); }
TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }
// The grey level is the red channel of the RGB pattern at the same spot, so grey fixtures are
// compared against the same picture as the colour ones.
TRGB PatternGrey(int x, int y) { return Grey(PatternRGB(x, y).r); }
// 15- and 16-bit colours keep the top five bits of each channel, scaled by 8.
TRGB Five(TRGB c) {
  // Masking with 0xF8 drops the three low bits of each channel; for example 0xFF becomes 0xF8
  // (248) and 0x07 becomes 0.
  return TRGB{static_cast<uint8_t>(c.b & 0xF8), static_cast<uint8_t>(c.g & 0xF8), static_cast<uint8_t>(c.r & 0xF8)};
}
// ImageMagick 6.9.11 stores the rows top first while its header says bottom first (and reads
// files the same way round); Pillow and netpbm read its files upside down, as this codec does.
TRGB PatternUpsideDown(int x, int y) { return PatternRGB(x, test::kPatternH - 1 - y); }
// Mirrors the rows of the 16-colour pattern, with row y reading row kPatternH - 1 - y, for the
// same reason as PatternUpsideDown.
TRGB Pal16UpsideDown(int x, int y) { return Pal16(x, test::kPatternH - 1 - y); }
// netpbm rounds each channel to 5 bits (v x 31 / 255, to nearest); this codec scales by 8.
TRGB NetpbmFive(TRGB c) {
  // Rounds to the nearest of 32 levels, then multiplies by 8 as the reader expands them; for
  // example v = 200 gives (6200 + 127) / 255 = 24 with integer division, so 192, and v = 255 gives
  // 31, so 248.
  auto five = [](int v) { return static_cast<uint8_t>((v * 31 + 127) / 255 * 8); };
  return TRGB{five(c.b), five(c.g), five(c.r)};
}
// Stretches of 9 pixels in reading order, one odd pixel at index 20.
TRGB Stretches(int x, int y) {
  // Counting pixels across rows lets each stretch carry on from the end of one row into the next,
  // whatever the width is; i = 8 is still the first colour and i = 9 starts the second.
  const int i = y * test::kPatternW + x;
  // Index 20 would otherwise lie inside the third stretch (20 / 9 = 2), so this single pixel
  // breaks a run of equal pixels.
  if (i == 20) return TRGB{1, 2, 3};
  return (i / 9) % 2 == 0 ? TRGB{30, 60, 90} : TRGB{200, 150, 100};
}

// The expected result of loading one fixture: its pixel format, the BitsPerSample and
// SamplesPerPixel the reader must report, and the colour and optional alpha at each pixel.
struct TgaCase {
  const char* file;
  TIKPixelFormat format;
  int bits, samples;
  std::function<TRGB(int, int)> colour;
  std::function<int(int, int)> alpha; // empty: no alpha channel
};

// Every case expects ik24RGB except the 1-bit one, including palette and grey files; the 16-bit
// files report 5 bits per sample, and the file whose alpha bytes are all zero expects no alpha
// channel at all.
std::vector<TgaCase> Cases() {
  // Alpha rises by 20 per column and wraps at 256; for example x = 13 gives 260 % 256 = 4.
  const auto rgbaAlpha = [](int x, int) { return (x * 20) % 256; };
  return {
      {"rgb24_bottomleft_pillow.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"rgb24_topleft_pillow.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"rgb24_rle_pillow.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"rgb24_magick.tga", ik24RGB, 8, 3, PatternUpsideDown, {}},
      {"rgb24_rle_magick.tga", ik24RGB, 8, 3, PatternUpsideDown, {}},
      {"rgb24_rle_netpbm.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"mirrored_bottomleft.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"extension_area.tga", ik24RGB, 8, 3, PatternRGB, {}},
      {"runs_across_rows.tga", ik24RGB, 8, 3, Stretches, {}},
      {"rgba32_pillow.tga", ik24RGB, 8, 4, PatternRGB, rgbaAlpha},
      {"rgba32_rle_netpbm.tga", ik24RGB, 8, 4, PatternRGB, rgbaAlpha},
      {"rgba32_alpha_all_zero_pillow.tga", ik24RGB, 8, 4, PatternRGB, {}},
      {"grey8_pillow.tga", ik24RGB, 8, 1, PatternGrey, {}},
      {"grey8_rle_netpbm.tga", ik24RGB, 8, 1, PatternGrey, {}},
      {"greyalpha16_pillow.tga", ik24RGB, 8, 2, PatternGrey, [](int x, int) { return (255 - 9 * x) % 256; }},
      {"mono1_pillow.tga", ik1g, 1, 1, [](int x, int y) { return Grey((x + y) % 3 == 0 ? 255 : 0); }, {}},
      {"pal8_pillow.tga", ik24RGB, 8, 1, Pal16, {}},
      {"pal8_magick.tga", ik24RGB, 8, 1, Pal16UpsideDown, {}},
      {"pal8_cmap24_netpbm.tga", ik24RGB, 8, 1, Pal16, {}},
      {"pal8_cmap16_rle_netpbm.tga", ik24RGB, 8, 1, [](int x, int y) { return NetpbmFive(Pal16(x, y)); }, {}},
      {"cmap15.tga", ik24RGB, 8, 1, [](int x, int y) { return Five(Pal16(x, y)); }, {}},
      {"cmap32_alpha_first4_rle.tga", ik24RGB, 8, 1, Pal16, [](int x, int y) { return 16 * ((x + y) % 16) + 15; }},
      {"rgb16_attribute_bit.tga", ik24RGB, 5, 3, [](int x, int y) { return Five(PatternRGB(x, y)); }, {}},
      {"rgb16_rle_attribute_bit.tga", ik24RGB, 5, 3, [](int x, int y) { return Five(PatternRGB(x, y)); }, {}},
  };
}

class TgaFixtureTest : public ::testing::TestWithParam<TgaCase> {};

// Loads one fixture, checks its size and reported parameters, then compares every pixel, and the
// alpha where the case has one, stopping at the first mismatch.
TEST_P(TgaFixtureTest, LoadsAsItsMakerMeant) {
  const TgaCase& c = GetParam();
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("tga/") + c.file)), ioTGA);
  ASSERT_FALSE(r.aborting) << r.error;
  const TIOParams& p = io.Params();
  ASSERT_EQ(b.Width(), test::kPatternW);
  ASSERT_EQ(b.Height(), test::kPatternH);
  EXPECT_EQ(p.Width, test::kPatternW);
  ASSERT_EQ(b.PixelFormat(), c.format);
  EXPECT_EQ(p.BitsPerSample, c.bits);
  EXPECT_EQ(p.SamplesPerPixel, c.samples);
  // The test expects each fixture here to report 300 dpi.
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.ImageCount, 1);
  // A std::function converts to true only when it holds a callable, so a case with an empty alpha
  // requires the loaded bitmap to have no alpha channel.
  ASSERT_EQ(b.HasAlphaChannel(), static_cast<bool>(c.alpha));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // A 1-bit bitmap is compared through its bit, with a set bit read as white and a clear bit
      // as black, because Pixel24 is used only for the other formats.
      const TRGB got = c.format == ik1g ? Grey(test::PixelBit(b, x, y) ? 255 : 0) : test::Pixel24(b, x, y);
      ASSERT_EQ(got, c.colour(x, y)) << x << "," << y;
      if (c.alpha) {
        ASSERT_EQ(test::Pixel8(*b.AlphaChannelIfAny(), x, y), c.alpha(x, y)) << x << "," << y;
      }
    }
}

// Test names are the file name up to its first dot; for example "rgb24_rle_pillow.tga" becomes
// "rgb24_rle_pillow", since gtest parameter names cannot contain a dot.
INSTANTIATE_TEST_SUITE_P(Fixtures, TgaFixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
  std::string n = param.param.file;
  return n.substr(0, n.find('.'));
});

// Checks that the ID field and every field of the extension area read from this fixture reach the
// parameters.
TEST(TgaReader, ExtensionAreaAndIdFieldFillTheParameters) {
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(DataPath("tga/extension_area.tga")), ioTGA).aborting);
  const TIOParams& p = io.Params();
  EXPECT_EQ(p.TGA_Descriptor, "pattern id");
  EXPECT_EQ(p.TGA_Author, "Ada Lovelace");
  EXPECT_EQ(p.TGA_ImageName, "the pattern");
  EXPECT_EQ(p.TGA_Date, (TIODateTime{2021, 3, 4, 5, 6, 7}));
  EXPECT_EQ(p.TGA_Background, (TRGB{0x33, 0x22, 0x11})); // bytes 0, red, green, blue
  EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 1.8);
  EXPECT_FALSE(p.TGA_Compressed);

  // A file without a footer keeps the defaults; netpbm's ID field is the name it was given.
  TImageIO plain;
  // Reuses the bitmap from the first load, but a fresh TImageIO, so the parameters checked below
  // come only from this file.
  ASSERT_FALSE(test::LoadBytes(plain, b, ReadFileBytes(DataPath("tga/rgb24_rle_netpbm.tga")), ioTGA).aborting);
  EXPECT_EQ(plain.Params().TGA_Descriptor, "pattern");
  EXPECT_EQ(plain.Params().TGA_Author, "");
  // A file without an extension area is expected to report 2.2 for gamma; this is the value a
  // default save writes (22000 / 10000) in the layout test below.
  EXPECT_DOUBLE_EQ(plain.Params().TGA_Gamma, 2.2);
  EXPECT_TRUE(plain.Params().TGA_Compressed);
  // Without a stored date, the date is expected to be the current one; only the year is compared.
  EXPECT_EQ(plain.Params().TGA_Date.Year, TIODateTime::Now().Year);
}

// A 3 x 2 true-colour file from parts.
std::vector<uint8_t> Tga24(uint8_t type, uint8_t descriptor, std::vector<uint8_t> pixels) {
  // The 18-byte header is all zero except the image type (byte 2), width 3 and height 2 (the low
  // bytes of the little-endian fields at 12 and 14), 24 bits per pixel and the descriptor; a
  // descriptor of 0x20 puts the first row at the top.
  std::vector<uint8_t> f(18, 0);
  f[2] = type, f[12] = 3, f[14] = 2, f[16] = 24, f[17] = descriptor;
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// A run packet whose count fills all 7 bits covers 127 + 1 = 128 pixels while the 3 x 2 image
// holds only 6. The reader must stop at the image's end without failing, so the last pixel (2, 1)
// still gets the run's colour.
TEST(TgaReader, PacketsRunningPastTheImageAreCutOff) {
  // One run of 128 pixels for an image of 6.
  const auto f = Tga24(10, 0x20, {0xFF, 1, 2, 3});
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioTGA).aborting) << io.LastError();
  EXPECT_EQ(test::Pixel24(b, 2, 1), (TRGB{1, 2, 3}));
}

// 0x82 is a run of 3 that fills the top row, and 0x02 is a literal packet of 3 that carries only
// one pixel. The load must fail with an error naming truncation, yet keep the full-height bitmap
// with the rows decoded so far and zeros after them.
TEST(TgaReader, DataEndingEarlyFailsAndKeepsTheRowsRead) {
  // Top row complete, then a literal packet of 3 with one pixel.
  const auto f = Tga24(10, 0x20, {0x82, 1, 2, 3, 0x02, 9, 9, 9});
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, f, ioTGA);
  EXPECT_TRUE(r.aborting);
  EXPECT_NE(r.error.find("truncated"), std::string::npos) << r.error;
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(test::Pixel24(b, 2, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(test::Pixel24(b, 0, 1), (TRGB{9, 9, 9}));
  EXPECT_EQ(test::Pixel24(b, 1, 1), (TRGB{0, 0, 0}));
}

TEST(TgaReader, IndicesPastTheColourMapAreBlack) {
  // Colour-mapped 2 x 1: a map of two entries starting at index 1; pixels 0 and 2.
  std::vector<uint8_t> f(18, 0);
  // Colour map present (byte 1), uncompressed colour-mapped type (byte 2), first map index 1 (byte
  // 3), two entries (byte 5) of 24 bits (byte 7), then a 2 x 1 image of 8-bit indices.
  f[1] = 1, f[2] = 1, f[3] = 1, f[5] = 2, f[7] = 24, f[12] = 2, f[14] = 1, f[16] = 8, f[17] = 0x20;
  // Six bytes of map entries for indices 1 and 2, then the pixel indices 0 and 2. Index 0 lies
  // before the map's first index, so it must read black, while index 2 takes the second entry.
  f.insert(f.end(), {10, 20, 30, 40, 50, 60, 0, 2});
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioTGA).aborting) << io.LastError();
  EXPECT_EQ(test::Pixel24(b, 0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(test::Pixel24(b, 1, 0), (TRGB{40, 50, 60}));
  EXPECT_EQ(io.Params().ColorMapCount, 2);
}

// The packets of one row; fails the test when a packet crosses the row's end.
size_t SkipRowPackets(const std::vector<uint8_t>& f, size_t pos, int width, size_t pixelBytes) {
  int done = 0;
  while (done < width) {
    const uint8_t head = f.at(pos++);
    const int n = (head & 0x7F) + 1;
    // EXPECT rather than ASSERT, so the walk carries on and reports every crossing packet.
    EXPECT_LE(done + n, width) << "a packet crosses the row's end";
    pos += (head & 0x80) ? pixelBytes : pixelBytes * static_cast<size_t>(n);
    done += n;
  }
  return pos;
}

TEST(TgaWriter, DefaultSaveHasTheDocumentedLayout) {
  const int w = 40, h = 6;
  TIKBitmap picture = test::MakeRGB(w, h, [](int x, int y) { return x < 25 ? TRGB{1, 2, 3} : PatternRGB(x, y); });
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TMemoryStream out;
  io.SaveToStream(out, ioTGA);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const std::vector<uint8_t>& f = out.Bytes();
  // At least the 18-byte header, a 495-byte extension area and the 26-byte footer.
  ASSERT_GT(f.size(), 18u + 495 + 26);
  EXPECT_EQ(f[0], 1);  // ID length
  EXPECT_EQ(f[1], 0);  // no colour map
  EXPECT_EQ(f[2], 10); // run-length true colour
  EXPECT_EQ(io::LoadLE16(f.data() + 12), w);
  EXPECT_EQ(io::LoadLE16(f.data() + 14), h);
  EXPECT_EQ(f[16], 24);
  EXPECT_EQ(f[17], 0x20);
  EXPECT_EQ(f[18], 0); // the ID field: one zero byte
  size_t pos = 19;
  // Walking every row from just after the one-byte ID field leaves pos at the first byte after the
  // pixel data.
  for (int y = 0; y < h; ++y) pos = SkipRowPackets(f, pos, w, 3);
  // The first row starts with a run of 25 equal pixels.
  EXPECT_EQ(f[19], 0x80 | 24);

  // The footer holds the extension area's offset, a zero developer area offset and the 18-byte
  // signature with its dot and closing NUL.
  const uint8_t* footer = f.data() + f.size() - 26;
  // The extension area must start right where the pixel data ends.
  EXPECT_EQ(io::LoadLE32(footer), pos);
  EXPECT_EQ(io::LoadLE32(footer + 4), 0u);
  EXPECT_EQ(std::memcmp(footer + 8, "TRUEVISION-XFILE.\0", 18), 0);
  const uint8_t* ext = f.data() + pos;
  // The file must end with the extension area followed directly by the footer, with nothing
  // between them.
  EXPECT_EQ(pos + 495 + 26, f.size());
  EXPECT_EQ(io::LoadLE16(ext), 495);
  // Ratios are stored as a numerator and denominator: 10000 / 10000 is an aspect ratio of 1, and
  // 22000 / 10000 is a gamma of 2.2.
  EXPECT_EQ(io::LoadLE16(ext + 474), 10000); // aspect ratio
  EXPECT_EQ(io::LoadLE16(ext + 476), 10000);
  EXPECT_EQ(io::LoadLE16(ext + 478), 22000); // gamma
  EXPECT_EQ(io::LoadLE16(ext + 480), 10000);
  const TIODateTime& date = io.Params().TGA_Date;
  // The written month and year must match the date left in the parameters after the save.
  EXPECT_EQ(io::LoadLE16(ext + 367), date.Month);
  EXPECT_EQ(io::LoadLE16(ext + 371), date.Year);
}

// Sets every extension area parameter, saves, then reads the file back and expects each value
// unchanged, including fractional ratios.
TEST(TgaWriter, ParametersTravelThroughTheExtensionArea) {
  TIKBitmap picture = test::MakeRGB(5, 3, PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TIOParams& p = io.Params();
  p.TGA_Descriptor = "written here";
  p.TGA_Author = "Inkvale";
  p.TGA_ImageName = "round trip";
  p.TGA_Date = TIODateTime{1999, 12, 31, 23, 59, 58};
  p.TGA_Background = TRGB{7, 8, 9};
  p.TGA_AspectRatio = 0.75;
  p.TGA_Gamma = 1.0;
  p.TGA_XPos = 12;
  TMemoryStream out;
  io.SaveToStream(out, ioTGA);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TImageIO reader;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(reader, back, out.Bytes(), ioTGA).aborting);
  const TIOParams& q = reader.Params();
  EXPECT_EQ(q.TGA_Descriptor, "written here");
  EXPECT_EQ(q.TGA_Author, "Inkvale");
  EXPECT_EQ(q.TGA_ImageName, "round trip");
  EXPECT_EQ(q.TGA_Date, p.TGA_Date);
  EXPECT_EQ(q.TGA_Background, p.TGA_Background);
  EXPECT_DOUBLE_EQ(q.TGA_AspectRatio, 0.75);
  EXPECT_DOUBLE_EQ(q.TGA_Gamma, 1.0);
  EXPECT_EQ(q.TGA_XPos, 12);
}

// One save setting and the header it must produce: the image type byte and the pixel depth byte.
struct SaveCase {
  const char* name;
  int bits, samples;
  bool compressed, grey, alpha;
  int imageType, pixelBits;
};

class TgaSaveTest : public ::testing::TestWithParam<SaveCase> {};

// Stepping y by 3 still uses all 16 palette colours, so the image fits an 8-bit or 4-bit palette.
TRGB Sixteen(int x, int y) { return Pal16(x, y * 3); }
// Only two colours, so the image can be saved at 1 bit; (x * y) % 3 == 0, which includes (0, 0),
// selects the light one.
TRGB TwoColours(int x, int y) { return (x * y) % 3 ? TRGB{10, 200, 30} : TRGB{250, 240, 230}; }

TEST_P(TgaSaveTest, ReadsBackHereAndInPillow) {
  const SaveCase& c = GetParam();
  // The first test that applies picks the picture: 1 bit, then grey, then one sample per pixel,
  // then full colour.
  const auto colour = c.bits == 1 ? TwoColours : c.grey ? PatternGrey : c.samples == 1 ? Sixteen : PatternRGB;
  const auto alphaOf = [](int x, int y) { return static_cast<uint8_t>((x * 17 + y * 40) % 256); };
  TIKBitmap picture = test::MakeRGB(test::kPatternW, test::kPatternH, colour);
  if (c.alpha)
    for (int y = 0; y < test::kPatternH; ++y)
      for (int x = 0; x < test::kPatternW; ++x) picture.AlphaChannel()->Scanline(y)[x] = alphaOf(x, y);
  test::TTempDir dir;
  const std::string file = dir.File(std::string(c.name) + ".tga");
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  io.Params().BitsPerSample = c.bits;
  io.Params().SamplesPerPixel = c.samples;
  io.Params().TGA_Compressed = c.compressed;
  io.Params().TGA_GrayLevel = c.grey;
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const auto f = ReadFileBytes(file);
  EXPECT_EQ(f[2], c.imageType);
  EXPECT_EQ(f[16], c.pixelBits);
  // The 32-bit save must report 8 alpha bits in the descriptor's low nibble on top of the
  // top-first flag (0x28); every other depth reports only 0x20.
  EXPECT_EQ(f[17], c.pixelBits == 32 ? 0x28 : 0x20);

  TImageIO reader;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(reader, back, f, ioTGA).aborting) << reader.LastError();
  ASSERT_EQ(back.HasAlphaChannel(), c.alpha);
  const test::TPillowImage pillow = test::DecodeWithPillow(file);
  // Pillow checks are skipped when Pillow is unavailable, and they are never made for the 4-bit
  // save.
  const bool pillowReads = c.bits != 4; // Pillow has no 4-bit Targa
  if (pillow.available && pillowReads) {
    ASSERT_TRUE(pillow.opened) << pillow.error;
    ASSERT_EQ(pillow.width, test::kPatternW);
  }
  for (int y = 0; y < test::kPatternH; ++y)
    for (int x = 0; x < test::kPatternW; ++x) {
      const TRGB want = colour(x, y);
      if (c.bits == 1) {
        ASSERT_EQ(back.PixelFormat(), ik1g);
        // The pixel counts as light when its source colour is the one TwoColours gives at (0, 0).
        const bool light = want == TwoColours(0, 0);
        ASSERT_EQ(test::PixelBit(back, x, y), light) << x << "," << y;
        if (pillow.opened) {
          ASSERT_EQ(pillow.Rgb(x, y), Grey(light ? 255 : 0));
        }
        continue;
      }
      ASSERT_EQ(test::Pixel24(back, x, y), want) << x << "," << y;
      if (c.alpha) {
        ASSERT_EQ(test::Pixel8(*back.AlphaChannelIfAny(), x, y), alphaOf(x, y));
      }
      if (pillow.opened && pillowReads) {
        ASSERT_EQ(pillow.Rgb(x, y), want) << "Pillow at " << x << "," << y;
        // Pillow is expected to report full opacity (255) for saves without an alpha channel.
        ASSERT_EQ(pillow.Alpha(x, y), c.alpha ? alphaOf(x, y) : 255) << "Pillow at " << x << "," << y;
      }
    }
}

// The alpha save and the 4-bit and 1-bit saves ask for compression, yet each expects an
// uncompressed image type (2, 1 and 3).
INSTANTIATE_TEST_SUITE_P(Depths, TgaSaveTest,
                         ::testing::Values(SaveCase{"rgb24_rle", 8, 3, true, false, false, 10, 24},
                                           SaveCase{"rgb24_plain", 8, 3, false, false, false, 2, 24},
                                           SaveCase{"rgba32", 8, 3, true, false, true, 2, 32},
                                           SaveCase{"pal8_rle", 8, 1, true, false, false, 9, 8},
                                           SaveCase{"pal8_plain", 8, 1, false, false, false, 1, 8},
                                           SaveCase{"grey8_rle", 8, 1, true, true, false, 11, 8},
                                           SaveCase{"pal4", 4, 1, true, false, false, 1, 4},
                                           SaveCase{"mono1", 1, 1, true, false, false, 3, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// The writer itself refuses an 8-bit grey buffer: it returns failure, sets the aborting flag
// through the progress record and writes no bytes. Saving the same bitmap through TImageIO
// converts a copy instead, leaving the caller's bitmap in its own format.
TEST(TgaWriter, OnlyRgbAndOneBitBuffersAreWritten) {
  TIKBitmap grey = test::MakeGrey(4, 3, [](int x, int y) { return static_cast<uint8_t>(x * 50 + y); });
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream direct;
  EXPECT_FALSE(WriteTga(direct, grey, params, nullptr, progress).ok());
  EXPECT_TRUE(aborting);
  EXPECT_EQ(direct.Size(), 0);
  // The dispatch writes such a buffer from an ik24RGB copy.
  TImageIO io;
  io.SetAttachedBitmap(&grey);
  TMemoryStream out;
  io.SaveToStream(out, ioTGA);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(grey.PixelFormat(), ik8g);
  TImageIO reader;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(reader, back, out.Bytes(), ioTGA).aborting);
  // The grey value at (3, 2) is 3 * 50 + 2 = 152, so all three channels must read back as 152.
  EXPECT_EQ(test::Pixel24(back, 3, 2), Grey(152));
}

} // namespace
} // namespace ink
