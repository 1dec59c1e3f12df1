// TIFF reader and writer: fixtures written by libtiff's tools and ImageMagick in every layout
// and compression the reader decodes, hostile directories, the strip rule of a save, and
// saves read back by libtiff and Pillow.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/common/Endian.h"
#include "io/common/Ifd.h"
#include "io/tiff/Tiff.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;

// Checks the TIFF reader and writer against pictures whose pixels are known and against what other
// decoders make of them. The colour functions give each fixture's expected pixel at (x, y).
// Cases() pairs each fixture with its size, pixel format, reported compression, tolerance and
// optional alpha, and one parameterised test compares every pixel. OracleCase files are compared
// with Pillow's decoding instead, after an optional tiff2rgba conversion or after cutting out an
// embedded JPEG stream. TinyGrey builds a hand-placed 2 x 2 file for the directory and
// hostile-input tests, and writer tests read saves back here, with StripsOf, and with libtiff's
// tools and Pillow, skipping tools that are absent.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }
// Walks the 16 palette entries along diagonals: (3, 14) gives entry 17 % 16 = 1.
TRGB Pal16(int x, int y) { return FixturePalette((x + y) % 16); }
// Grey taken from the red channel of the RGB pattern alone.
TRGB PatternGrey(int x, int y) { return Grey(PatternRGB(x, y).r); }
// A 16-bit ramp kept to its high byte: at (3, 2) the sample is 15000 + 600 = 15600, and 15600 >> 8
// = 60; the modulo wraps the ramp as a 16-bit sample would.
TRGB Grey16High(int x, int y) { return Grey(((5000 * x + 300 * y) % 65536) >> 8); }
// White on every third diagonal and black elsewhere; bilevel loads are compared against it as 0 or
// 255.
TRGB WhiteEveryThird(int x, int y) { return Grey((x + y) % 3 == 0 ? 255 : 0); }
// The wide fax: row y changes colour every 1 + 211y mod 2600 pixels, white first.
TRGB FaxWide(int x, int y) { return Grey(((x + 13 * y) / (1 + (211 * y) % 2600)) % 2 == 0 ? 255 : 0); }
// tiff2bw's weights: 28 % red, 59 % green, 11 % blue, which it applies as 77, 150 and 29
// 256ths (its rounding differs from this by up to 1).
// ImageMagick's 4-bit samples: each 8-bit value scaled to 15 levels, truncating (as its own
// decoder shows), read back as level x 17.
TRGB Pattern4(int x, int y) {
  const TRGB c = PatternRGB(x, y);
  // Integer division truncates before scaling back up: 200 becomes 200 * 15 / 255 = 11, then 11 *
  // 17 = 187. The result puts the pattern's blue, green and red into red, green and blue, in that
  // order.
  const auto q = [](int v) { return static_cast<uint8_t>(v * 15 / 255 * 17); };
  return TRGB{q(c.b), q(c.g), q(c.r)};
}
// The smooth picture of the lossy fixtures (make_fixtures.py's photo()).
TRGB Photo(int x, int y) {
  // Within the 56 x 41 picture, red stays between 88 and 183, green reaches 200 and blue 220, so
  // none of the casts wraps.
  return TRGB{static_cast<uint8_t>(128 + x - y), static_cast<uint8_t>(5 * y), static_cast<uint8_t>(4 * x)};
}
TRGB Tiff2bwGrey(int x, int y) {
  const TRGB c = PatternRGB(x, y);
  // A pure red of 255 gives 77 * 255 = 19635, and 19635 >> 8 = 76.
  return Grey((77 * c.r + 150 * c.g + 29 * c.b) >> 8);
}

// A fixture and the load it must give: size, pixel format, the compression the reader reports, the
// colour at (x, y), and the largest channel difference allowed. A null alpha means the bitmap must
// have no alpha channel; otherwise alpha gives the expected value at (x, y).
struct TiffCase {
  const char* file;
  int width, height;
  TIKPixelFormat format;
  TIOTIFFCompression compression;
  std::function<TRGB(int, int)> colour;
  int tolerance = 0;
  std::function<int(int, int)> alpha = nullptr;
};

std::vector<TiffCase> Cases() {
  // Cases without their own size use the shared pattern's size. The crop's first pixel, 5,3
  // counted from 1, is pattern (4, 2). The quarter turn sends output (x, y) to pattern (y, 34 -
  // x), so output (0, 0) is the pattern's bottom-left pixel (0, 34).
  const int w = test::kPatternW, h = test::kPatternH;
  return {
      {"rgb_strips.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, PatternRGB},
      {"rgb_bigendian.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, PatternRGB},
      {"rgb_packbits.tif", w, h, ik24RGB, ioTIFF_PACKBITS, PatternRGB},
      {"rgb_lzw.tif", w, h, ik24RGB, ioTIFF_LZW, PatternRGB},
      {"rgb_lzw_pred.tif", w, h, ik24RGB, ioTIFF_LZW, PatternRGB},
      {"rgb_lzw_fill2.tif", w, h, ik24RGB, ioTIFF_LZW, PatternRGB},
      {"rgb_zip_pred.tif", w, h, ik24RGB, ioTIFF_ZIP, PatternRGB},
      {"rgb_deflate32946_pred.tif", w, h, ik24RGB, ioTIFF_DEFLATE, PatternRGB},
      {"rgb_planar.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, PatternRGB},
      {"rgb_planar_lzw_pred.tif", w, h, ik24RGB, ioTIFF_LZW, PatternRGB},
      {"rgb40_tiles_lzw_pred.tif", 40, 35, ik24RGB, ioTIFF_LZW, PatternRGB},
      {"rgb40_tiles_planar.tif", 40, 35, ik24RGB, ioTIFF_UNCOMPRESSED, PatternRGB},
      // tiffcrop's region 5,3 to 30,20 (counted from 1) and its quarter turn clockwise.
      {"rgb40_tiffcrop_region_zip.tif", 26, 18, ik24RGB, ioTIFF_ZIP,
       [](int x, int y) { return PatternRGB(x + 4, y + 2); }},
      {"rgb40_tiffcrop_rot90_lzw.tif", 35, 40, ik24RGB, ioTIFF_LZW,
       [](int x, int y) { return PatternRGB(y, 34 - x); }},
      {"rgb16_zip_be.tif", w, h, ik24RGB, ioTIFF_ZIP, PatternRGB},
      {"grey8_magick.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, PatternGrey},
      {"grey16_lzw_pred.tif", w, h, ik24RGB, ioTIFF_LZW, Grey16High},
      {"tiff2bw.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, Tiff2bwGrey, 1},
      {"palette8_magick.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, Pal16},
      {"cmyk_magick.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, PatternRGB, 2},
      {"rgba_magick.tif", w, h, ik24RGB, ioTIFF_LZW, PatternRGB, 0,
       [](int x, int) { return (20 * x) % 256; }},
      {"bilevel_magick.tif", w, h, ik1g, ioTIFF_UNCOMPRESSED, WhiteEveryThird},
      {"bilevel_packbits_fill2.tif", w, h, ik1g, ioTIFF_PACKBITS, WhiteEveryThird},
      {"bilevel_g4.tif", w, h, ik1g, ioTIFF_G4FAX, WhiteEveryThird},
      {"bilevel_g4_fill2.tif", w, h, ik1g, ioTIFF_G4FAX, WhiteEveryThird},
      {"bilevel_g3_2d.tif", w, h, ik1g, ioTIFF_G3FAX2D, WhiteEveryThird},
      {"wide_g4_fill2.tif", 2700, 16, ik1g, ioTIFF_G4FAX, FaxWide},
      {"wide_g3_1d.tif", 2700, 16, ik1g, ioTIFF_G3FAX1D, FaxWide},
      {"wide_g3_2d_fill.tif", 2700, 16, ik1g, ioTIFF_G3FAX2D, FaxWide},
      // fax2tiff's group 4 output, bits filled least significant first (FillOrder 2).
      {"wide_fax2tiff_g4.tif", 2700, 16, ik1g, ioTIFF_G4FAX, FaxWide},
      {"rgb4_planar_magick.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, Pattern4},
      // 12-bit samples keep their upper 8 bits: grey16.png's high byte, give or take the
      // rounding of ImageMagick's scaling to 12 bits.
      {"grey12_magick.tif", w, h, ik24RGB, ioTIFF_UNCOMPRESSED, Grey16High, 1},
      // ImageMagick's CMYK of the smooth JPEG test picture, JPEG-coded by tiffcp: the picture
      // within the loss of quality 75.
      {"jpeg_cmyk.tif", 56, 41, ik24RGB, ioTIFF_JPEG, Photo, 6},
  };
}

// The largest absolute difference over the three channels; the uint8_t fields are promoted to int,
// so a negative difference does not wrap.
int ChannelDiff(TRGB a, TRGB b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class TiffFixtureTest : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffFixtureTest, LoadsAsItsMakerMeant) {
  const TiffCase& c = GetParam();
  TImageIO io;
  TIKBitmap b;
  // Fixtures are loaded from memory with the TIFF format named, not detected.
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("tiff/") + c.file)), ioTIFF);
  ASSERT_FALSE(r.aborting) << r.error;
  const TIOParams& p = io.Params();
  ASSERT_EQ(b.Width(), c.width);
  ASSERT_EQ(b.Height(), c.height);
  ASSERT_EQ(b.PixelFormat(), c.format);
  EXPECT_EQ(p.TIFF_Compression, c.compression);
  // Every fixture here holds a single page.
  EXPECT_EQ(p.ImageCount, 1);
  ASSERT_EQ(b.HasAlphaChannel(), c.alpha != nullptr);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // Bilevel bitmaps are read bit by bit and turned into 0 or 255 grey, so one colour function
      // serves both kinds of bitmap.
      const TRGB got = c.format == ik1g ? Grey(test::PixelBit(b, x, y) ? 255 : 0) : test::Pixel24(b, x, y);
      ASSERT_LE(ChannelDiff(got, c.colour(x, y)), c.tolerance) << x << "," << y;
      if (c.alpha) {
        ASSERT_EQ(b.AlphaChannelIfAny()->Scanline(y)[x], c.alpha(x, y)) << x << "," << y;
      }
    }
}

// Test names are the file name cut at its first dot, so each name must be unique and use only
// characters a test name allows.
INSTANTIATE_TEST_SUITE_P(Fixtures, TiffFixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
  std::string n = param.param.file;
  return n.substr(0, n.find('.'));
});

// Files whose pixels another reader decides: JPEG data (decoded by libjpeg inside libtiff for
// Pillow; the old-style file's JPEG stream, which lies between the header and the directory,
// by Pillow on its own), associated alpha (Pillow divides by alpha, truncating) and subsampled YCbCr
// (libtiff's tiff2rgba converts it, as Pillow decodes plain YCbCr strips without their subsampling).
struct OracleCase {
  const char* file;
  TIOTIFFCompression compression;
  int tolerance;
  // Pillow decodes a tiff2rgba conversion of the file rather than the file itself.
  bool viaTiff2rgba = false;
  // The load must have an alpha channel, and it is compared exactly with Pillow's.
  bool alpha = false;
  // Pillow decodes the JPEG stream cut out of the file instead of the TIFF.
  bool embeddedJpeg = false;
};

class TiffOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(TiffOracleTest, LoadsAsAnotherReaderDecodesIt) {
  const OracleCase& c = GetParam();
  // Only Pillow reads this path; our reader always loads the untouched fixture below.
  std::string file = DataPath(std::string("tiff/") + c.file);
  test::TTempDir dir;
  if (c.viaTiff2rgba) {
    const std::string rgba = dir.File("rgba.tif");
    // A missing tool skips the test instead of failing it. With -c none the conversion is written
    // uncompressed.
    if (std::system(("tiff2rgba -c none " + file + " " + rgba + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "no tiff2rgba";
    file = rgba;
  }
  if (c.embeddedJpeg) {
    const auto bytes = ReadFileBytes(file);
    // The first directory's offset, read little-endian from bytes 4 to 7. The stream is everything
    // between the 8-byte header and that directory.
    const uint32_t directory = io::LoadLE32(bytes.data() + 4);
    file = dir.File("embedded.jpg");
    test::WriteFileBytes(file, std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + directory));
  }
  const test::TPillowImage pil = test::DecodeWithPillow(file);
  if (!pil.available) GTEST_SKIP() << "no Pillow";
  ASSERT_TRUE(pil.opened) << pil.error;
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("tiff/") + c.file)), ioTIFF);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(io.Params().TIFF_Compression, c.compression);
  ASSERT_EQ(b.Width(), pil.width);
  ASSERT_EQ(b.Height(), pil.height);
  ASSERT_EQ(b.HasAlphaChannel(), c.alpha);
  // The largest difference seen is saved as a property in gtest's report, which shows how far each
  // case sits under its tolerance.
  int worst = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const int diff = ChannelDiff(test::Pixel24(b, x, y), pil.Rgb(x, y));
      worst = std::max(worst, diff);
      ASSERT_LE(diff, c.tolerance) << x << "," << y;
      if (c.alpha) {
        ASSERT_EQ(b.AlphaChannelIfAny()->Scanline(y)[x], pil.Alpha(x, y)) << x << "," << y;
      }
    }
  RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TiffOracleTest,
    ::testing::Values(OracleCase{"jpeg_ycbcr_strips.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_ycbcr_tiles.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_rgb_strips.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_rgb_planar.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_grey.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_magick.tif", ioTIFF_JPEG, 0},
                      OracleCase{"jpeg_old_interchange.tif", ioTIFF_OLDJPEG, 0, false, false, true},
                      OracleCase{"rgba_associated_magick.tif", ioTIFF_UNCOMPRESSED, 1, false, true},
                      OracleCase{"ycbcr_sub22.tif", ioTIFF_UNCOMPRESSED, 1, true},
                      OracleCase{"ycbcr_sub21.tif", ioTIFF_UNCOMPRESSED, 1, true},
                      OracleCase{"ycbcr_sub41.tif", ioTIFF_UNCOMPRESSED, 1, true},
                      OracleCase{"ycbcr_no_subsampling_tag.tif", ioTIFF_UNCOMPRESSED, 1, true},
                      OracleCase{"ycbcr_sub22_bt709_ref.tif", ioTIFF_UNCOMPRESSED, 2, true}),
    [](const auto& param) {
      std::string n = param.param.file;
      return n.substr(0, n.find('.'));
    });

// ImageMagick chose its own 16 colours for the 4-bit palette file; Pillow tells what they are.
TEST(TiffReader, FourBitPaletteAsPillowReadsIt) {
  const std::string file = DataPath("tiff/palette4_magick.tif");
  const test::TPillowImage pil = test::DecodeWithPillow(file);
  if (!pil.available) GTEST_SKIP() << "no Pillow";
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(file), ioTIFF).aborting);
  // The load must report the 4-bit samples and 16 map entries; the pixels themselves must match
  // Pillow exactly.
  EXPECT_EQ(io.Params().BitsPerSample, 4);
  EXPECT_EQ(io.Params().ColorMapCount, 16);
  ASSERT_EQ(pil.width, b.Width());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(test::Pixel24(b, x, y), pil.Rgb(x, y)) << x << "," << y;
}

TEST(TiffReader, ByteOrderPagesAndResolution) {
  struct Case {
    const char* file;
    TIOByteOrder order;
    int pages, dpi;
  };
  for (const Case c :
       {Case{"rgb_bigendian.tif", ioBigEndian, 1, 72}, Case{"rgb_strips.tif", ioLittleEndian, 1, 300},
        Case{"three_pages.tif", ioLittleEndian, 3, 300}, Case{"dpcm118.tif", ioLittleEndian, 1, 300}}) {
    // The traced file name tells which case failed.
    SCOPED_TRACE(c.file);
    TImageIO io;
    TIKBitmap b;
    ASSERT_FALSE(
        test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("tiff/") + c.file)), ioTIFF).aborting);
    EXPECT_EQ(io.Params().TIFF_ByteOrder, c.order);
    EXPECT_EQ(io.Params().ImageCount, c.pages);
    if (std::string(c.file) != "rgb_bigendian.tif") {
      EXPECT_EQ(io.Params().DpiX, c.dpi);
    }
  }
}

// Pillow wrote EXIF and GPS directories, XMP, IPTC data sets and an ICC profile.
TEST(TiffReader, MetadataOfThePage) {
  TImageIO io;
  TIKBitmap b;
  // Pillow-written fixture carrying every metadata group this test reads.
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(DataPath("tiff/metadata_pillow.tif")), ioTIFF).aborting);
  const TIOParams& p = io.Params();
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Make, "Morrowfen");
  EXPECT_EQ(p.EXIF_Model, "Fixture 1");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 1.0 / 250);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings, 400);
  EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_TRUE(p.EXIF_HasGPSData);
  EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude, 52.5);
  EXPECT_EQ(p.EXIF_GPSLongitudeRef, "W");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitude, 1.25);
  EXPECT_EQ(p.XMP_Info, "<x:xmpmeta>fixture</x:xmpmeta>");
  ASSERT_EQ(p.IPTC_Info.Items.size(), 2u);
  EXPECT_EQ(p.IPTC_Info.Items[0].Data, "Fixture");
  EXPECT_EQ(p.IPTC_Info.Items[1].Data, "Notes");
  EXPECT_EQ(p.InputICCProfile.Raw, ReadFileBytes(DataPath("jpeg/icc_srgb.icc")));
  // The pixels still decode correctly alongside the metadata.
  EXPECT_EQ(test::Pixel24(b, 4, 3), PatternRGB(4, 3));

  // A page without them leaves the group empty.
  TImageIO plain;
  // A fresh TImageIO, so no metadata can carry over from the first load; the bitmap b is reused.
  ASSERT_FALSE(test::LoadBytes(plain, b, ReadFileBytes(DataPath("tiff/rgb_strips.tif")), ioTIFF).aborting);
  EXPECT_FALSE(plain.Params().EXIF_HasEXIFData);
  EXPECT_FALSE(plain.Params().EXIF_HasGPSData);
  EXPECT_TRUE(plain.Params().XMP_Info.empty());
}

// A JPEGTables stream that lacks its closing EOI marker still gives its tables, and the strips
// decode as they would with it.
TEST(TiffReader, JpegTablesWithoutTheirEnd) {
  const auto whole = ReadFileBytes(DataPath("tiff/jpeg_ycbcr_strips.tif"));
  auto cut = whole;
  // The fixture is little-endian; its first directory holds a 2-byte entry count, followed by
  // entries of 12 bytes.
  const uint32_t ifd = io::LoadLE32(cut.data() + 4);
  for (int i = 0; i < io::LoadLE16(cut.data() + ifd); ++i) {
    uint8_t* e = cut.data() + ifd + 2 + 12 * i;
    // Tag 347 is JPEGTables. Bytes 4 to 7 of its entry hold the count, so taking away 2 drops the
    // stream's last two bytes, where the EOI marker lies.
    if (io::LoadLE16(e) == 347) io::StoreLE32(e + 4, io::LoadLE32(e + 4) - 2);
  }
  // Shows the tag was found and changed.
  ASSERT_NE(cut, whole);
  TImageIO a, b;
  TIKBitmap wholeBitmap, cutBitmap;
  ASSERT_FALSE(test::LoadBytes(a, wholeBitmap, whole, ioTIFF).aborting);
  const auto r = test::LoadBytes(b, cutBitmap, cut, ioTIFF);
  ASSERT_FALSE(r.aborting) << r.error;
  // An empty string means no pixel differs.
  EXPECT_EQ(test::DiffPixels(cutBitmap, wholeBitmap), "");
}

// With TIFF_GetTile one tile is the picture: tile 4 of the 3 x 3 tiles of 16 x 16 is the middle.
TEST(TiffReader, GetTileReadsOneTile) {
  for (const char* file : {"tiff/rgb40_tiles_lzw_pred.tif", "tiff/rgb40_tiles_planar.tif"}) {
    SCOPED_TRACE(file);
    TImageIO io;
    TIKBitmap b;
    // Tiles are numbered from 0, row by row. A 40 x 35 picture in 16 x 16 tiles has 3 across and 3
    // down, so index 4 is row 1, column 1, starting at pixel (16, 16).
    io.Params().TIFF_GetTile = 4;
    const auto bytes = ReadFileBytes(DataPath(file));
    ASSERT_FALSE(test::LoadBytes(io, b, bytes, ioTIFF).aborting);
    ASSERT_EQ(b.Width(), 16);
    ASSERT_EQ(b.Height(), 16);
    EXPECT_EQ(io.Params().Width, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(test::Pixel24(b, x, y), PatternRGB(16 + x, 16 + y)) << x << "," << y;
    // The last index of the 9 tiles is 8, so 9 must make the load abort.
    io.Params().TIFF_GetTile = 9;
    EXPECT_TRUE(test::LoadBytes(io, b, bytes, ioTIFF).aborting);
  }
}

TEST(TiffReader, PageIndexChoosesThePage) {
  const auto bytes = ReadFileBytes(DataPath("tiff/three_pages.tif"));
  for (int page : {0, 1, 2, 3}) {
    SCOPED_TRACE(page);
    TImageIO io;
    TIKBitmap b;
    io.Params().TIFF_ImageIndex = page;
    const auto r = test::LoadBytes(io, b, bytes, ioTIFF);
    // The count comes from walking the whole chain, so it stays 3 even when the index is out of
    // range.
    EXPECT_EQ(io.Params().ImageCount, 3);
    if (page == 3) {
      EXPECT_TRUE(r.aborting);
      continue;
    }
    ASSERT_FALSE(r.aborting) << r.error;
    // Page 1 is the grey one; pages 0 and 2 hold the RGB pattern.
    EXPECT_EQ(test::Pixel24(b, 4, 3), page == 1 ? PatternGrey(4, 3) : PatternRGB(4, 3));
  }
}

// A little-endian file of one 2 x 2 grey page, with its parts placed by hand.
std::vector<uint8_t> TinyGrey(uint32_t nextIfd, uint32_t stripOffset = 8, uint32_t stripCount = 4) {
  // Header "II", 42 and first directory at offset 12. Bytes 8 to 11 are the four pixel samples, so
  // the default strip offset 8 and count 4 point at them.
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 12, 0, 0, 0, 10, 20, 30, 40};
  // Width, height, bits, photometric, strip offsets, samples, rows per strip and strip byte
  // counts, in the ascending order TIFF requires; the two zeros are taken from the arguments.
  const uint16_t tags[][2] = {{256, 2}, {257, 2}, {258, 8}, {262, 1}, {273, 0}, {277, 1}, {278, 2}, {279, 0}};
  const size_t at = f.size();
  // A 2-byte count, 8 entries of 12 bytes and a 4-byte next offset make 102 bytes, and 12 + 102 =
  // 114 bytes in all.
  f.resize(at + 2 + 12 * 8 + 4);
  io::StoreLE16(f.data() + at, 8);
  for (int i = 0; i < 8; ++i) {
    uint8_t* e = f.data() + at + 2 + 12 * i;
    io::StoreLE16(e, tags[i][0]);
    // Strip offsets and byte counts are LONG (type 4) and the rest SHORT (type 3). A little-endian
    // 32-bit store leaves a SHORT's value in the field's first two bytes.
    io::StoreLE16(e + 2, tags[i][0] == 273 || tags[i][0] == 279 ? 4 : 3);
    io::StoreLE32(e + 4, 1);
    io::StoreLE32(e + 8, tags[i][0] == 273 ? stripOffset : tags[i][0] == 279 ? stripCount : tags[i][1]);
  }
  // The next-directory offset occupies the file's last four bytes, 110 to 113.
  io::StoreLE32(f.data() + at + 2 + 96, nextIfd);
  return f;
}

TEST(TiffReader, DirectoryChainThatPointsBackDoesNotLoop) {
  // 12 points the chain back at its only directory and 0 ends it; both must count one page.
  for (uint32_t next : {12u, 0u}) {
    SCOPED_TRACE(next);
    TImageIO io;
    TIKBitmap b;
    const auto r = test::LoadBytes(io, b, TinyGrey(next), ioTIFF);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(io.Params().ImageCount, 1);
    // Pixel (1, 1) is the fourth sample, 40.
    EXPECT_EQ(test::Pixel24(b, 1, 1), Grey(40));
  }
}

TEST(TiffReader, HostileStripsFailCleanly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> badOrder = TinyGrey(0);
  // Makes the header neither "II" nor "MM".
  badOrder[0] = 'X';
  std::vector<uint8_t> zeroIfd = TinyGrey(0);
  // Byte 4 held the low byte of 12; bytes 5 to 7 are already zero.
  zeroIfd[4] = 0;
  // Offset 4000 lies wholly past the 114 bytes, while a strip at 112 starts inside the file but
  // needs bytes up to 115.
  const Case cases[] = {
      {"strip past the end", TinyGrey(0, 4000, 4)},
      {"strip running past the end", TinyGrey(0, 112, 4)}, // the file has 114 bytes
      {"unknown byte order", badOrder},
      {"first directory at 0", zeroIfd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TImageIO io;
    TIKBitmap b;
    const auto r = test::LoadBytes(io, b, c.file, ioTIFF);
    EXPECT_TRUE(r.aborting);
    // An abort must also say why.
    EXPECT_FALSE(r.error.empty());
  }
}

// The strip layout of a saved file, read back through the directory reader.
struct TStripLayout {
  // Both stay 0 when the directory cannot be read or a tag is absent.
  uint32_t rowsPerStrip = 0, strips = 0;
};
TStripLayout StripsOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  uint32_t first = 0;
  // Reads the byte order from the header and sets first to the first directory's offset.
  auto reader = io::TIfdReader::FromHeader(s, 0, static_cast<int64_t>(bytes.size()), first);
  std::vector<io::TIfdEntry> entries;
  uint32_t next = 0;
  if (!reader || !reader->ReadIfd(first, entries, next)) return {};
  const io::TIfdEntry* rps = io::FindIfdEntry(entries, 278);
  const io::TIfdEntry* offsets = io::FindIfdEntry(entries, 273);
  // The strip count is the number of StripOffsets values (tag 273); rows per strip come from tag
  // 278, or 0 when the tag is absent.
  return {rps ? reader->GetUInt(*rps).value_or(0) : 0, offsets ? offsets->Count : 0};
}

TEST(TiffWriter, StripsOfAbout512KB) {
  struct Case {
    int w, h;
    uint32_t rowsPerStrip, strips;
  };
  // 1000 x 1000 RGB: 3,000,000 bytes / 524288 gives 5 strips of 200 rows.
  for (const Case c : {Case{1000, 1000, 200, 5}, Case{100, 100, 100, 1}, Case{1000, 1001, 200, 6}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIKBitmap b = test::MakeRGB(c.w, c.h, PatternRGB);
    TImageIO io;
    io.SetAttachedBitmap(&b);
    TMemoryStream out;
    io.SaveToStream(out, ioTIFF);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    const TStripLayout l = StripsOf(out.Bytes());
    EXPECT_EQ(l.rowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(l.strips, c.strips);
  }
}

TEST(TiffWriter, DefaultSaveIsUncompressedRgbAt300Dpi) {
  TIKBitmap b = test::MakeRGB(5, 4, PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TMemoryStream out;
  io.SaveToStream(out, ioTIFF);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const auto& f = out.Bytes();
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(f[0], 'I');
  // 42 read little-endian, matching the "I" byte order.
  EXPECT_EQ(io::LoadLE16(f.data() + 2), 42);
  const uint32_t ifd = io::LoadLE32(f.data() + 4);
  // TIFF requires the directory to start at an even offset.
  EXPECT_EQ(ifd % 2, 0u);
  const int n = io::LoadLE16(f.data() + ifd);
  std::vector<int> tags;
  for (int i = 0; i < n; ++i) tags.push_back(io::LoadLE16(f.data() + ifd + 2 + 12 * i));
  // Entries must come in ascending tag order, so the exact list checks the order as well as the
  // set: subfile type, size, bits, compression, photometric, strip tags, samples and resolution.
  EXPECT_EQ(tags, (std::vector<int>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296}));
}

bool ToolRuns(const std::string& command) {
  // Only the exit status counts; the parentheses let a compound command be redirected as one.
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

struct RoundTrip {
  TIOTIFFCompression compression;
  bool alpha;
  bool bilevel;
};

TEST(TiffWriter, SavesReadBackInLibtiffAndPillow) {
  const RoundTrip cases[] = {
      {ioTIFF_UNCOMPRESSED, false, false}, {ioTIFF_PACKBITS, false, false},    {ioTIFF_LZW, false, false},
      {ioTIFF_ZIP, false, false},          {ioTIFF_DEFLATE, false, false},     {ioTIFF_LZW, true, false},
      {ioTIFF_PACKBITS, true, false},      {ioTIFF_UNCOMPRESSED, false, true}, {ioTIFF_LZW, false, true},
  };
  test::TTempDir dir;
  const bool libtiff = ToolRuns("command -v tiffinfo");
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::to_string(c.compression) + (c.alpha ? " alpha" : "") + (c.bilevel ? " bilevel" : ""));
    // 300 x 40 with runs and noise, so every coder sees both.
    TIKBitmap b = test::MakeRGB(300, 40, [](int x, int y) {
      // The flat left third gives run-length coders long runs, while the pattern gives them noise.
      return x < 100 ? TRGB{10, 20, 30} : PatternRGB(x, y);
    });
    if (c.alpha)
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
          b.AlphaChannel()->Scanline(y)[x] = static_cast<uint8_t>(x * 3 + y);
    TIKBitmap bits;
    if (c.bilevel) {
      bits.Allocate(300, 40, ik1g);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) SetBit(bits.Scanline(y), x, (x * y) % 7 < 3);
    }
    TIKBitmap& src = c.bilevel ? bits : b;
    TImageIO io;
    io.SetAttachedBitmap(&src);
    io.Params().TIFF_Compression = c.compression;
    // The chained assignment asks for one 1-bit sample per pixel.
    if (c.bilevel) io.Params().BitsPerSample = io.Params().SamplesPerPixel = 1;
    // The case's index, from its distance into the array, gives each save its own file name.
    const std::string path = dir.File("out" + std::to_string(&c - cases) + ".tif");
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    // libtiff reads every strip without a complaint.
    if (libtiff) {
      EXPECT_TRUE(
          ToolRuns("tiffinfo -D " + path + " && test -z \"$(tiffinfo -D " + path + " 2>&1 >/dev/null)\""));
    }

    // Our own reader gives back the very pixels.
    TIKBitmap back;
    TImageIO reader;
    reader.SetAttachedBitmap(&back);
    reader.LoadFromFile(path);
    ASSERT_FALSE(reader.Aborting()) << reader.LastError();
    EXPECT_EQ(test::DiffPixels(back, src), "");

    const test::TPillowImage pil = test::DecodeWithPillow(path);
    if (!pil.available) continue;
    ASSERT_TRUE(pil.opened) << pil.error;
    ASSERT_EQ(pil.width, 300);
    ASSERT_EQ(pil.height, 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) {
        // Bilevel saves expect 0 or 255 from the source bits; the others expect the RGB of b.
        const TRGB want = c.bilevel ? Grey(test::PixelBit(src, x, y) ? 255 : 0) : test::Pixel24(b, x, y);
        ASSERT_EQ(pil.Rgb(x, y), want) << x << "," << y;
        if (c.alpha) {
          ASSERT_EQ(pil.Alpha(x, y), b.AlphaChannelIfAny()->Scanline(y)[x]) << x << "," << y;
        }
      }
  }
}

TEST(TiffWriter, SameImageAsLibtiffsCopyOfTheFixture) {
  if (!ToolRuns("command -v tiffcmp") || !ToolRuns("command -v tiffcp"))
    GTEST_SKIP() << "libtiff tools missing";
  test::TTempDir dir;
  TImageIO io;
  TIKBitmap b;
  const std::string fixture = DataPath("tiff/rgb_lzw_pred.tif");
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(fixture), ioTIFF).aborting);
  for (TIOTIFFCompression c : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_ZIP}) {
    SCOPED_TRACE(c);
    TImageIO writer;
    writer.SetAttachedBitmap(&b);
    writer.Params().TIFF_Compression = c;
    // Each pass overwrites the same three file names.
    const std::string ours = dir.File("ours.tif"), plain = dir.File("plain.tif");
    writer.SaveToFile(ours);
    ASSERT_FALSE(writer.Aborting());
    // tiffcmp compares the pixels of two files of the same layout; both are made plain first.
    ASSERT_TRUE(ToolRuns("tiffcp -c none -r 7 " + ours + " " + plain + " && tiffcp -c none -r 7 " + fixture +
                         " " + dir.File("ref.tif")));
    EXPECT_TRUE(ToolRuns("tiffcmp " + plain + " " + dir.File("ref.tif")));
  }
}

} // namespace
} // namespace ink
