// PCX reader and writer: fixtures written by Pillow, ImageMagick and netpbm in every layout,
// the byte layout of a default save, and saves read back by Pillow.

#include <gtest/gtest.h>

#include <functional>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/common/Endian.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;

// Picks one of sixteen fixture palette entries by (x + y) mod 16, so colours repeat along
// diagonals; for example (3, 14) gives entry 1.
TRGB Pal16(int x, int y) { return FixturePalette((x + y) % 16); }
TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }
// The grey level is the red channel of the shared pattern, so the grey fixture can be checked
// against the same pattern the colour fixtures use.
TRGB PatternGrey(int x, int y) { return Grey(PatternRGB(x, y).r); }
// (0, 0) and (2, 1) are white because their sums are multiples of 3, while (1, 0) is black.
TRGB WhiteEveryThird(int x, int y) { return Grey((x + y) % 3 == 0 ? 255 : 0); }
// Stretches of 9 pixels in reading order, 50 and 200 in turn, so runs wrap over line ends.
TRGB Stretches(int x, int y) { return Grey(((y * test::kPatternW + x) / 9) % 2 == 0 ? 50 : 200); }

// For each fixture: the pixel format the loaded bitmap must have, the BitsPerSample,
// SamplesPerPixel and ColorMapCount the reader must report, and the expected colour of each pixel.
struct PcxCase {
  const char* file;
  TIKPixelFormat format;
  int bits, samples, colourMapCount;
  std::function<TRGB(int, int)> colour;
};

// The two-colour netpbm file is expected as palette entries 0 and 1 in a 24-bit bitmap, while the
// Pillow 1-bit file must load as ik1g with black and white.
std::vector<PcxCase> Cases() {
  return {
      {"rgb24_pillow.pcx", ik24RGB, 8, 3, 0, PatternRGB},
      {"rgb24_magick.pcx", ik24RGB, 8, 3, 0, PatternRGB}, // odd bytes per line
      {"rgb24_netpbm.pcx", ik24RGB, 8, 3, 0, PatternRGB},
      {"dpi72_0.pcx", ik24RGB, 8, 3, 0, PatternRGB},
      {"pal8_pillow.pcx", ik24RGB, 8, 1, 256, Pal16},
      {"pal8_magick.pcx", ik24RGB, 8, 1, 256, Pal16},
      {"pal8_netpbm.pcx", ik24RGB, 8, 1, 256, Pal16},
      {"grey8_pillow.pcx", ik24RGB, 8, 1, 256, PatternGrey},
      {"ega4_netpbm.pcx", ik24RGB, 4, 1, 16, Pal16},
      {"packed4_netpbm.pcx", ik24RGB, 4, 1, 16, Pal16},
      {"mono1_pillow.pcx", ik1g, 1, 1, 2, WhiteEveryThird},
      {"mono1_colours_netpbm.pcx", ik24RGB, 1, 1, 2, [](int x, int y) { return FixturePalette((x + y) % 2); }},
      {"runs_across_lines.pcx", ik24RGB, 8, 1, 256, Stretches},
  };
}

class PcxFixtureTest : public ::testing::TestWithParam<PcxCase> {};

// Dimensions and header values are checked before any pixel, and the pixel loop stops at the first
// mismatch so one wrong row does not flood the output.
TEST_P(PcxFixtureTest, LoadsAsItsMakerMeant) {
  const PcxCase& c = GetParam();
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("pcx/") + c.file)), ioPCX);
  ASSERT_FALSE(r.aborting) << r.error;
  const TIOParams& p = io.Params();
  ASSERT_EQ(b.Width(), test::kPatternW);
  ASSERT_EQ(b.Height(), test::kPatternH);
  EXPECT_EQ(p.Width, test::kPatternW);
  EXPECT_EQ(p.Height, test::kPatternH);
  ASSERT_EQ(b.PixelFormat(), c.format);
  EXPECT_EQ(p.BitsPerSample, c.bits);
  EXPECT_EQ(p.SamplesPerPixel, c.samples);
  EXPECT_EQ(p.ColorMapCount, c.colourMapCount);
  EXPECT_EQ(p.ImageCount, 1);
  EXPECT_FALSE(b.HasAlphaChannel());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // A 1-bit bitmap has no 24-bit pixels to read, so a set bit is compared as white and a clear
      // bit as black.
      const TRGB got = c.format == ik1g ? Grey(test::PixelBit(b, x, y) ? 255 : 0) : test::Pixel24(b, x, y);
      ASSERT_EQ(got, c.colour(x, y)) << x << "," << y;
    }
}

// Each test is named after its file up to the first dot, so "rgb24_pillow.pcx" becomes
// "rgb24_pillow".
INSTANTIATE_TEST_SUITE_P(Fixtures, PcxFixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
  std::string n = param.param.file;
  return n.substr(0, n.find('.'));
});

TEST(PcxReader, ResolutionOfZeroBecomes300Both) {
  struct Case {
    const char* file;
    int dpiX, dpiY;
  };
  // The Pillow file shows that a stored resolution of 100 is kept, so the 300 expected for dpi72_0
  // comes from the zero and not from a fixed value.
  for (const Case c : {Case{"rgb24_pillow.pcx", 100, 100}, Case{"dpi72_0.pcx", 300, 300}}) {
    SCOPED_TRACE(c.file);
    TImageIO io;
    TIKBitmap b;
    ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("pcx/") + c.file)), ioPCX).aborting);
    EXPECT_EQ(io.Params().DpiX, c.dpiX);
    EXPECT_EQ(io.Params().DpiY, c.dpiY);
  }
}

// A one-plane 8-bit file from parts: header, coded lines, palette.
std::vector<uint8_t> Pcx8(int width, int height, int bytesPerLine, std::vector<uint8_t> coded) {
  std::vector<uint8_t> f(128, 0);
  // Byte 0 is 10 for PCX, byte 1 is version 5, byte 2 is 1 for run-length coding, byte 3 is 8
  // bits, and byte 65 is one plane.
  f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8, f[65] = 1;
  // The header stores the last pixel index rather than the count, so a width of 3 is stored as 2.
  io::StoreLE16(f.data() + 8, static_cast<uint16_t>(width - 1));
  io::StoreLE16(f.data() + 10, static_cast<uint16_t>(height - 1));
  io::StoreLE16(f.data() + 66, static_cast<uint16_t>(bytesPerLine));
  f.insert(f.end(), coded.begin(), coded.end());
  // A byte of 12 comes after the coded lines, followed by 256 palette entries where entry i is
  // stored as the bytes i, 0, 255 - i.
  f.push_back(12);
  for (int i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
  return f;
}

TEST(PcxReader, RunsContinueIntoTheNextLineAndPaddingIsSkipped) {
  // 3 x 2 pixels, 4 bytes per line: one run of 6 crosses the first line's end, one literal
  // and one run finish the second line.
  const auto f = Pcx8(3, 2, 4, {0xC6, 7, 9, 0xC1, 9});
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioPCX).aborting) << io.LastError();
  // These are palette entries 7 and 9 as Pcx8 stores them, the bytes (7, 0, 248) and (9, 0, 246),
  // written as TRGB values.
  const TRGB seven{248, 0, 7}, nine{246, 0, 9};
  for (int x = 0; x < 3; ++x) EXPECT_EQ(test::Pixel24(b, x, 0), seven) << x;
  // The run of 6 gives the first line its 3 pixels and its padding byte; its last two 7s start the
  // second line, the literal 9 finishes it, and the run 0xC1 9 fills that line's padding.
  EXPECT_EQ(test::Pixel24(b, 0, 1), seven);
  EXPECT_EQ(test::Pixel24(b, 1, 1), seven);
  EXPECT_EQ(test::Pixel24(b, 2, 1), nine);
}

TEST(PcxReader, DataEndingEarlyFailsAndKeepsTheRowsRead) {
  // Only 6 of the 12 bytes the three lines need are coded: row 0 gets four 7s and row 1 gets two
  // 9s before the data ends.
  const auto f = Pcx8(3, 3, 4, {0xC4, 7, 0xC2, 9});
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, f, ioPCX);
  EXPECT_TRUE(r.aborting);
  EXPECT_NE(r.error.find("truncated"), std::string::npos) << r.error;
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(test::Pixel24(b, 0, 0), (TRGB{248, 0, 7}));
  // Row 2 was never decoded, so it is expected to stay zero, which is black.
  EXPECT_EQ(test::Pixel24(b, 0, 2), (TRGB{0, 0, 0}));
}

// Decodes one plane line of run-length code from pos; returns the bytes and moves pos on.
std::vector<uint8_t> DecodeLine(const std::vector<uint8_t>& f, size_t& pos, size_t n) {
  std::vector<uint8_t> line;
  while (line.size() < n) {
    const uint8_t b = f.at(pos++);
    if (b >= 0xC0) {
      // This test requires the writer to end every run at the end of a plane line, unlike the runs
      // the reader accepts in the test above.
      EXPECT_LE(line.size() + (b & 0x3F), n) << "a run crosses the line end";
      line.insert(line.end(), b & 0x3F, f.at(pos++));
    } else {
      line.push_back(b);
    }
  }
  return line;
}

TEST(PcxWriter, DefaultSaveIsRunLengthVersion5WithEvenLines) {
  const int w = 101, h = 5;
  // The red line is two runs, 50 and 51 bytes long. The green line is one value repeated 101
  // times, so it needs more than one run code. The blue line is 0 to 100, all literals below 0xC0.
  TIKBitmap picture = test::MakeRGB(w, h, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x < 50 ? 7 : 200), static_cast<uint8_t>(y * 40), static_cast<uint8_t>(x)};
  });
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TMemoryStream out;
  io.SaveToStream(out, ioPCX);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const std::vector<uint8_t>& f = out.Bytes();
  ASSERT_GT(f.size(), 128u);
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[1], 5);
  EXPECT_EQ(f[2], 1);
  EXPECT_EQ(f[3], 8);
  EXPECT_EQ(io::LoadLE16(f.data() + 8), w - 1);
  EXPECT_EQ(io::LoadLE16(f.data() + 10), h - 1);
  // The header's resolution fields are expected to read 300 for a bitmap that sets no resolution.
  EXPECT_EQ(io::LoadLE16(f.data() + 12), 300);
  EXPECT_EQ(io::LoadLE16(f.data() + 14), 300);
  EXPECT_EQ(f[65], 3);
  // A width of 101 is rounded up to 102 because lines have an even length, which leaves one
  // padding byte per plane line.
  EXPECT_EQ(io::LoadLE16(f.data() + 66), 102);
  EXPECT_EQ(io::LoadLE16(f.data() + 68), 0);
  // Each plane line: 101 bytes of code, then one zero byte of its own.
  size_t pos = 128;
  // Lines are interleaved by row: the red, green and blue planes of row 0, then those of row 1,
  // and so on.
  for (int y = 0; y < h; ++y)
    for (int plane = 0; plane < 3; ++plane) {
      const std::vector<uint8_t> line = DecodeLine(f, pos, w);
      for (int x = 0; x < w; ++x) {
        const TRGB c = test::Pixel24(picture, x, y);
        ASSERT_EQ(line[static_cast<size_t>(x)], plane == 0 ? c.r : plane == 1 ? c.g : c.b) << x << "," << y;
      }
      // The padding is coded as its own literal zero, because DecodeLine stops at exactly w bytes.
      ASSERT_EQ(f.at(pos++), 0) << "padding of line " << y << " plane " << plane;
    }
  // A 24-bit save ends after the last line, with no palette after it.
  EXPECT_EQ(pos, f.size());
}

struct SaveCase {
  const char* name;
  int bits, samples;
  TIOPCXCompression compression;
  // Expected header byte 3, plane count and bytes per line. A width of 13 gives 14 bytes for 8-bit
  // planes, 52 bits rounded up to 8 bytes for packed 4-bit pixels, and 2 bytes for 1-bit pixels.
  int headerBits, planes, bytesPerLine; // for a width of 13
};

class PcxSaveTest : public ::testing::TestWithParam<SaveCase> {};

// A picture of few colours survives the palette depths exactly.
TRGB Sixteen(int x, int y) { return Pal16(x, y * 3); }
// The light colour is used where x * y is a multiple of 3, for example at (0, 0) and (3, 5), and
// the green one everywhere else.
TRGB TwoColours(int x, int y) { return (x * y) % 3 ? TRGB{10, 200, 30} : TRGB{250, 240, 230}; }

TEST_P(PcxSaveTest, ReadsBackHereAndInPillow) {
  const SaveCase& c = GetParam();
  // Depths of 8 bits per pixel or fewer get sixteen colours so the palette can hold them exactly;
  // packed4 (4 x 1) and pal8 (8 x 1) both qualify, rgb24 (8 x 3) does not.
  const auto colour = c.bits == 1 ? TwoColours : c.bits * c.samples <= 8 ? Sixteen : PatternRGB;
  TIKBitmap picture = test::MakeRGB(test::kPatternW, test::kPatternH, colour);
  test::TTempDir dir;
  const std::string file = dir.File(std::string(c.name) + ".pcx");
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  io.Params().BitsPerSample = c.bits;
  io.Params().SamplesPerPixel = c.samples;
  io.Params().PCX_Compression = c.compression;
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const auto f = ReadFileBytes(file);
  // Header byte 2 tells the two codings apart: 1 means run-length, 0 means uncompressed.
  EXPECT_EQ(f[2], c.compression == ioPCX_RLE ? 1 : 0);
  EXPECT_EQ(f[3], c.headerBits);
  EXPECT_EQ(f[65], c.planes);
  EXPECT_EQ(io::LoadLE16(f.data() + 66), c.bytesPerLine);

  TImageIO reader;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(reader, back, f, ioPCX).aborting) << reader.LastError();
  const test::TPillowImage pillow = test::DecodeWithPillow(file);
  // Pillow reads neither packed 4-bit files nor uncompressed ones, and takes 1-bit files as
  // black and white whatever their palette says.
  const bool pillowReads = c.bits != 4 && c.compression == ioPCX_RLE;
  // When Pillow is not available, only this library's own reader is checked.
  if (pillow.available && pillowReads) {
    ASSERT_TRUE(pillow.opened) << pillow.error;
    ASSERT_EQ(pillow.width, test::kPatternW);
  }
  for (int y = 0; y < test::kPatternH; ++y)
    for (int x = 0; x < test::kPatternW; ++x) {
      const TRGB want = colour(x, y);
      // Two colours are written as dark and light bits with the two colours as palette.
      ASSERT_EQ(test::Pixel24(back, x, y), want) << x << "," << y;
      if (!pillow.opened || !pillowReads) continue;
      // Pillow shows a 1-bit file as black and white, and the light colour of (0, 0) is the one
      // expected as white.
      const TRGB pillowWants = c.bits != 1 ? want : Grey(want == TwoColours(0, 0) ? 255 : 0);
      ASSERT_EQ(pillow.Rgb(x, y), pillowWants) << "Pillow at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PcxSaveTest,
                         ::testing::Values(SaveCase{"rgb24_rle", 8, 3, ioPCX_RLE, 8, 3, 14},
                                           SaveCase{"rgb24_plain", 8, 3, ioPCX_UNCOMPRESSED, 8, 3, 14},
                                           SaveCase{"four_samples", 8, 4, ioPCX_RLE, 8, 3, 14},
                                           SaveCase{"pal8_rle", 8, 1, ioPCX_RLE, 8, 1, 14},
                                           SaveCase{"pal8_plain", 8, 1, ioPCX_UNCOMPRESSED, 8, 1, 14},
                                           SaveCase{"packed4", 4, 1, ioPCX_RLE, 4, 1, 8},
                                           SaveCase{"mono1", 1, 1, ioPCX_RLE, 1, 1, 2},
                                           SaveCase{"mono1_plain", 1, 3, ioPCX_UNCOMPRESSED, 1, 1, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PcxWriter, OneBitPictureKeepsItsBitsAndPillowAgrees) {
  // A bit is set where x + 2y is a multiple of 5, so set bits fall on diagonals; the width of 21
  // is not a multiple of 8.
  TIKBitmap bits = test::MakeBits(21, 5, [](int x, int y) { return (x + 2 * y) % 5 == 0; });
  test::TTempDir dir;
  const std::string file = dir.File("bits.pcx");
  TImageIO io;
  io.SetAttachedBitmap(&bits);
  io.Params().BitsPerSample = 1;
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TImageIO reader;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(reader, back, ReadFileBytes(file), ioPCX).aborting);
  // A 1-bit save is expected to read back as ik1g rather than as colour.
  ASSERT_EQ(back.PixelFormat(), ik1g);
  const test::TPillowImage pillow = test::DecodeWithPillow(file);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) {
      ASSERT_EQ(test::PixelBit(back, x, y), test::PixelBit(bits, x, y)) << x << "," << y;
      if (pillow.opened) {
        ASSERT_EQ(pillow.Rgb(x, y), Grey(test::PixelBit(bits, x, y) ? 255 : 0));
      }
    }
}

TEST(PcxWriter, DepthsWithoutALayoutAreRefusedBeforeWriting) {
  TIKBitmap picture = test::MakeRGB(4, 3, PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  // Fifteen bits a pixel match none of the layouts in the save cases above.
  io.Params().BitsPerSample = 5; // 5 x 3 = 15 bits
  TMemoryStream out;
  io.SaveToStream(out, ioPCX);
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("unsupported"), std::string::npos) << io.LastError();
  // An empty stream shows the depth was refused before any header byte was written.
  EXPECT_EQ(out.Size(), 0);
}

} // namespace
} // namespace ink
