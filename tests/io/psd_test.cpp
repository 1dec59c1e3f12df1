// Photoshop reader and writer: fixtures written by ImageMagick, hand-built documents for the
// modes and depths no installed tool writes, the bad-input checks, the PackBits examples, and
// saves read back by Pillow and ImageMagick.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/common/Endian.h"
#include "io/psd/Psd.h"
#include "io/psd/PsdPackBits.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::PatternRGB;
using test::ReadFileBytes;

using Bytes = std::vector<uint8_t>;

TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }
TRGB FixturePalette(int i) {
  if (i == 0) return TRGB{40, 30, 200};
  if (i == 1) return TRGB{220, 90, 20};
  const int k = i - 2;
  return TRGB{static_cast<uint8_t>(k * 7), static_cast<uint8_t>(255 - k * 15), static_cast<uint8_t>(k * 15)};
}

int ChannelDiff(TRGB a, TRGB b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// ---- fixtures -------------------------------------------------------------------------------

struct PsdCase {
  const char* file;
  TIKPixelFormat format;
  int bits, samples;
  std::function<TRGB(int, int)> colour;
  int tolerance;                      // CMYK goes through ImageMagick's conversion and ours
  std::function<int(int, int)> alpha; // empty: opaque (no alpha channel or 255 everywhere)
};

std::vector<PsdCase> Cases() {
  return {
      {"rgb.psd", ik24RGB, 8, 3, PatternRGB, 0, {}},
      {"grey.psd", ik24RGB, 8, 1, [](int x, int y) { return Grey(PatternRGB(x, y).r); }, 0, {}},
      {"rgb16.psd", ik24RGB, 16, 3, PatternRGB, 0, {}},
      {"cmyk.psd", ik24RGB, 8, 4, PatternRGB, 2, {}},
      {"indexed.psd", ik24RGB, 8, 1, [](int x, int y) { return FixturePalette((x + y) % 16); }, 0, {}},
      {"rgba.psd", ik24RGB, 8, 4, PatternRGB, 0, [](int x, int) { return (x * 20) % 256; }},
  };
}

class PsdFixtureTest : public ::testing::TestWithParam<PsdCase> {};

TEST_P(PsdFixtureTest, LoadsAsItsMakerMeant) {
  const PsdCase& c = GetParam();
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("psd/") + c.file)), ioPSD);
  ASSERT_FALSE(r.aborting) << r.error;
  const TIOParams& p = io.Params();
  ASSERT_EQ(b.Width(), test::kPatternW);
  ASSERT_EQ(b.Height(), test::kPatternH);
  ASSERT_EQ(b.PixelFormat(), c.format);
  EXPECT_EQ(p.BitsPerSample, c.bits);
  EXPECT_EQ(p.SamplesPerPixel, c.samples);
  EXPECT_EQ(p.FileType, ioPSD);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      ASSERT_LE(ChannelDiff(test::Pixel24(b, x, y), c.colour(x, y)), c.tolerance) << x << "," << y;
      const int want = c.alpha ? c.alpha(x, y) : 255;
      const int got = b.HasAlphaChannel() ? test::Pixel8(*b.AlphaChannelIfAny(), x, y) : 255;
      ASSERT_EQ(got, want) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, PsdFixtureTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) {
                           std::string n = param.param.file;
                           return n.substr(0, n.find('.'));
                         });

TEST(PsdReader, BitmapModeLoadsAsOneBitWithBlackZero) {
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("psd/bitmap.psd")), ioPSD);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_EQ(b.PixelFormat(), ik1g);
  ASSERT_EQ(b.Width(), 13); // not a multiple of 8
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(test::PixelBit(b, x, y), (x + y) % 3 == 0) << x << "," << y;
}

// One layer of 6 x 4 at (10, 20) with alpha one half: the merged image gets that layer's
// transparency at its place and 0 around it.
TEST(PsdReader, SingleLayerGivesItsTransparencyAtItsPosition) {
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("psd/layer1.psd")), ioPSD);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_EQ(b.Width(), 30);
  ASSERT_TRUE(b.HasAlphaChannel());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 10 && x < 16 && y >= 20 && y < 24;
      ASSERT_EQ(test::Pixel8(*b.AlphaChannelIfAny(), x, y), inside ? 128 : 0) << x << "," << y;
      ASSERT_EQ(test::Pixel24(b, x, y), (TRGB{230, 240, 250}));
    }
}

// Three layers: only the merged image is read; its fourth channel is the alpha channel.
TEST(PsdReader, SeveralLayersLoadTheMergedImageOnly) {
  TImageIO io;
  TIKBitmap b;
  const Bytes bytes = ReadFileBytes(DataPath("psd/layers3.psd"));
  const auto r = test::LoadBytes(io, b, bytes, ioPSD);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*b.AlphaChannelIfAny(), 0, 0), 255);
  EXPECT_EQ(test::Pixel24(b, 12, 21), (TRGB{230, 240, 250}));
  TMemoryReadStream s(bytes);
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TPsdInfo info;
  TIKBitmap again;
  ASSERT_TRUE(ReadPsd(s, again, p, rec, &info).ok());
  EXPECT_EQ(info.LayerCount, 3);
  EXPECT_EQ(info.ColourMode, 3);
}

// ---- hand-built documents -------------------------------------------------------------------

void Be16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Doc {
  int channels = 3, width = 2, height = 2, depth = 8, mode = 3;
  Bytes colourData, resources, layers;
  int compression = 0;
  Bytes counts; // 16-bit row counts (PackBits)
  Bytes data;   // the merged image's rows
  Bytes Build() const {
    Bytes b{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Be16(b, channels);
    Be32(b, static_cast<uint32_t>(height));
    Be32(b, static_cast<uint32_t>(width));
    Be16(b, depth);
    Be16(b, mode);
    Be32(b, static_cast<uint32_t>(colourData.size()));
    Append(b, colourData);
    Be32(b, static_cast<uint32_t>(resources.size()));
    Append(b, resources);
    Be32(b, static_cast<uint32_t>(layers.size()));
    Append(b, layers);
    Be16(b, compression);
    Append(b, counts);
    Append(b, data);
    return b;
  }
};

Bytes Resource(int id, const Bytes& data) {
  Bytes b{'8', 'B', 'I', 'M'};
  Be16(b, id);
  Be16(b, 0);
  Be32(b, static_cast<uint32_t>(data.size()));
  Append(b, data);
  if (b.size() % 2) b.push_back(0);
  return b;
}

struct Loaded {
  bool aborting = false;
  std::string error;
  TIKBitmap bitmap;
  int dpiX = 0, dpiY = 0;
};

void Load(const Bytes& bytes, Loaded& l) {
  TImageIO io;
  const auto r = test::LoadBytes(io, l.bitmap, bytes, ioPSD);
  l.aborting = r.aborting;
  l.error = r.error;
  l.dpiX = io.Params().DpiX;
  l.dpiY = io.Params().DpiY;
}

bool LoadFails(const Bytes& bytes) {
  Loaded l;
  Load(bytes, l);
  return l.aborting && !l.error.empty();
}

TEST(PsdReader, DecodingTableForModesNoToolWrites) {
  struct Case {
    const char* name;
    int channels, depth, mode;
    Bytes data; // raw rows of a 2 x 1 image, channel after channel
    TRGB first, second;
    int alpha0; // -1: none
  };
  const uint8_t labGrey = 0x80;
  const Case cases[] = {
      // 16-bit grey: high byte of each sample; the second channel is alpha.
      {"grey16+alpha", 2, 16, 1, {0x12, 0x34, 0xAB, 0xCD, 0x40, 0x00, 0xFF, 0xFF}, Grey(0x12), Grey(0xAB), 0x40},
      {"multichannel", 1, 8, 7, {9, 200}, Grey(9), Grey(200), -1},
      {"duotone16", 1, 16, 8, {0x77, 0x01, 0x05, 0x02}, Grey(0x77), Grey(0x05), -1},
      // CMYK stores 255 minus the ink: all 255 is white, k' = 0 black.
      {"cmyk16", 4, 16, 4, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0},
       Grey(255), Grey(0), -1},
      // Lab: L 100 (255) with neutral a and b (128, as the file stores them) is white, L 0 black.
      {"lab", 3, 8, 9, {255, 0, labGrey, labGrey, labGrey, labGrey}, Grey(255), Grey(0), -1},
      {"rgb16+alpha", 4, 16, 3, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0, 0, 0xFF, 0}, TRGB{5, 3, 1},
       TRGB{6, 4, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    d.channels = c.channels, d.depth = c.depth, d.mode = c.mode, d.width = 2, d.height = 1;
    d.data = c.data;
    Loaded l;
    Load(d.Build(), l);
    ASSERT_FALSE(l.aborting) << l.error;
    ASSERT_EQ(l.bitmap.PixelFormat(), ik24RGB);
    EXPECT_LE(ChannelDiff(test::Pixel24(l.bitmap, 0, 0), c.first), 1);
    EXPECT_LE(ChannelDiff(test::Pixel24(l.bitmap, 1, 0), c.second), 1);
    if (c.alpha0 >= 0) {
      ASSERT_TRUE(l.bitmap.HasAlphaChannel());
      EXPECT_EQ(test::Pixel8(*l.bitmap.AlphaChannelIfAny(), 0, 0), c.alpha0);
    } else {
      EXPECT_FALSE(l.bitmap.HasAlphaChannel());
    }
  }
}

TEST(PsdReader, IndexedTransparentIndexAndResolution) {
  Doc d;
  d.channels = 1, d.mode = 2, d.width = 3, d.height = 1;
  d.colourData.assign(768, 0);
  for (int i = 0; i < 256; ++i) {
    d.colourData[static_cast<size_t>(i)] = static_cast<uint8_t>(i);             // red
    d.colourData[256 + static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i); // green
    d.colourData[512 + static_cast<size_t>(i)] = 7;                             // blue
  }
  // 72.5 dots per inch in 16.16 fixed point loads as 72.
  Bytes res;
  Be32(res, 72 * 65536 + 32768);
  Be16(res, 1), Be16(res, 1);
  Be32(res, 150 * 65536);
  Be16(res, 1), Be16(res, 1);
  Append(d.resources, Resource(1005, res));
  Append(d.resources, Resource(1047, {0, 5}));
  d.data = {5, 6, 5};
  Loaded l;
  Load(d.Build(), l);
  ASSERT_FALSE(l.aborting) << l.error;
  EXPECT_EQ(l.dpiX, 72);
  EXPECT_EQ(l.dpiY, 150);
  EXPECT_EQ(test::Pixel24(l.bitmap, 1, 0), (TRGB{7, 249, 6}));
  ASSERT_TRUE(l.bitmap.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*l.bitmap.AlphaChannelIfAny(), 0, 0), 0);
  EXPECT_EQ(test::Pixel8(*l.bitmap.AlphaChannelIfAny(), 1, 0), 255);
  EXPECT_EQ(test::Pixel8(*l.bitmap.AlphaChannelIfAny(), 2, 0), 0);
  d.resources.clear();
  Loaded plain;
  Load(d.Build(), plain);
  EXPECT_EQ(plain.dpiX, 96); // no resolution resource
}

TEST(PsdReader, PackBitsRowsWithTheLongestRun) {
  Doc d;
  d.channels = 1, d.mode = 1, d.width = 130, d.height = 1, d.compression = 1;
  d.data = {0x80, 42, 0x00, 7}; // 129 copies of 42, then a literal of one byte
  Be16(d.counts, 4);
  Loaded l;
  Load(d.Build(), l);
  ASSERT_FALSE(l.aborting) << l.error;
  EXPECT_EQ(test::Pixel24(l.bitmap, 128, 0), Grey(42));
  EXPECT_EQ(test::Pixel24(l.bitmap, 129, 0), Grey(7));
}

TEST(PsdReader, BadInputFailsCleanly) {
  struct Case {
    const char* name;
    std::function<void(Doc&)> spoil;
    std::function<void(Bytes&)> patch;
  };
  const Case cases[] = {
      {"version 2", {}, [](Bytes& b) { b[5] = 2; }},
      {"no signature", {}, [](Bytes& b) { b[0] = 'X'; }},
      {"25 channels", [](Doc& d) { d.channels = 25; }, {}},
      {"depth 4", [](Doc& d) { d.depth = 4; }, {}},
      {"depth 8 bitmap", [](Doc& d) { d.mode = 0; }, {}},
      {"mode 10", [](Doc& d) { d.mode = 10; }, {}},
      {"deflate", [](Doc& d) { d.compression = 2; }, {}},
      {"predicted deflate", [](Doc& d) { d.compression = 3; }, {}},
      {"raw rows cut short", [](Doc& d) { d.data.pop_back(); }, {}},
      {"row counts past the file", [](Doc& d) { d.compression = 1, Be16(d.counts, 9000); }, {}},
      {"huge width", [](Doc& d) { d.width = 0x7FFFFFFF; }, {}},
      {"indexed without palette", [](Doc& d) { d.mode = 2, d.channels = 1; }, {}},
      {"layer section past the file", {}, [](Bytes& b) { b[37] = 0x7F; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    d.data.assign(12, 100);
    if (c.spoil) c.spoil(d);
    Bytes bytes = d.Build();
    if (c.patch) c.patch(bytes);
    EXPECT_TRUE(LoadFails(bytes));
  }
  Doc good;
  good.data.assign(12, 100);
  EXPECT_FALSE(LoadFails(good.Build()));
}

TEST(PsdReader, BadFixturesFailCleanly) {
  for (const char* name : {"truncated_layer.psd", "layer_channel_past_section.psd"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LoadFails(ReadFileBytes(DataPath(std::string("psd/bad/") + name))));
  }
}

// ---- PackBits ----------------------------------------------------------------------------------

Bytes Pack(const Bytes& row) {
  Bytes out;
  psd::PackBitsRow(row, out);
  return out;
}

TEST(PsdPackBits, EncoderExamples) {
  EXPECT_EQ(Pack({1, 1, 1, 1, 1, 2, 3}), (Bytes{0xFC, 1, 1, 2, 3}));
  EXPECT_EQ(Pack({5, 5, 5}), (Bytes{2, 5, 5, 5}));
  EXPECT_EQ(Pack(Bytes(300, 9)), (Bytes{0x81, 9, 0x81, 9, 0xD5, 9}));
  EXPECT_EQ(Pack({}), Bytes{});
}

TEST(PsdPackBits, LongLiteralsSplitAt128AndRoundTrip) {
  Bytes row(300);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + (i % 5 == 0 ? 0 : i / 3));
  row.insert(row.begin() + 150, 200, 33);
  const Bytes coded = Pack(row);
  Bytes back(row.size());
  ASSERT_TRUE(psd::UnpackBitsRow(coded, back));
  EXPECT_EQ(back, row);
  for (size_t i = 0; i < coded.size();) {
    const auto n = static_cast<int8_t>(coded[i]);
    ASSERT_NE(n, -128);
    i += n >= 0 ? static_cast<size_t>(n) + 2 : 2;
  }
}

TEST(PsdPackBits, ExpansionStopsAtTheRowEnd) {
  Bytes row(3, 0xEE);
  EXPECT_TRUE(psd::UnpackBitsRow(Bytes{0x80, 1, 0x02, 4, 5, 6}, row));
  EXPECT_EQ(row, (Bytes{1, 1, 1}));
  EXPECT_FALSE(psd::UnpackBitsRow(Bytes{0x05, 1}, row)); // a literal cut short
  EXPECT_EQ(row, (Bytes{1, 0, 0}));
}

} // namespace
} // namespace ink
