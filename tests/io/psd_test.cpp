// Photoshop reader and writer: fixtures written by ImageMagick, hand-built documents for the
// modes and depths no installed tool writes, the bad-input checks, the PackBits examples, and
// saves read back by Pillow and ImageMagick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "layers/ImageView.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;

using Bytes = std::vector<uint8_t>;

// Checks the Photoshop reader and writer. The reader tests load ImageMagick fixtures and documents
// built in memory by Doc::Build, covering colour modes, depths, resources, PackBits rows and input
// that must be refused. The writer tests save bitmaps and layered views through TImageIO or
// WritePsd, then walk the header, resources and layer records byte by byte. Where Pillow or
// ImageMagick is installed, they also decode the saved files, driven through Shell; otherwise
// those tests skip after the checks that need no outside tool. The layer tests load with
// PSD_LoadLayers set so records become TImageView layers, and check that a saved view reads back
// with the same names, positions, opacities, blend modes, visibility and masks.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

// Largest per-channel difference, for example {10, 20, 30} against {12, 17, 30} gives 3. The
// members are promoted to int before subtracting, so std::abs sees negative values.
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

// Only the CMYK fixture has a tolerance, because its colours pass through two conversions.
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
      // A case with no alpha generator expects 255. A bitmap without an alpha channel also counts
      // as 255, so opaque passes either way.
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

// Bitmap mode (colour mode 0) loads as ik1g. A width of 13 makes each row end in a partly used
// byte, so row padding is exercised.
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
      // Only the alpha varies: the merged colour is the same everywhere, inside the layer and out.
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
  // Reads the same bytes again through ReadPsd directly, so TPsdInfo can report the layer count
  // and colour mode. Mode 3 is RGB in the Photoshop format.
  TMemoryReadStream s(bytes);
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  // The reader reports failure through rec.Aborting, so it must point at a live bool.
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

// A minimal document: a 26-byte header ("8BPS", version 1, six reserved zeros, channels, height,
// width, depth, mode). Three length-prefixed blocks follow (colour mode data, resources, layers),
// then the compression word, the row counts and the merged image data. The defaults describe a 2 x
// 2 uncompressed RGB image, so raw data must be 3 x 2 x 2 = 12 bytes.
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

// An image resource block: "8BIM", the id, an empty name (length byte 0 plus its pad), a 32-bit
// size and the data.
Bytes Resource(int id, const Bytes& data) {
  Bytes b{'8', 'B', 'I', 'M'};
  Be16(b, id);
  Be16(b, 0);
  Be32(b, static_cast<uint32_t>(data.size()));
  Append(b, data);
  // The 12-byte block header is even, so an odd data size needs one pad byte to keep blocks at
  // even offsets.
  if (b.size() % 2) b.push_back(0);
  return b;
}

struct Loaded {
  bool aborting = false;
  std::string error;
  TIKBitmap bitmap;
  int dpiX = 0, dpiY = 0;
};

// Copies the result and the resolution out of a TImageIO that is destroyed on return.
void Load(const Bytes& bytes, Loaded& l) {
  TImageIO io;
  const auto r = test::LoadBytes(io, l.bitmap, bytes, ioPSD);
  l.aborting = r.aborting;
  l.error = r.error;
  l.dpiX = io.Params().DpiX;
  l.dpiY = io.Params().DpiY;
}

// A load counts as failed only when it aborts with a non-empty error message.
bool LoadFails(const Bytes& bytes) {
  Loaded l;
  Load(bytes, l);
  return l.aborting && !l.error.empty();
}

// Each case is a 2 x 1 image with planar data: every channel's row in turn. TRGB's members run
// blue, green, red, so {5, 3, 1} in rgb16+alpha is red 1, green 3, blue 5: the high bytes of
// 0x0100, 0x0300 and 0x0500. That case's alpha is 0x0000, so pixel 0's alpha is 0.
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
    // One step of tolerance allows for rounding in the colour conversions.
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

// The colour data is three planes of 256 bytes: all reds, then all greens, then all blues. Index 6
// is red 6, green 249, blue 7, hence TRGB{7, 249, 6}.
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
  // Resource 1005 holds horizontal resolution, its unit and the width unit, then the same for
  // vertical, with resolution in 16.16 fixed point.
  Be32(res, 72 * 65536 + 32768);
  Be16(res, 1), Be16(res, 1);
  Be32(res, 150 * 65536);
  Be16(res, 1), Be16(res, 1);
  Append(d.resources, Resource(1005, res));
  // Resource 1047 names index 5 as transparent, so pixels 0 and 2 (index 5) get alpha 0 and pixel
  // 1 (index 6) stays opaque.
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
  // With the resources cleared, the reader falls back to 96 dpi.
  EXPECT_EQ(plain.dpiX, 96); // no resolution resource
}

TEST(PsdReader, PackBitsRowsWithTheLongestRun) {
  Doc d;
  d.channels = 1, d.mode = 1, d.width = 130, d.height = 1, d.compression = 1;
  // The header 0x80 repeats the next byte 129 times, and 0x00 copies one literal byte, giving
  // exactly the 130 pixels of the row. The row's single 16-bit count is 4 bytes.
  d.data = {0x80, 42, 0x00, 7}; // 129 copies of 42, then a literal of one byte
  Be16(d.counts, 4);
  Loaded l;
  Load(d.Build(), l);
  ASSERT_FALSE(l.aborting) << l.error;
  EXPECT_EQ(test::Pixel24(l.bitmap, 128, 0), Grey(42));
  EXPECT_EQ(test::Pixel24(l.bitmap, 129, 0), Grey(7));
}

// Each case either changes the Doc before Build or patches the built bytes, and the load must fail
// with a message. Byte 5 is the low byte of the version. Byte 37 is the low byte of the layer
// section length, which then claims 127 bytes while only 14 follow.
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
    // 12 bytes match the default 3-channel 2 x 2 raw image, so only the spoiled detail is wrong.
    d.data.assign(12, 100);
    if (c.spoil) c.spoil(d);
    Bytes bytes = d.Build();
    if (c.patch) c.patch(bytes);
    EXPECT_TRUE(LoadFails(bytes));
  }
  // The unspoiled document must load, so each failure above comes from its own damage.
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
  // 0xFC repeats the next byte 5 times, and header 1 copies the two literals 2 and 3. Three equal
  // bytes alone come out as a literal of three (header 2). 300 copies split into runs of 128, 128
  // and 44: 0x81, 0x81 and 0xD5.
  EXPECT_EQ(Pack({1, 1, 1, 1, 1, 2, 3}), (Bytes{0xFC, 1, 1, 2, 3}));
  EXPECT_EQ(Pack({5, 5, 5}), (Bytes{2, 5, 5, 5}));
  EXPECT_EQ(Pack(Bytes(300, 9)), (Bytes{0x81, 9, 0x81, 9, 0xD5, 9}));
  EXPECT_EQ(Pack({}), Bytes{});
}

// 300 varied bytes with 200 copies of 33 inserted at 150 make a 500-byte row mixing long literals
// and long runs.
TEST(PsdPackBits, LongLiteralsSplitAt128AndRoundTrip) {
  Bytes row(300);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + (i % 5 == 0 ? 0 : i / 3));
  row.insert(row.begin() + 150, 200, 33);
  const Bytes coded = Pack(row);
  Bytes back(row.size());
  ASSERT_TRUE(psd::UnpackBitsRow(coded, back));
  EXPECT_EQ(back, row);
  // Walks the codes: header n >= 0 is followed by n + 1 literal bytes, and a negative header by
  // one repeated byte. The encoder never emits -128.
  for (size_t i = 0; i < coded.size();) {
    const auto n = static_cast<int8_t>(coded[i]);
    ASSERT_NE(n, -128);
    i += n >= 0 ? static_cast<size_t>(n) + 2 : 2;
  }
}

TEST(PsdPackBits, ExpansionStopsAtTheRowEnd) {
  Bytes row(3, 0xEE);
  // A run longer than the row is cut at the row's end and counts as success. The bytes that follow
  // are ignored.
  EXPECT_TRUE(psd::UnpackBitsRow(Bytes{0x80, 1, 0x02, 4, 5, 6}, row));
  EXPECT_EQ(row, (Bytes{1, 1, 1}));
  // A literal announcing six bytes with one present fails. The row then holds the byte read and
  // zeros after it.
  EXPECT_FALSE(psd::UnpackBitsRow(Bytes{0x05, 1}, row)); // a literal cut short
  EXPECT_EQ(row, (Bytes{1, 0, 0}));
}

// ---- the writer -------------------------------------------------------------------------------

// Output of a shell command (empty when it fails to start).
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// True when a shell finds the convert command.
bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// The Photoshop file io saves of what is attached to it.
Bytes SavedPsd(TImageIO& io) {
  TMemoryStream out;
  io.SaveToStream(out, ioPSD);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  Bytes bytes(static_cast<size_t>(out.Size()));
  out.Seek(0, TSeekOrigin::Begin);
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

Bytes SaveWithIo(TIKBitmap& b) {
  TImageIO io;
  io.SetAttachedBitmap(&b);
  return SavedPsd(io);
}

TEST(PsdWriter, SaveReadsBackOpaqueWithTheSamePixels) {
  TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH, PatternRGB);
  const Bytes bytes = SaveWithIo(b);
  // Header: 3 channels, depth 8, RGB; no colour mode data; resolution first at 300 dpi.
  EXPECT_EQ(io::LoadBE16(bytes.data() + 12), 3);
  EXPECT_EQ(io::LoadBE16(bytes.data() + 22), 8);
  EXPECT_EQ(io::LoadBE16(bytes.data() + 24), 3);
  EXPECT_EQ(io::LoadBE32(bytes.data() + 26), 0u);
  EXPECT_EQ(io::LoadBE16(bytes.data() + 38), 1005);
  EXPECT_EQ(io::LoadBE32(bytes.data() + 46), 300u << 16);
  Loaded l;
  Load(bytes, l);
  ASSERT_FALSE(l.aborting) << l.error;
  EXPECT_EQ(test::DiffPixels(l.bitmap, b), "");
  // The saved image is opaque, yet the reload carries an alpha channel that is 255 everywhere.
  ASSERT_TRUE(l.bitmap.HasAlphaChannel());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(test::Pixel8(*l.bitmap.AlphaChannelIfAny(), x, y), 255);
  test::TTempDir dir;
  test::WriteFileBytes(dir.File("saved.psd"), bytes);
  const test::TPillowImage pil = test::DecodeWithPillow(dir.File("saved.psd"));
  // Pillow's check comes last, so a machine without Pillow still runs the checks above before
  // skipping.
  if (!pil.available) GTEST_SKIP() << "Pillow is not installed";
  ASSERT_TRUE(pil.opened) << pil.error;
  EXPECT_EQ(pil.mode, "RGB");
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(pil.Rgb(x, y), PatternRGB(x, y)) << x << "," << y;
}

// Each format is converted from the pattern. The expected image is that converted bitmap turned
// back to ik24RGB, so the conversion's own loss is not counted against the writer. Only CMYK and
// Lab allow small differences.
TEST(PsdWriter, EveryWritableFormatReadsBack) {
  struct Case {
    const char* name;
    TIKPixelFormat format;
    int maxDiff;
  };
  for (const Case& c : {Case{"grey", ik8g, 0}, Case{"grey16", ik16g, 0}, Case{"rgb48", ik48RGB, 0},
                        Case{"cmyk", ikCMYK, 2}, Case{"lab", ikCIELab, 3}, Case{"palette", ik8p, 0}}) {
    SCOPED_TRACE(c.name);
    TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH, PatternRGB);
    b.SetPixelFormat(c.format);
    TIKBitmap want;
    want.Assign(b);
    want.SetPixelFormat(ik24RGB);
    Loaded l;
    Load(SaveWithIo(b), l);
    ASSERT_FALSE(l.aborting) << l.error;
    EXPECT_LE(test::MaxChannelDiff(l.bitmap, want), c.maxDiff);
  }
  // A 13-pixel-wide 1-bit image must come back as ik1g with the same bits.
  TIKBitmap bits = test::MakeBits(13, 3, [](int x, int y) { return (x * y) % 3 == 1; });
  Loaded l;
  Load(SaveWithIo(bits), l);
  ASSERT_EQ(l.bitmap.PixelFormat(), ik1g);
  EXPECT_EQ(test::DiffPixels(l.bitmap, bits), "");
}

// A palette image stores 768 bytes of colour mode data. The search starts past the header, the
// length and the palette, looking for resource 0x0417 (1047) with size 2 and transparent index
// 255.
TEST(PsdWriter, PaletteImagesStoreThePaletteAndTransparentIndex) {
  TIKBitmap b = test::MakeRGB(4, 2, [](int x, int) { return FixturePalette(x); });
  b.SetPixelFormat(ik8p);
  const Bytes bytes = SaveWithIo(b);
  ASSERT_EQ(io::LoadBE32(bytes.data() + 26), 768u);
  const size_t resources = 26 + 4 + 768;
  const Bytes needle{'8', 'B', 'I', 'M', 0x04, 0x17, 0, 0, 0, 0, 0, 2, 0, 255};
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(resources), bytes.end(), needle.begin(),
                              needle.end());
  EXPECT_NE(at, bytes.end());
}

// ik32f cannot be saved: WritePsd fails, sets the aborting flag and leaves the stream empty.
TEST(PsdWriter, UnwritableFormatWritesNothing) {
  TIKBitmap b(3, 2, ik32f);
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TMemoryStream out;
  EXPECT_FALSE(WritePsd(out, p, rec, {}, b).ok());
  EXPECT_TRUE(aborting);
  EXPECT_EQ(out.Size(), 0);
}

// Two layers written directly: names, positions and opacities as other readers see them.
struct TwoLayers {
  TIKBitmap merged = test::MakeRGB(20, 12, PatternRGB);
  TIKBitmap bottom = test::MakeRGB(20, 12, PatternRGB);
  TIKBitmap top = test::MakeRGB(5, 4, [](int, int) { return TRGB{10, 200, 30}; });
  Bytes bytes;
  TwoLayers() {
    // Giving the top layer an explicit opaque alpha makes its record carry four channels, with
    // alpha first.
    top.AlphaChannel()->Fill(255);
    const TPsdLayer layers[] = {{.Bitmap = &bottom, .Name = "ab"},
                                {.Bitmap = &top, .PosX = 7, .PosY = 3, .Opacity = 128, .Name = "Top"}};
    TIOParams p;
    p.DpiX = p.DpiY = 300;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    TMemoryStream out;
    EXPECT_TRUE(WritePsd(out, p, rec, layers, merged).ok());
    bytes.resize(static_cast<size_t>(out.Size()));
    out.Seek(0, TSeekOrigin::Begin);
    out.Read(bytes.data(), bytes.size());
  }
};

TEST(PsdWriter, LayerRecordsHoldNamePositionAndOpacity) {
  const TwoLayers t;
  const Bytes& b = t.bytes;
  // A layer record holds four 32-bit edges, a channel count and 6 bytes per channel (16-bit id,
  // 32-bit length). Then come the blend signature and key, opacity, clipping, flags, filler and
  // the extra-data length. The extra data is the mask length, the blending ranges length and the
  // padded name.
  size_t at = 26 + 4;                      // past header and empty colour mode data
  at += 4 + io::LoadBE32(b.data() + at);   // past the resources
  at += 4 + 4;                             // section and layer info lengths
  EXPECT_EQ(io::LoadBE16(b.data() + at), 2);
  at += 2;
  // First record: 0, 0, 12, 20; three channels 0, 1, 2.
  EXPECT_EQ(io::LoadBE32(b.data() + at + 8), 12u);
  EXPECT_EQ(io::LoadBE16(b.data() + at + 16), 3);
  at += 18 + 3 * 6;
  EXPECT_EQ(std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 8),
            "8BIMnorm");
  EXPECT_EQ(b[at + 8], 255);
  // A two-character name: mask length, blending ranges length, length byte, name, one pad.
  EXPECT_EQ(io::LoadBE32(b.data() + at + 12), 12u);
  EXPECT_EQ(b[at + 24], 2);
  EXPECT_EQ(b[at + 27], 1);
  // The first record's extra data is 12 bytes, so the record ends 16 + 12 bytes past the blend
  // signature.
  at += 16 + 12;
  // Second record: top 3, left 7, bottom 7, right 12; alpha first, then three colours.
  EXPECT_EQ(io::LoadBE32(b.data() + at), 3u);
  EXPECT_EQ(io::LoadBE32(b.data() + at + 4), 7u);
  EXPECT_EQ(io::LoadBE16(b.data() + at + 16), 4);
  // Channel id 0xFFFF is -1, the transparency channel.
  EXPECT_EQ(io::LoadBE16(b.data() + at + 18), 0xFFFF);
  EXPECT_EQ(b[at + 18 + 4 * 6 + 8], 128);
}

// Pillow's layer tuples carry the name and a (left, top, right, bottom) box. ImageMagick's image 0
// is the merged image and the layers follow. %X and %Y print layer offsets, and %l prints labels.
TEST(PsdWriter, PillowAndImageMagickReadTheLayersAndPixels) {
  const TwoLayers t;
  test::TTempDir dir;
  const std::string path = dir.File("two.psd");
  test::WriteFileBytes(path, t.bytes);
  const test::TPillowImage pil = test::DecodeWithPillow(path);
  if (!pil.available) GTEST_SKIP() << "Pillow is not installed";
  ASSERT_TRUE(pil.opened) << pil.error;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pil.Rgb(x, y), PatternRGB(x, y)) << x << "," << y;
  const std::string layers = Shell("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                                 "'); print([(l[0], l[2]) for l in im.layers])\"");
  EXPECT_EQ(layers, "[('ab', (0, 0, 20, 12)), ('Top', (7, 3, 12, 7))]\n");
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  EXPECT_EQ(Shell("identify -format '%w %h %X %Y %l;' '" + path + "'"), "20 12 +0 +0 ;20 12 +0 +0 ab;5 4 +7 +3 Top;");
  // ImageMagick applies a layer's opacity to its alpha.
  const std::string topPixels = Shell("convert '" + path + "[2]' -depth 8 rgba:-");
  ASSERT_EQ(topPixels.size(), 5u * 4 * 4);
  EXPECT_NEAR(static_cast<uint8_t>(topPixels[3]), 128, 1);
  const std::string merged = Shell("convert '" + path + "[0]' -depth 8 rgb:-");
  ASSERT_EQ(merged.size(), 20u * 12 * 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(merged.data()) + 3 * (y * 20 + x);
      // ImageMagick writes red, green, blue, while TRGB stores blue first, hence the reversed
      // order.
      ASSERT_EQ((TRGB{p[2], p[1], p[0]}), PatternRGB(x, y)) << x << "," << y;
    }
}


// ---- layers into a view and out of it -------------------------------------------------------

// Loads a file's layers into view (PSD_LoadLayers); returns the failure, empty on success.
std::string LoadLayersInto(TImageView& view, const Bytes& bytes) {
  TImageIO io;
  io.SetAttachedView(&view);
  // PSD_LoadLayers must be set before the load, so records become view layers instead of only the
  // merged image.
  io.Params().PSD_LoadLayers = true;
  TMemoryReadStream s(bytes);
  io.LoadFromStream(s, ioPSD);
  return io.Aborting() ? "failed: " + io.LastError() : std::string();
}

// alpha is either -1 or one value that every pixel of the layer must have.
struct LayerExpect {
  std::string name;
  int x, y, w, h;
  std::function<TRGB(int, int)> colour;
  int alpha; // -1: the layer has no transparency
};

struct LayeredCase {
  const char* file;
  std::vector<LayerExpect> layers; // the view's layers after the load
};

// TRGB stores blue, green, red, so this takes its arguments in red, green, blue order.
TRGB Solid(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// ImageMagick's layered files: the first image is the merged one, the others the layers.
TEST(PsdLayers, ImageMagickLayersLoadIntoTheView) {
  const auto grey = [](int x, int y) { return Grey(PatternRGB(x, y).r); };
  const LayeredCase cases[] = {
      {"layers_named.psd",
       {{"Sky", 0, 0, 13, 7, PatternRGB, 255}, {"Red box", 5, 2, 4, 3, [](int, int) { return Solid(255, 0, 0); }, 128}}},
      {"layers16.psd",
       {{"L1", 0, 0, 13, 7, PatternRGB, -1}, {"L2", 2, 1, 3, 3, [](int, int) { return Solid(0, 255, 0); }, -1}}},
      {"layers_grey.psd", {{"L1", 0, 0, 13, 7, grey, 255}, {"L2", 6, 4, 5, 2, [](int, int) { return Grey(51); }, 255}}},
      // The first layer does not cover the canvas: a transparent canvas-sized layer 0 keeps
      // the document's rectangle.
      {"layers3.psd",
       {{"", 0, 0, 30, 30, [](int, int) { return Grey(0); }, 0},
        {"L1", 10, 20, 6, 4, [](int, int) { return Solid(200, 30, 40); }, 128},
        {"L2", 2, 3, 5, 5, [](int, int) { return Solid(0, 128, 255); }, 255},
        {"L3", 20, 1, 8, 2, [](int, int) { return Solid(10, 20, 30); }, 64}}},
  };
  for (const LayeredCase& c : cases) {
    SCOPED_TRACE(c.file);
    TImageView view;
    ASSERT_EQ(LoadLayersInto(view, ReadFileBytes(DataPath(std::string("psd/") + c.file))), "");
    ASSERT_EQ(view.LayersCount(), static_cast<int>(c.layers.size()));
    for (size_t i = 0; i < c.layers.size(); ++i) {
      const LayerExpect& e = c.layers[i];
      const TIKLayer& l = view.Layers(static_cast<int>(i));
      const TIKBitmap& b = *l.Bitmap();
      SCOPED_TRACE(i);
      EXPECT_EQ(l.Name, e.name);
      EXPECT_EQ(l.PosX, e.x);
      EXPECT_EQ(l.PosY, e.y);
      // Every loaded layer from these files reports Transparency 255, visible, with normal
      // blending.
      EXPECT_EQ(l.Transparency, 255);
      EXPECT_TRUE(l.Visible);
      EXPECT_EQ(l.Operation, iklNormal);
      ASSERT_EQ(b.Width(), e.w);
      ASSERT_EQ(b.Height(), e.h);
      ASSERT_EQ(b.PixelFormat(), ik24RGB);
      EXPECT_EQ(b.HasAlphaChannel(), e.alpha >= 0);
      for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x) {
          // Fully transparent layers are not colour-checked, since their colour is not meant to be
          // seen.
          if (e.alpha != 0) {
            ASSERT_LE(ChannelDiff(test::Pixel24(b, x, y), e.colour(x, y)), 1) << x << "," << y;
          }
          if (e.alpha >= 0) {
            ASSERT_NEAR(test::Pixel8(*b.AlphaChannelIfAny(), x, y), e.alpha, 1) << x << "," << y;
          }
        }
    }
  }
}

// A view of several layers: at offsets (one left of and above layer 0), with opacities, a
// hidden one, the minimum blend, transparency and (optionally) a user mask.
struct LayeredView {
  // Layer 0 is the 20 x 12 photo. Corner at (-2, -1) extends the composite to 22 x 13. The mask is
  // added last as an invisible layer at (-1, 0).
  TImageView view{20, 12};
  explicit LayeredView(bool withMask = true) {
    view.Layers(0).Bitmap()->Assign(test::MakeRGB(20, 12, PatternRGB));
    view.Layers(0).Name = "Photo";
    TIKBitmap shade = test::MakeRGB(6, 5, [](int x, int y) { return Grey(20 * x + 10 * y); });
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) shade.AlphaChannel()->Scanline(y)[x] = static_cast<uint8_t>(40 * x);
    shade.AlphaChannel()->SyncFull();
    Add(shade, "Shade", 7, 3, 128, true, iklMIN);
    Add(test::MakeRGB(4, 4, [](int, int) { return Solid(0, 0, 255); }), "Hidden", 15, 8, 255, false, iklNormal);
    Add(test::MakeRGB(5, 3, [](int, int) { return Solid(250, 200, 0); }), "Corner", -2, -1, 200, true, iklScreen);
    if (!withMask) return;
    TIKBitmap mask(3, 2, ik8g);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) mask.Scanline(y)[x] = static_cast<uint8_t>(100 * x + y);
    const int m = view.LayersAdd(mask);
    view.Layers(m).IsMask = true;
    view.Layers(m).Visible = false;
    view.Layers(m).PosX = -1, view.Layers(m).PosY = 0;
  }
  // Adds a copy of b as a new layer and sets its properties in the view.
  void Add(const TIKBitmap& b, const char* name, int x, int y, int opacity, bool visible, TIKRenderOperation op) {
    TIKLayer& l = view.Layers(view.LayersAdd(b));
    l.Name = name;
    l.PosX = x, l.PosY = y;
    l.Transparency = opacity;
    l.Visible = visible;
    l.Operation = op;
  }
  Bytes Save() {
    TImageIO io;
    io.SetAttachedView(&view);
    return SavedPsd(io);
  }
};

TEST(PsdLayers, AViewSavesItsLayersAndReadsThemBack) {
  LayeredView source;
  TIKBitmap composite; // empty: filled with the background first
  source.view.LayersDrawTo(composite);
  // 20 + 2 columns and 12 + 1 rows, because Corner starts at (-2, -1).
  ASSERT_EQ(composite.Width(), 22); // the corner layer widens the composite by 2 and 1
  ASSERT_EQ(composite.Height(), 13);
  const Bytes bytes = source.Save();
  TImageView back;
  ASSERT_EQ(LoadLayersInto(back, bytes), "");
  // Photo no longer starts at the document's corner, so a transparent, locked layer of the
  // document's size comes first.
  ASSERT_EQ(back.LayersCount(), 6);
  EXPECT_TRUE(back.Layers(0).Locked);
  ASSERT_EQ(back.Layers(0).Bitmap()->Width(), 22);
  // (21, 12) is the bottom-right pixel of the 22 x 13 canvas layer, and it is fully transparent.
  EXPECT_EQ(test::Pixel8(*back.Layers(0).Bitmap()->AlphaChannelIfAny(), 21, 12), 0);
  // Positions move with the composite's origin; the mask follows the corner layer.
  const struct {
    const char* name;
    int x, y, opacity;
    bool visible;
    TIKRenderOperation op;
  } want[] = {{"Photo", 2, 1, 255, true, iklNormal},
              {"Shade", 9, 4, 128, true, iklMIN},
              {"Hidden", 17, 9, 255, false, iklNormal},
              {"Corner", 0, 0, 200, true, iklScreen}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    const TIKLayer& l = back.Layers(i + 1);
    const TIKLayer& s = source.view.Layers(i);
    EXPECT_EQ(l.Name, want[i].name);
    EXPECT_EQ(l.PosX, want[i].x);
    EXPECT_EQ(l.PosY, want[i].y);
    EXPECT_EQ(l.Transparency, want[i].opacity);
    EXPECT_EQ(l.Visible, want[i].visible);
    EXPECT_EQ(l.Operation, want[i].op);
    ASSERT_EQ(l.Bitmap()->Width(), s.Bitmap()->Width());
    ASSERT_EQ(l.Bitmap()->Height(), s.Bitmap()->Height());
    EXPECT_EQ(l.Bitmap()->HasAlphaChannel(), s.Bitmap()->HasAlphaChannel());
    for (int y = 0; y < s.Bitmap()->Height(); ++y)
      for (int x = 0; x < s.Bitmap()->Width(); ++x) {
        ASSERT_EQ(test::Pixel24(*l.Bitmap(), x, y), test::Pixel24(*s.Bitmap(), x, y)) << x << "," << y;
        if (s.Bitmap()->HasAlphaChannel()) {
          ASSERT_EQ(test::Pixel8(*l.Bitmap()->AlphaChannelIfAny(), x, y),
                    test::Pixel8(*s.Bitmap()->AlphaChannelIfAny(), x, y));
        }
      }
  }
  const TIKLayer& mask = back.Layers(5);
  EXPECT_TRUE(mask.IsMask);
  EXPECT_FALSE(mask.Visible);
  // The mask at (-1, 0) moves by the same (2, 1), to (1, 1).
  EXPECT_EQ(mask.PosX, 1);
  EXPECT_EQ(mask.PosY, 1);
  ASSERT_EQ(mask.Bitmap()->PixelFormat(), ik8g);
  ASSERT_EQ(mask.Bitmap()->Width(), 3);
  EXPECT_EQ(test::Pixel8(*mask.Bitmap(), 2, 1), 201);
  // The merged image is the composite, and reads back as such without the layers.
  TImageIO io;
  TIKBitmap merged;
  // A plain load without PSD_LoadLayers returns the merged image, which must equal the view's
  // composite.
  ASSERT_FALSE(test::LoadBytes(io, merged, bytes, ioPSD).aborting);
  ASSERT_EQ(merged.Width(), 22);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 22; ++x) ASSERT_EQ(test::Pixel24(merged, x, y), test::Pixel24(composite, x, y));
}

// Pillow reads no file with a user mask (channel -2), so this view has none.
TEST(PsdLayers, PillowAndImageMagickReadASavedView) {
  LayeredView source(false);
  TIKBitmap composite; // empty: filled with the background first
  source.view.LayersDrawTo(composite);
  test::TTempDir dir;
  const std::string path = dir.File("view.psd");
  test::WriteFileBytes(path, source.Save());
  const test::TPillowImage pil = test::DecodeWithPillow(path);
  if (!pil.available) GTEST_SKIP() << "Pillow is not installed";
  ASSERT_TRUE(pil.opened) << pil.error;
  ASSERT_EQ(pil.width, 22);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 22; ++x) ASSERT_EQ(pil.Rgb(x, y), test::Pixel24(composite, x, y)) << x << "," << y;
  // Pillow boxes end at position plus size, for example Photo (2, 1, 22, 13). The saved file has
  // no canvas layer; the reader adds that layer only when loading layers into a view.
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                  "'); print([(l[0], l[2]) for l in im.layers])\""),
            "[('Photo', (2, 1, 22, 13)), ('Shade', (9, 4, 15, 9)), ('Hidden', (17, 9, 21, 13)), "
            "('Corner', (0, 0, 5, 3))]\n");
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  EXPECT_EQ(Shell("identify -format '%w %h %X %Y %l;' '" + path + "'"),
            "22 13 +0 +0 ;20 12 +2 +1 Photo;6 5 +9 +4 Shade;4 4 +17 +9 Hidden;5 3 +0 +0 Corner;");
  // ImageMagick applies a layer's opacity to its alpha: the corner layer, opaque itself, at 200.
  const std::string corner = Shell("convert '" + path + "[4]' -depth 8 rgba:-");
  ASSERT_EQ(corner.size(), 5u * 3 * 4);
  EXPECT_NEAR(static_cast<uint8_t>(corner[3]), 200, 1);
  const std::string merged = Shell("convert '" + path + "[0]' -depth 8 rgb:-");
  ASSERT_EQ(merged.size(), 22u * 13 * 3);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 22; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(merged.data()) + 3 * (y * 22 + x);
      ASSERT_EQ((TRGB{p[2], p[1], p[0]}), test::Pixel24(composite, x, y)) << x << "," << y;
    }
}

// A layer section of one record "ab" with the given rectangle and channels.
Bytes LayerSection(int count, int32_t top, int32_t left, int32_t bottom, int32_t right,
                   const std::vector<std::pair<int, Bytes>>& channels) {
  Bytes info;
  Be16(info, count);
  for (int v : {top, left, bottom, right}) Be32(info, static_cast<uint32_t>(v));
  Be16(info, static_cast<int>(channels.size()));
  for (const auto& [id, data] : channels) {
    Be16(info, id);
    Be32(info, static_cast<uint32_t>(data.size()));
  }
  Append(info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
  Be32(info, 12);
  Be32(info, 0);
  Be32(info, 0);
  Append(info, {2, 'a', 'b', 1});
  for (const auto& c : channels) Append(info, c.second);
  Bytes section;
  Be32(section, static_cast<uint32_t>(info.size()));
  Append(section, info);
  Be32(section, 0);
  return section;
}

// Compression code 0 (raw) followed by the channel's bytes.
Bytes RawChannel(size_t bytes, uint8_t value) {
  Bytes b{0, 0};
  b.insert(b.end(), bytes, value);
  return b;
}

TEST(PsdLayers, BadLayerSectionsFailCleanly) {
  // 4 bytes fill the 2 x 2 rectangle from (1, 1) to (3, 3).
  const Bytes red = RawChannel(4, 200);
  const Bytes rgb2x2 = LayerSection(1, 1, 1, 3, 3, {{0, red}, {1, red}, {2, red}});
  const struct {
    const char* name;
    Bytes section;
  } cases[] = {
      {"more layers than the section holds", LayerSection(2000, 1, 1, 3, 3, {{0, red}, {1, red}, {2, red}})},
      {"a channel past the section", [&] {
         Bytes s = rgb2x2;
         s[4 + 2 + 16 + 2 + 2 + 1] = 99; // the first channel's length, now 99 << 16
         return s;
       }()},
      {"a huge rectangle with two rows of data", LayerSection(1, 0, 0, 30000, 30000, {{0, {0, 1, 0, 2, 0, 2, 0x81, 0, 0x81, 0}}})},
      {"a rectangle wider than 32 bits", LayerSection(1, 0, INT32_MIN, 1, INT32_MAX, {{0, red}})},
      {"compression code 7", LayerSection(1, 1, 1, 3, 3, {{0, {0, 7, 1, 2, 3, 4}}})},
      {"a deflated channel that cannot fill its rectangle", LayerSection(1, 0, 0, 10000, 30000, {{0, {0, 2, 0x78, 0x9c, 3, 0}}})},
      {"raw rows cut short", LayerSection(1, 1, 1, 3, 3, {{0, RawChannel(3, 1)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    d.data.assign(12, 100);
    d.layers = c.section;
    TImageView view;
    EXPECT_NE(LoadLayersInto(view, d.Build()), "");
  }
  // A layer of a clipping group far outside the document stays clipped to it.
  {
    const Bytes red1 = RawChannel(1, 200);
    // A one-pixel layer 500 million pixels left of the document.
    Bytes far = LayerSection(1, 0, -500000000, 1, -499999999, {{0, red1}, {1, red1}, {2, red1}});
    far[4 + 2 + 16 + 2 + 3 * 6 + 8 + 1] = 1; // clipping: clipped to the layer below
    Doc d;
    d.data.assign(12, 100);
    d.layers = far;
    TImageView view;
    ASSERT_EQ(LoadLayersInto(view, d.Build()), "");
    // The record does not cover the canvas, so a canvas layer comes first, then "ab".
    ASSERT_EQ(view.LayersCount(), 2);
    EXPECT_EQ(view.Layers(1).PosX, -500000000);
    TIKBitmap composite;
    view.LayersDrawTo(composite);
    // The clipped layer does not stretch the composite, which stays at the document's 2 x 2.
    EXPECT_EQ(composite.Width(), 2);
    EXPECT_EQ(composite.Height(), 2);
  }
  Doc good;
  good.data.assign(12, 100);
  good.layers = rgb2x2;
  TImageView view;
  // The same section without damage loads: "ab" sits at (1, 1) with all three channels 200.
  ASSERT_EQ(LoadLayersInto(view, good.Build()), "");
  ASSERT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.Layers(1).Name, "ab");
  EXPECT_EQ(test::Pixel24(*view.Layers(1).Bitmap(), 1, 1), Grey(200));
}

} // namespace
} // namespace ink
