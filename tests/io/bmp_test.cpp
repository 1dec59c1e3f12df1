// BMP reader and writer: fixtures written by Pillow, ImageMagick and netpbm, hand-made byte
// sequences, and the run-length coder's own cases.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/bmp/Bmp.h"
#include "io/common/Endian.h"
#include "io/common/Rle.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;


struct BmpCase {
  const char* file;
  TIOBMPVersion version;
  int bits, samples;
  std::function<TRGB(int, int)> colour;
};

std::vector<BmpCase> Cases() {
  auto pal16 = [](int x, int y) { return FixturePalette((x + y) % 16); };
  return {
      {"rgb24.bmp", ioBMP_BM3, 8, 3, PatternRGB},
      {"topdown24.bmp", ioBMP_BM3, 8, 3, PatternRGB},
      {"os2_core24.bmp", ioBMP_BMOS2V1, 8, 3, PatternRGB},
      {"v5_rgb24.bmp", ioBMP_BM, 8, 3, PatternRGB},
      {"bgra32.bmp", ioBMP_BM3, 8, 4, PatternRGB},
      {"v5_argb32.bmp", ioBMP_BM, 8, 4, PatternRGB},
      {"pal8.bmp", ioBMP_BM3, 8, 1, pal16},
      {"v5_pal8.bmp", ioBMP_BM, 8, 1, pal16},
      {"v5_pal8_rle.bmp", ioBMP_BM, 8, 1, pal16},
      {"rle8.bmp", ioBMP_BM3, 8, 1, pal16},
      {"pal4.bmp", ioBMP_BM3, 4, 1, pal16},
      {"os2_pal4.bmp", ioBMP_BMOS2V1, 4, 1, pal16},
  };
}

class BmpFixtureTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFixtureTest, LoadsItsPixelsAndParameters) {
  const BmpCase& c = GetParam();
  for (bool onFile : {false, true}) {
    SCOPED_TRACE(onFile ? "file-located buffer" : "memory buffer");
    std::unique_ptr<test::ScopedMinFileSize> scope;
    if (onFile) scope = std::make_unique<test::ScopedMinFileSize>(0);
    TImageIO io;
    TIKBitmap b;
    const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("bmp/") + c.file)), ioBMP);
    ASSERT_FALSE(r.aborting) << r.error;
    const TIOParams& p = io.Params();
    ASSERT_EQ(b.Width(), test::kPatternW);
    ASSERT_EQ(b.Height(), test::kPatternH);
    EXPECT_EQ(p.Height, test::kPatternH);
    EXPECT_EQ(b.PixelFormat(), ik24RGB);
    EXPECT_EQ(p.BMP_Version, c.version);
    EXPECT_EQ(p.BitsPerSample, c.bits);
    EXPECT_EQ(p.SamplesPerPixel, c.samples);
    EXPECT_FALSE(b.HasAlphaChannel());
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(test::Pixel24(b, x, y), c.colour(x, y)) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
  std::string n = param.param.file;
  return n.substr(0, n.find('.'));
});

TEST(BmpReader, SixteenBitLayouts) {
  struct Case {
    const char* file;
    int rBits, gBits, bBits; // field widths, red at the top
  };
  // The V4 and V5 headers carry their masks inside the header; green keeps 6 bits there.
  for (const Case c : {Case{"v5_rgb565.bmp", 5, 6, 5}, Case{"v4_rgb565.bmp", 5, 6, 5},
                       Case{"rgb555_masks_missing.bmp", 5, 5, 5}}) {
    SCOPED_TRACE(c.file);
    const auto f = ReadFileBytes(DataPath(std::string("bmp/") + c.file));
    TImageIO io;
    TIKBitmap b;
    ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting) << io.LastError();
    EXPECT_EQ(io.Params().BitsPerSample, 5);
    const uint32_t off = io::LoadLE32(f.data() + 10);
    const int rowSize = (test::kPatternW * 16 + 31) / 32 * 4;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        // Expected: each field of the stored word, shifted up to 8 bits.
        const int v =
            io::LoadLE16(f.data() + off + static_cast<size_t>((b.Height() - 1 - y) * rowSize + 2 * x));
        const int bShift = 0, gShift = c.bBits, rShift = c.bBits + c.gBits;
        const TRGB want{static_cast<uint8_t>(((v >> bShift) & ((1 << c.bBits) - 1)) << (8 - c.bBits)),
                        static_cast<uint8_t>(((v >> gShift) & ((1 << c.gBits) - 1)) << (8 - c.gBits)),
                        static_cast<uint8_t>(((v >> rShift) & ((1 << c.rBits) - 1)) << (8 - c.rBits))};
        ASSERT_EQ(test::Pixel24(b, x, y), want) << x << "," << y;
        // And it is the fixtures' picture.
        const TRGB p = PatternRGB(x, y);
        ASSERT_LE(std::abs(p.r - want.r), 2 << (8 - c.rBits));
        ASSERT_LE(std::abs(p.g - want.g), 2 << (8 - c.gBits));
      }
  }
}

TEST(BmpReader, ThirtyTwoBitTransparency) {
  for (const char* file : {"bgra32.bmp", "v5_argb32.bmp"}) {
    SCOPED_TRACE(file);
    TImageIO io;
    TIKBitmap b;
    io.Params().BMP_HandleTransparency = true;
    const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("bmp/") + file)), ioBMP);
    ASSERT_FALSE(r.aborting) << r.error;
    ASSERT_TRUE(b.HasAlphaChannel());
    for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(test::Pixel8(*b.AlphaChannel(), x, 3), (x * 20) % 256);
  }
  // Fourth bytes all 0 or all 255 are no transparency.
  for (uint8_t fourth : {uint8_t{0}, uint8_t{255}}) {
    std::vector<uint8_t> f = ReadFileBytes(DataPath("bmp/bgra32.bmp"));
    for (size_t i = io::LoadLE32(f.data() + 10) + 3; i < f.size(); i += 4) f[i] = fourth;
    TImageIO io;
    TIKBitmap b;
    io.Params().BMP_HandleTransparency = true;
    ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting);
    EXPECT_FALSE(b.HasAlphaChannel()) << int(fourth);
  }
}

TEST(BmpReader, OneBitPalettesOfBothOrdersLookAlike) {
  TImageIO io;
  TIKBitmap a, b;
  ASSERT_FALSE(test::LoadBytes(io, a, ReadFileBytes(DataPath("bmp/mono1.bmp")), ioBMP).aborting);
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(DataPath("bmp/mono1_whiteblack.bmp")), ioBMP).aborting);
  ASSERT_EQ(a.PixelFormat(), ik1g);
  EXPECT_EQ(io.Params().BitsPerSample, 1);
  EXPECT_EQ(test::DiffPixels(a, b), "");
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) EXPECT_EQ(test::PixelBit(a, x, y), (x + y) % 3 == 0) << x << "," << y;
}

TEST(BmpReader, Resolution) {
  struct Case {
    const char* file;
    int dpi;
  };
  // Pillow writes 96 dpi as 3780 pixels per metre; 72 as 2835; no header field: 300.
  for (const Case c : {Case{"rgb24.bmp", 96}, Case{"dpi72.bmp", 72}, Case{"os2_core24.bmp", 300}}) {
    SCOPED_TRACE(c.file);
    TImageIO io;
    TIKBitmap b;
    ASSERT_FALSE(
        test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("bmp/") + c.file)), ioBMP).aborting);
    EXPECT_EQ(io.Params().DpiX, c.dpi);
  }
  // 0 pixels per metre and 39 (Round(0.99) = 1 dot per inch) both mean the default.
  for (uint32_t ppm : {0u, 39u}) {
    std::vector<uint8_t> f = ReadFileBytes(DataPath("bmp/rgb24.bmp"));
    io::StoreLE32(f.data() + 38, ppm);
    io::StoreLE32(f.data() + 42, ppm);
    TImageIO io;
    TIKBitmap b;
    ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting);
    EXPECT_EQ(io.Params().DpiX, 300) << ppm;
    EXPECT_EQ(io.Params().DpiY, 300) << ppm;
  }
}

// A bitmap file around the given info header, palette and pixel bytes.
std::vector<uint8_t> MakeBmp(std::vector<uint8_t> info, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& pixels) {
  const size_t off = 14 + info.size() + palette.size();
  std::vector<uint8_t> f(off + pixels.size(), 0);
  f[0] = 'B';
  f[1] = 'M';
  io::StoreLE32(f.data() + 2, static_cast<uint32_t>(f.size()));
  io::StoreLE32(f.data() + 10, static_cast<uint32_t>(off));
  std::copy(info.begin(), info.end(), f.begin() + 14);
  std::copy(palette.begin(), palette.end(), f.begin() + 14 + static_cast<long>(info.size()));
  std::copy(pixels.begin(), pixels.end(), f.begin() + static_cast<long>(off));
  return f;
}
std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                uint32_t clrUsed = 0, uint32_t size = 40) {
  std::vector<uint8_t> i(size, 0);
  io::StoreLE32(i.data(), size);
  io::StoreLE32(i.data() + 4, static_cast<uint32_t>(w));
  io::StoreLE32(i.data() + 8, static_cast<uint32_t>(h));
  io::StoreLE16(i.data() + 12, 1);
  io::StoreLE16(i.data() + 14, bits);
  io::StoreLE32(i.data() + 16, compression);
  io::StoreLE32(i.data() + 32, clrUsed);
  return i;
}
std::vector<uint8_t> GreyPalette(int n) {
  std::vector<uint8_t> p;
  for (int i = 0; i < n; ++i) p.insert(p.end(), {uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), 0});
  return p;
}

TEST(BmpReader, BitFieldMasksAfterA40ByteHeader) {
  // 2 x 1, 5-6-5: the masks follow the header, the palette (none) follows them.
  std::vector<uint8_t> masks(12);
  io::StoreLE32(masks.data(), 0xF800);
  io::StoreLE32(masks.data() + 4, 0x07E0);
  io::StoreLE32(masks.data() + 8, 0x001F);
  // Pixels: pure green at full 6 bits (0x07E0), and red 1, green 1, blue 1 (0x0821).
  const auto f = MakeBmp(InfoHeader(2, 1, 16, 3), masks, {0xE0, 0x07, 0x21, 0x08});
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting) << io.LastError();
  EXPECT_EQ(test::Pixel24(b, 0, 0), (TRGB{0, 252, 0}));
  EXPECT_EQ(test::Pixel24(b, 1, 0), (TRGB{8, 4, 8}));
}

TEST(BmpReader, Rle4WithDeltaAndAbsoluteRuns) {
  // 6 x 3, bottom-up (file row 0 is the bottom row).
  const std::vector<uint8_t> rle = {
      5, 0x12,             // row 0: 1 2 1 2 1
      0, 3,    0x34, 0x50, // absolute 3, 4, 5 -> column 5 gets 3, the rest is past the row
      0, 0,                // end of line
      0, 2,    2,    1,    // delta: right 2, down 1 -> row 2, column 2
      2, 0x77,             // 7 7 at columns 2, 3
      0, 1};               // end of bitmap
  const auto f = MakeBmp(InfoHeader(6, 3, 4, 2, 16), GreyPalette(16), rle);
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting) << io.LastError();
  EXPECT_EQ(io.Params().BMP_Compression, ioBMP_RLE);
  auto grey = [&](int x, int fileRow) { return static_cast<int>(test::Pixel24(b, x, 2 - fileRow).g) / 16; };
  const int want[3][6] = {{1, 2, 1, 2, 1, 3}, {0, 0, 0, 0, 0, 0}, {0, 0, 7, 7, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(grey(x, r), want[r][x]) << x << "," << r;
}

TEST(BmpRle, EncodesRowsAsRunsAndStretches) {
  struct Case {
    io::TRleKind kind;
    std::vector<uint8_t> row;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {io::TRleKind::Rle8, {5, 5, 5, 7, 8, 8}, {3, 5, 1, 7, 2, 8, 0, 0}},
      {io::TRleKind::Rle8, {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4, 0, 0}},
      {io::TRleKind::Rle8, {1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}}, // odd stretch: one pad byte
      {io::TRleKind::Rle8, {9}, {1, 9, 0, 0}},
      {io::TRleKind::Rle8, {1, 2}, {1, 1, 1, 2, 0, 0}},
      {io::TRleKind::Rle4, {3, 3, 3, 3}, {4, 0x33, 0, 0}},
      {io::TRleKind::Rle4, {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    io::EncodeRleRow(c.kind, c.row.data(), static_cast<int>(c.row.size()), out);
    EXPECT_EQ(out, c.code);
    // And back.
    std::vector<uint8_t> decoded;
    io::DecodeRle(c.kind, out, static_cast<int>(c.row.size()), 1, [&](int, const uint8_t* idx) {
      decoded.assign(idx, idx + c.row.size());
      return true;
    });
    EXPECT_EQ(decoded, c.row);
  }
  // 300 equal pixels: runs of at most 255.
  std::vector<uint8_t> row(300, 6), out;
  io::EncodeRleRow(io::TRleKind::Rle8, row.data(), 300, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 6, 45, 6, 0, 0}));
}

TEST(BmpReader, HostileFilesFailCleanly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> bigPal = InfoHeader(2, 2, 8, 0, 256);
  const Case cases[] = {
      {"no signature", {'B', 'X', 0, 0}},
      {"header only", MakeBmp(InfoHeader(4, 4, 24, 0), {}, {})},
      {"absurd size, no data", MakeBmp(InfoHeader(100000, 100000, 24, 0), {}, {1, 2, 3})},
      {"beyond the pixel cap", MakeBmp(InfoHeader(30000, 30000, 8, 1, 1), {0, 0, 0, 0}, {0, 1})},
      {"negative width", MakeBmp(InfoHeader(-4, 4, 24, 0), {}, std::vector<uint8_t>(64))},
      {"most negative height", MakeBmp(InfoHeader(4, INT32_MIN, 24, 0), {}, std::vector<uint8_t>(64))},
      {"palette larger than the file", MakeBmp(bigPal, {1, 2, 3}, {})},
      {"header size absurd",
       [] {
         auto f = MakeBmp(InfoHeader(4, 4, 24, 0), {}, std::vector<uint8_t>(64));
         io::StoreLE32(f.data() + 14, 0x7FFFFFFF);
         return f;
       }()},
      {"pixel offset past the end",
       [] {
         auto f = MakeBmp(InfoHeader(4, 4, 24, 0), {}, std::vector<uint8_t>(64));
         io::StoreLE32(f.data() + 10, 0xFFFFFF00u);
         return f;
       }()},
      {"two bits per pixel", MakeBmp(InfoHeader(4, 4, 2, 0), GreyPalette(4), std::vector<uint8_t>(64))},
      {"one bit run-length", MakeBmp(InfoHeader(4, 4, 1, 1), GreyPalette(2), std::vector<uint8_t>(64))},
      {"embedded png", MakeBmp(InfoHeader(4, 4, 24, 5), {}, std::vector<uint8_t>(64))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    TIKBitmap b(3, 2, ik24RGB);
    b.Fill(clWhite);
    const auto r = test::LoadBytes(io, b, c.bytes, ioBMP);
    EXPECT_TRUE(r.aborting);
    EXPECT_FALSE(r.error.empty());
    // A refused file leaves the buffer as it was.
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(test::Pixel24(b, 1, 1), (TRGB{255, 255, 255}));
  }
}

TEST(BmpReader, RunLengthDataPastTheRowsIsDropped) {
  // 4 x 2 RLE8 with runs longer than a row, a delta past the last row and no end marker.
  const std::vector<uint8_t> rle = {200, 1, 0, 0, 255, 2, 255, 3, 0, 2, 255, 255, 9, 9};
  const auto f = MakeBmp(InfoHeader(4, 2, 8, 1, 16), GreyPalette(16), rle);
  TImageIO io;
  TIKBitmap b;
  ASSERT_FALSE(test::LoadBytes(io, b, f, ioBMP).aborting) << io.LastError();
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(test::Pixel24(b, x, 1).g, 16);
    EXPECT_EQ(test::Pixel24(b, x, 0).g, 32);
  }
}

// A file that lacks only the padding of its last row, or the closing pairs of its run-length
// data, holds every pixel: it loads as the whole file does. A byte less is a cut file. The
// fixtures are 13 pixels wide: 24-bit rows hold 39 bytes padded to 40, 8-bit rows 13 padded
// to 16, 4-bit rows 7 padded to 8, 1-bit rows 2 padded to 4. The run-length fixtures end
// with one run per pixel of the last row (1, i), a run of 3 pixels past its end (3, 0) that
// is dropped, an end-of-line pair (0, 0) and an end-of-bitmap pair (0, 1).
TEST(BmpReader, DataEndingRightAfterTheLastPixelLoads) {
  struct Case {
    const char* file;
    size_t missing; // bytes cut from the end
    bool loads;
  };
  const Case cases[] = {
      {"rgb24.bmp", 1, true},       {"rgb24.bmp", 2, false},       {"topdown24.bmp", 1, true},
      {"pal8.bmp", 3, true},        {"pal8.bmp", 4, false},        {"pal4.bmp", 1, true},
      {"pal4.bmp", 2, false},       {"mono1.bmp", 2, true},        {"mono1.bmp", 3, false},
      {"bgra32.bmp", 1, false},     {"rle8.bmp", 2, true},         {"rle8.bmp", 4, true},
      {"rle8.bmp", 6, true},        {"rle8.bmp", 7, false},        {"v5_pal8_rle.bmp", 4, true},
      {"v5_pal8_rle.bmp", 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " without its last " + std::to_string(c.missing) + " bytes");
    const std::vector<uint8_t> whole = ReadFileBytes(DataPath(std::string("bmp/") + c.file));
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - static_cast<long>(c.missing));
    TImageIO wholeIO, cutIO;
    TIKBitmap expected, loaded;
    ASSERT_FALSE(test::LoadBytes(wholeIO, expected, whole, ioBMP).aborting);
    const auto r = test::LoadBytes(cutIO, loaded, cut, ioBMP);
    EXPECT_EQ(!r.aborting, c.loads) << r.error;
    if (r.aborting) continue;
    expected.SetPixelFormat(ik24RGB);
    loaded.SetPixelFormat(ik24RGB);
    EXPECT_EQ(test::MaxChannelDiff(loaded, expected), 0);
  }
}

// ---- writer ---------------------------------------------------------------------------

std::vector<uint8_t> SaveBmp(TIKBitmap& b, const std::function<void(TIOParams&)>& setup = {}) {
  TImageIO io;
  io.SetAttachedBitmap(&b);
  if (setup) setup(io.Params());
  TMemoryStream s;
  io.SaveToStreamBMP(s);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return s.Bytes();
}

TEST(BmpWriter, DefaultParametersWriteUncompressed24Bit) {
  TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH, PatternRGB);
  const auto f = SaveBmp(b);
  ASSERT_EQ(f.size(), 54u + 40u * 7u); // rows of 13 x 3 = 39 bytes padded to 40
  EXPECT_EQ(io::LoadLE32(f.data() + 2), f.size());
  EXPECT_EQ(io::LoadLE32(f.data() + 10), 54u);
  EXPECT_EQ(io::LoadLE32(f.data() + 14), 40u);
  EXPECT_EQ(static_cast<int32_t>(io::LoadLE32(f.data() + 22)), 7); // positive: bottom-up
  EXPECT_EQ(io::LoadLE16(f.data() + 28), 24);
  EXPECT_EQ(io::LoadLE32(f.data() + 30), 0u);
  EXPECT_EQ(io::LoadLE32(f.data() + 34), 40u * 7u);
  EXPECT_EQ(io::LoadLE32(f.data() + 38), 11811u);
  EXPECT_EQ(io::LoadLE32(f.data() + 42), 11811u);
  EXPECT_EQ(io::LoadLE32(f.data() + 50), 16777216u);
  // The first stored row is the bottom one.
  EXPECT_EQ(f[54], PatternRGB(0, 6).b);
  EXPECT_EQ(f[56], PatternRGB(0, 6).r);
}

TEST(BmpWriter, VariantsReadBack) {
  struct Case {
    const char* name;
    std::function<void(TIOParams&)> setup;
    int bits;
    uint32_t compression, headerSize;
  };
  const Case cases[] = {
      {"8 bits", [](TIOParams& p) { p.SamplesPerPixel = 1; }, 8, 0, 40},
      {"8 bits RLE", [](TIOParams& p) { p.SamplesPerPixel = 1, p.BMP_Compression = ioBMP_RLE; }, 8, 1, 40},
      {"4 bits", [](TIOParams& p) { p.BitsPerSample = 4; }, 4, 0, 40},
      {"4 bits RLE", [](TIOParams& p) { p.BitsPerSample = 4, p.BMP_Compression = ioBMP_RLE; }, 4, 2, 40},
      {"OS/2 core header", [](TIOParams& p) { p.BMP_Version = ioBMP_BMOS2V1; }, 24, 0, 12},
      {"OS/2 version 2 header", [](TIOParams& p) { p.BMP_Version = ioBMP_BMOS2V2; }, 24, 0, 64},
  };
  // Nine colours, so every palette of 16 or more entries holds them exactly.
  auto colour = [](int x, int y) {
    return TRGB{uint8_t(40 * ((x + y) % 3)), uint8_t(100 * (x % 3) / 2), uint8_t(7 * ((x * y) % 3))};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b = test::MakeRGB(11, 5, colour);
    const auto f = SaveBmp(b, c.setup);
    EXPECT_EQ(io::LoadLE32(f.data() + 14), c.headerSize);
    if (c.headerSize == 12) {
      EXPECT_EQ(io::LoadLE16(f.data() + 24), c.bits);
    } else {
      EXPECT_EQ(io::LoadLE16(f.data() + 28), c.bits);
      EXPECT_EQ(io::LoadLE32(f.data() + 30), c.compression);
    }
    TImageIO io;
    TIKBitmap back;
    ASSERT_FALSE(test::LoadBytes(io, back, f, ioBMP).aborting) << io.LastError();
    EXPECT_EQ(io.Params().BitsPerSample, c.bits == 24 ? 8 : c.bits);
    if (c.bits == 24) {
      EXPECT_EQ(test::DiffPixels(back, b), "");
    }
  }
}

TEST(BmpWriter, OneBitPaths) {
  // An ik1g buffer: written as it is with the palette black, white.
  TIKBitmap bits = test::MakeBits(10, 3, [](int x, int y) { return (x + y) % 2 == 0; });
  auto f = SaveBmp(bits, [](TIOParams& p) { p.BitsPerSample = 1; });
  EXPECT_EQ(io::LoadLE16(f.data() + 28), 1);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.begin() + 62),
            (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, f, ioBMP).aborting);
  EXPECT_EQ(test::DiffPixels(back, bits), "");

  // Two colours: the palette holds them, the darker first.
  TIKBitmap two = test::MakeRGB(10, 3, [](int x, int) { return x < 4 ? TRGB{0, 200, 0} : TRGB{90, 0, 0}; });
  f = SaveBmp(two, [](TIOParams& p) { p.BitsPerSample = 1; });
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.begin() + 62),
            (std::vector<uint8_t>{90, 0, 0, 0, 0, 200, 0, 0}));
  // Pixel 0 (green, the lighter) is bit 1 in the first byte of the bottom row.
  EXPECT_EQ(f[62] & 0x80, 0x80);
  EXPECT_EQ(f[62] & 0x08, 0x00);
}

TEST(BmpWriter, ThirtyTwoBitsWithAlpha) {
  TIKBitmap b = test::MakeRGB(5, 2, PatternRGB);
  b.AlphaChannel()->Fill(200);
  auto f = SaveBmp(b, [](TIOParams& p) { p.BMP_HandleTransparency = true; });
  EXPECT_EQ(io::LoadLE16(f.data() + 28), 32);
  EXPECT_EQ(io::LoadLE32(f.data() + 50), 1u);
  EXPECT_EQ(f[54 + 3], 200);
  f = SaveBmp(b); // without transparency handling the fourth byte is 255
  EXPECT_EQ(f[54 + 3], 255);
}

} // namespace
} // namespace ink
