/*
 * Checks the clipboard block builders byte for byte against layouts rebuilt independently here.
 * TBytes appends little-endian fields, AppendRow writes one padded pixel row from the same
 * formulas MakePicture paints with, and ExpectedDIB and ExpectedRAW assemble whole blocks from
 * those rows. The parameterised tests cross six pictures with two resolutions, so each runs twelve
 * times. The plain tests pin sizes and offsets, truncation of pixels per metre, masking of padding
 * bits, the conversion of other formats to 24-bit colour, and the BMP file wrapper and its
 * resolution read-back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clipboard/ClipboardBlocks.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

// The expected blocks are written here field by field from the layouts, with the
// resolution fields given as literal numbers, so they do not share code with the builders.
class TBytes {
public:
  // Every field is written least significant byte first, and U16 and I32 keep only the low 2 or 4
  // bytes, so I32(-1) gives four 0xFF bytes.
  TBytes& U8(int v) { return Push(static_cast<uint64_t>(v), 1); }
  TBytes& U16(int v) { return Push(static_cast<uint64_t>(v), 2); }
  TBytes& I32(int64_t v) { return Push(static_cast<uint64_t>(v), 4); }
  // Copies the double's bit pattern unchanged, so F64(0) gives eight zero bytes.
  TBytes& F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Push(bits, 8);
  }
  // Writes the characters with no terminating zero, so "TIKBITMAPRAW" adds exactly 12 bytes.
  TBytes& Text(const char* s) {
    for (; *s; ++s) U8(*s);
    return *this;
  }
  TBytes& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  std::vector<uint8_t> bytes;

private:
  // Byte i is v shifted right by 8·i, which gives little-endian order whatever the host's byte
  // order.
  TBytes& Push(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// The bits field must match the format (1, 8 or 24 in kPictures), because ExpectedDIB copies it
// straight into the header.
struct TPictureCase {
  const char* name;
  TIKPixelFormat format;
  int width, height;
  int bits; // per pixel in the bitmap block
};

// The pixels-per-metre value is the dpi divided by 0.0254 and cut toward zero: 72 dpi gives
// 2834.6, stored as 2834.
struct TDpiCase {
  int dpi;
  int pixelsPerMetre;
};

// Pixel contents of every case, by formula.
bool BitAt(int x, int y) { return (x + 2 * y) % 3 == 0; }
uint8_t GreyAt(int x, int y) { return static_cast<uint8_t>(10 * x + 100 * y + 7); }
uint8_t IndexAt(int x, int y) { return static_cast<uint8_t>(3 * x + 250 * y + 1); }
TRGB PaletteColour(int i) { return TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)}; }
TRGB ColourAt(int x, int y) {
  return TRGB{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 90 + 2), static_cast<uint8_t>(x * y + 3)};
}

// Paints with the same formulas the expected rows use. Any format other than the three named falls
// to 24-bit colour, which covers ik24RGB.
TIKBitmap MakePicture(const TPictureCase& c) {
  switch (c.format) {
  case ik1g: return test::MakeBits(c.width, c.height, BitAt);
  case ik8g: return test::MakeGrey(c.width, c.height, GreyAt);
  case ik8p: {
    TIKBitmap b(c.width, c.height, ik8p);
    b.SetPaletteLength(256);
    for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, PaletteColour(i));
    for (int y = 0; y < c.height; ++y) {
      // Each row is zeroed across its full RowLen first, so the bytes past the width are zero,
      // just as AppendRow pads them.
      std::memset(b.Scanline(y), 0, static_cast<size_t>(b.RowLen()));
      for (int x = 0; x < c.width; ++x) b.Scanline(y)[x] = IndexAt(x, y);
    }
    return b;
  }
  default: return test::MakeRGB(c.width, c.height, ColourAt);
  }
}

// One row of pixel bytes, top row y, padded with zeros to a multiple of 4 bytes.
void AppendRow(TBytes& out, const TPictureCase& c, int y) {
  // start marks where this row begins, so the padding loop counts only this row's bytes.
  const size_t start = out.bytes.size();
  if (c.format == ik1g) {
    // Packs eight pixels per byte with the leftmost in the top bit. In a 10-wide row the second
    // byte holds x = 8 and 9 in its top two bits and leaves the rest zero.
    for (int x0 = 0; x0 < c.width; x0 += 8) {
      int byte = 0;
      for (int x = x0; x < x0 + 8 && x < c.width; ++x)
        if (BitAt(x, y)) byte |= 0x80 >> (x - x0);
      out.U8(byte);
    }
  } else {
    for (int x = 0; x < c.width; ++x) {
      if (c.format == ik8g) out.U8(GreyAt(x, y));
      if (c.format == ik8p) out.U8(IndexAt(x, y));
      if (c.format == ik24RGB) out.U8(ColourAt(x, y).b).U8(ColourAt(x, y).g).U8(ColourAt(x, y).r);
    }
  }
  while ((out.bytes.size() - start) % 4) out.U8(0);
}

std::vector<uint8_t> ExpectedDIB(const TPictureCase& c, const TDpiCase& d) {
  TBytes out;
  // The 40-byte info header: size 40, width, a positive height meaning bottom-up rows, one plane,
  // the bit count, then zero compression and zero image size.
  out.I32(40).I32(c.width).I32(c.height).U16(1).U16(c.bits).I32(0).I32(0);
  out.I32(d.pixelsPerMetre).I32(d.pixelsPerMetre).I32(0).I32(0);
  // Bit pictures get a two-entry palette, black (the I32(0)) then white. Grey pictures get a
  // 256-step ramp and palette pictures their own colours, each entry as blue, green, red, zero.
  if (c.format == ik1g) out.I32(0).U8(255).U8(255).U8(255).U8(0);
  for (int i = 0; c.format == ik8g && i < 256; ++i) out.U8(i).U8(i).U8(i).U8(0);
  for (int i = 0; c.format == ik8p && i < 256; ++i)
    out.U8(PaletteColour(i).b).U8(PaletteColour(i).g).U8(PaletteColour(i).r).U8(0);
  // Rows go from the bottom row up, as the positive height requires.
  for (int y = c.height - 1; y >= 0; --y) AppendRow(out, c, y);
  // Four zero bytes follow the last row, so a 3 x 2 colour block is 40 + 2 x 12 + 4 = 68 bytes.
  out.Zeros(4);
  return out.bytes;
}

std::vector<uint8_t> ExpectedRAW(const TPictureCase& c, bool full) {
  TBytes out;
  // Only palette pictures carry entries in the raw form, at three bytes each with no fourth byte.
  const int paletteLength = c.format == ik8p ? 256 : 0;
  out.Text("TIKBITMAPRAW").I32(0).I32(paletteLength);
  for (int i = 0; i < paletteLength; ++i) out.U8(PaletteColour(i).b).U8(PaletteColour(i).g).U8(PaletteColour(i).r);
  // Width, height, the format as one byte and the full flag vary per case. Every later field is
  // the same literal for all cases.
  out.I32(c.width).I32(c.height).U8(c.format).U8(full ? 1 : 0).I32(256).F64(0).F64(0);
  out.I32(0).I32(0).I32(0).I32(0).U8(0).I32(0).I32(32);
  // Unlike the DIB, raw rows run from the top row down, with the same 4-byte padding.
  for (int y = 0; y < c.height; ++y) AppendRow(out, c, y);
  out.U8(0);
  return out.bytes;
}

// Where two byte strings first differ, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  // A length mismatch is reported before any content. An empty string means the blocks agree,
  // which is what the tests expect.
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
  return "";
}

constexpr TPictureCase kPictures[] = {
    {"BlackAndWhite10x3", ik1g, 10, 3, 1},   {"BlackAndWhite33x2", ik1g, 33, 2, 1},
    {"Grey3x2", ik8g, 3, 2, 8},              {"Palette5x3", ik8p, 5, 3, 8},
    {"Colour3x2", ik24RGB, 3, 2, 24},         {"Colour4x3", ik24RGB, 4, 3, 24},
};
constexpr TDpiCase kResolutions[] = {{72, 2834}, {300, 11811}};

class ClipboardBlocks : public testing::TestWithParam<std::tuple<TPictureCase, TDpiCase>> {};

TEST_P(ClipboardBlocks, BitmapBlockFollowsTheLayout) {
  const auto& [c, d] = GetParam();
  const TIKBitmap picture = MakePicture(c);
  const auto dib = BuildDIBBlock(picture, d.dpi, d.dpi);
  ASSERT_TRUE(dib);
  EXPECT_EQ(FirstDifference(*dib, ExpectedDIB(c, d)), "");
}

TEST_P(ClipboardBlocks, RawBlockIsTheRawForm) {
  const auto& [c, d] = GetParam();
  const TIKBitmap picture = MakePicture(c);
  const auto raw = BuildRAWBlock(picture);
  ASSERT_TRUE(raw);
  // The block's length must equal the raw size the bitmap itself reports, so the builder and the
  // bitmap cannot drift apart.
  EXPECT_EQ(static_cast<int64_t>(raw->size()), picture.CalcRAWSize());
  EXPECT_EQ(FirstDifference(*raw, ExpectedRAW(c, picture.Full())), "");
}

INSTANTIATE_TEST_SUITE_P(All, ClipboardBlocks, testing::Combine(testing::ValuesIn(kPictures), testing::ValuesIn(kResolutions)),
                         [](const auto& p) {
                           // Names each case by picture and dpi, such as Grey3x2At72Dpi, so a
                           // failure shows which of the twelve combinations broke.
                           return std::string(std::get<0>(p.param).name) + "At" +
                                  std::to_string(std::get<1>(p.param).dpi) + "Dpi";
                         });

TEST(ClipboardBlocks, ThreeByTwoColourBlockIs68Bytes) {
  const TIKBitmap picture = test::MakeRGB(3, 2, ColourAt);
  const auto dib = BuildDIBBlock(picture, 96, 96);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->size(), 68u);
  EXPECT_EQ((*dib)[8], 2); // height positive: bottom row first
  // Offset 40 is the first pixel byte, since 24-bit pictures have no palette. It is the blue of
  // the left pixel in bottom row y = 1.
  EXPECT_EQ((*dib)[40], ColourAt(0, 1).b);
}

TEST(ClipboardBlocks, PixelsPerMetreTruncate) {
  // Each value is the dpi divided by 0.0254 and cut toward zero: 96 dpi gives 3779.5, stored as
  // 3779, and 1 dpi gives 39.37, stored as 39.
  for (const auto& [dpi, ppm] : {std::pair{72, 2834}, {96, 3779}, {300, 11811}, {1, 39}, {600, 23622}}) {
    SCOPED_TRACE(dpi);
    EXPECT_EQ(PixelsPerMetre(dpi), ppm);
  }
}

TEST(ClipboardBlocks, UnusedBitsAndPaddingAreZero) {
  TIKBitmap picture = test::MakeBits(10, 1, [](int, int) { return true; });
  // Sets every byte of the row, including the six unused bits and the padding, so only masking by
  // the builder can leave them zero.
  std::memset(picture.Scanline(0), 0xFF, static_cast<size_t>(picture.RowLen()));
  const auto dib = BuildDIBBlock(picture, 72, 72);
  ASSERT_TRUE(dib);
  // The single row starts at byte 48, after 40 header bytes and the 8-byte palette. Ten set pixels
  // give 0xFF and 0xC0, followed by two zero padding bytes.
  const std::vector<uint8_t> row(dib->begin() + 48, dib->begin() + 52);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xC0, 0, 0}));
}

TEST(ClipboardBlocks, OtherFormatsTravelAsColour) {
  TIKBitmap grey16(2, 1, ik16g);
  reinterpret_cast<uint16_t*>(grey16.Scanline(0))[0] = 0x1234;
  reinterpret_cast<uint16_t*>(grey16.Scanline(0))[1] = 0xFF00;
  const auto dib = BuildDIBBlock(grey16, 72, 72);
  ASSERT_TRUE(dib);
  // Offset 14 is the bit count, so a 16-bit grey picture goes out as 24-bit colour.
  EXPECT_EQ((*dib)[14], 24);
  ASSERT_EQ(dib->size(), 40u + 8 + 4);
  // The high byte of each word in all three channels.
  EXPECT_EQ(std::vector<uint8_t>(dib->begin() + 40, dib->begin() + 46),
            (std::vector<uint8_t>{0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}));
}

TEST(ClipboardBlocks, EmptyPictureGivesNoBitmap) { EXPECT_FALSE(BuildDIBBlock(TIKBitmap(), 72, 72)); }

TEST(ClipboardBlocks, BmpFileHeaderPointsAtThePixels) {
  const TIKBitmap picture = test::MakeGrey(3, 2, GreyAt);
  const auto dib = BuildDIBBlock(picture, 72, 72);
  ASSERT_TRUE(dib);
  const auto file = BMPFileFromDIB(*dib);
  ASSERT_TRUE(file);
  // A 3 x 2 grey picture has 40 header bytes, 1024 palette bytes and two 4-byte rows. The file
  // carries these 1072 bytes of the block behind its 14-byte header, without the block's last four
  // bytes.
  const size_t size = 14 + 40 + 1024 + 8;
  TBytes header;
  // The header holds the two signature letters, the whole file size, a zero field and offset 1078,
  // where the pixel rows start.
  header.U8('B').U8('M').I32(static_cast<int64_t>(size)).I32(0).I32(14 + 40 + 1024);
  ASSERT_EQ(file->size(), size);
  EXPECT_EQ(std::vector<uint8_t>(file->begin(), file->begin() + 14), header.bytes);
  EXPECT_TRUE(std::equal(file->begin() + 14, file->end(), dib->begin()));
  EXPECT_FALSE(BMPFileFromDIB(std::vector<uint8_t>(20, 0)));
}

TEST(ClipboardBlocks, BmpFileResolutionReadsBackTheDpi) {
  // X and Y differ in two cases, so swapped axes fail. 72 dpi must come back as 72 from 2834,
  // which is 71.98 dpi.
  for (const auto& [dpiX, dpiY] : {std::pair{72, 300}, {96, 96}, {300, 72}}) {
    SCOPED_TRACE(dpiX);
    const auto file = BMPFileFromDIB(*BuildDIBBlock(test::MakeGrey(2, 2, GreyAt), dpiX, dpiY));
    const auto res = BMPFileResolution(*file);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->DpiX, dpiX);
    EXPECT_EQ(res->DpiY, dpiY);
  }
  // Cuts at 0, 2 and 14 bytes, and at 53, one short of the 54 bytes of both headers. Each must
  // yield no resolution.
  for (size_t cut : {0, 2, 14, 53}) {
    SCOPED_TRACE(cut);
    const auto file = BMPFileFromDIB(*BuildDIBBlock(test::MakeGrey(2, 2, GreyAt), 72, 72));
    EXPECT_FALSE(BMPFileResolution(std::span(file->data(), cut)));
  }
}

} // namespace
} // namespace ink
