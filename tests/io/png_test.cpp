// PNG reader and writer: fixtures written by Pillow, ImageMagick and netpbm.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <limits>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::FixturePalette;
using test::PatternRGB;
using test::ReadFileBytes;

// Checks the PNG reader and writer through TImageIO. The reader tests load fixture files and
// compare every pixel with a generator function, then check the parameters the reader fills in:
// depth, samples, interlacing, resolution, text and background. They also check progress reports
// across interlace passes and that damaged files are refused. The writer tests save bitmaps with
// Save, which attaches the bitmap and then runs an optional setup on Params before
// SaveToStreamPNG. Chunks and BE32 then split the output so IHDR, pHYs, bKGD, PLTE, tRNS and IDAT
// can be inspected. Most writer tests load the file back and compare pixels with the source.
TRGB Grey(int v) { return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

// One fixture's expectations: every field is compared against the loaded bitmap or the TIOParams
// the reader filled in.
struct PngCase {
  const char* file;
  TIKPixelFormat format;
  int bits, samples;
  bool interlaced;
  std::function<TRGB(int, int)> colour; // ik24RGB pixels
  std::function<int(int, int)> alpha;   // -1: no alpha channel
};

// Every fixture is expected to decode to ik24RGB, whatever its stored depth, colour type or
// palette. For example, grey2 at (1, 0) gives (1 + 0) % 4 * 255 / 3 = 85, and grey16 at (1, 0)
// keeps 5000 >> 8 = 19.
std::vector<PngCase> Cases() {
  // Returning -1 for every pixel tells the test that the loaded bitmap must have no alpha channel.
  auto none = [](int, int) { return -1; };
  return {
      {"rgb8.png", ik24RGB, 8, 3, false, PatternRGB, none},
      {"rgba8.png", ik24RGB, 8, 4, false, PatternRGB, [](int x, int) { return (x * 20) % 256; }},
      {"grey8.png", ik24RGB, 8, 1, false, [](int x, int y) { return Grey(PatternRGB(x, y).r); }, none},
      {"greyalpha8.png", ik24RGB, 8, 2, false, [](int x, int y) { return Grey(PatternRGB(x, y).r); },
       [](int x, int) { return (255 - 9 * x) % 256; }},
      {"grey2.png", ik24RGB, 2, 1, false, [](int x, int y) { return Grey((x + 2 * y) % 4 * 255 / 3); }, none},
      {"grey4.png", ik24RGB, 4, 1, false, [](int x, int y) { return Grey((x + 2 * y) % 16 * 255 / 15); },
       none},
      // 16-bit samples keep their high byte.
      {"grey16.png", ik24RGB, 16, 1, false,
       [](int x, int y) { return Grey(((x * 5000 + y * 300) % 65536) >> 8); }, none},
      {"rgb16.png", ik24RGB, 16, 3, false, PatternRGB, none},
      {"palette1.png", ik24RGB, 1, 1, false, [](int x, int y) { return FixturePalette((x + y) % 2); }, none},
      {"palette4.png", ik24RGB, 4, 1, false, [](int x, int y) { return FixturePalette((x + y) % 16); }, none},
      {"palette8.png", ik24RGB, 8, 1, false, [](int x, int y) { return FixturePalette((x + y) % 16); }, none},
      {"palette8_trns.png", ik24RGB, 8, 1, false, [](int x, int y) { return FixturePalette((x + y) % 16); },
       [](int x, int y) {
         // The tRNS chunk maps palette index 0 to fully transparent and index 1 to 128. Every
         // other index stays opaque.
         const int i = (x + y) % 16;
         return i == 0 ? 0 : i == 1 ? 128 : 255;
       }},
      {"rgb8_trns.png", ik24RGB, 8, 3, false, PatternRGB,
       [](int x, int y) { return PatternRGB(x, y) == PatternRGB(3, 2) ? 0 : 255; }},
      {"interlaced.png", ik24RGB, 8, 3, true, PatternRGB, none},
      {"interlaced_rgba.png", ik24RGB, 8, 4, true, PatternRGB, [](int x, int) { return (x * 20) % 256; }},
  };
}

// Parameterised over Cases(), so each fixture runs as a separate test named after its file.
class PngFixtureTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFixtureTest, LoadsItsPixelsAndParameters) {
  const PngCase& c = GetParam();
  // Each fixture loads twice. The second pass holds a ScopedMinFileSize of 0 for the load, which
  // the trace labels as the file-located buffer. The unique_ptr releases it at the end of that
  // iteration, so the first pass is unaffected.
  for (bool onFile : {false, true}) {
    SCOPED_TRACE(onFile ? "file-located buffer" : "memory buffer");
    std::unique_ptr<test::ScopedMinFileSize> scope;
    if (onFile) scope = std::make_unique<test::ScopedMinFileSize>(0);
    TImageIO io;
    TIKBitmap b;
    const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath(std::string("png/") + c.file)), ioPNG);
    ASSERT_FALSE(r.aborting) << r.error;
    const TIOParams& p = io.Params();
    ASSERT_EQ(b.Width(), test::kPatternW);
    ASSERT_EQ(b.Height(), test::kPatternH);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(p.BitsPerSample, c.bits);
    EXPECT_EQ(p.SamplesPerPixel, c.samples);
    EXPECT_EQ(p.PNG_Interlaced, c.interlaced);
    EXPECT_EQ(p.ImageCount, 1);
    // All fixtures are expected to report 300 dpi.
    EXPECT_EQ(p.DpiX, 300);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        // ASSERT stops at the first wrong pixel instead of flooding the log with one failure per
        // pixel.
        ASSERT_EQ(test::Pixel24(b, x, y), c.colour(x, y)) << x << "," << y;
        const int a = c.alpha(x, y);
        if (a >= 0) {
          ASSERT_TRUE(b.HasAlphaChannel());
          ASSERT_EQ(test::Pixel8(*b.AlphaChannel(), x, y), a) << x << "," << y;
        }
      }
    // Checking pixel (0, 0) is enough, because each alpha generator in Cases() is either -1
    // everywhere or non-negative everywhere.
    if (c.alpha(0, 0) < 0) {
      EXPECT_FALSE(b.HasAlphaChannel());
    }
  }
}

// The name generator drops the extension, for example "rgb8.png" becomes "rgb8", because gtest
// names cannot contain dots.
INSTANTIATE_TEST_SUITE_P(Fixtures, PngFixtureTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
  std::string n = param.param.file;
  return n.substr(0, n.find('.'));
});

// A 1-bit grey file is kept as ik1g rather than widened to 24 bits. Set bits lie on every third
// diagonal.
TEST(PngReader, OneBitGreyLoadsAsBits) {
  TImageIO io;
  TIKBitmap b;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/grey1.png")), ioPNG);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_EQ(b.PixelFormat(), ik1g);
  EXPECT_EQ(io.Params().BitsPerSample, 1);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(test::PixelBit(b, x, y), (x + y) % 3 == 0) << x << "," << y;
}

// text_phys72.png holds two text entries, one of them compressed. Keys and values come back as
// parallel lists in file order.
TEST(PngReader, TextsResolutionAndBackground) {
  TImageIO io;
  TIKBitmap b;
  auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/text_phys72.png")), ioPNG);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(io.Params().DpiX, 72);
  EXPECT_EQ(io.Params().DpiY, 72);
  EXPECT_EQ(io.Params().PNG_TextKeys, (std::vector<std::string>{"Title", "Comment"}));
  EXPECT_EQ(io.Params().PNG_TextValues, (std::vector<std::string>{"Inkvale fixture", "compressed text"}));

  // Without a background chunk the background stays what the object had.
  io.SetBackground(0x123456);
  // rgb8.png has no bKGD chunk, so PNG_Background must still equal the value set just before.
  r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/rgb8.png")), ioPNG);
  EXPECT_EQ(io.Params().PNG_Background, 0x123456);
  r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/bkgd.png")), ioPNG);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(io.Params().PNG_Background, RGBToColor(TRGB{0x30, 0x20, 0x10}));
}

// Progress is collected through OnProgress. The reports must rise, end at 100 and cover the
// passes.
TEST(PngReader, InterlacedProgressRunsAcrossThePasses) {
  TImageIO io;
  TIKBitmap b;
  std::vector<int> seen;
  io.OnProgress = [&](void*, int p) { seen.push_back(p); };
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/interlaced.png")), ioPNG);
  ASSERT_FALSE(r.aborting) << r.error;
  // At least one report per pass of the seven Adam7 passes.
  ASSERT_GE(seen.size(), 7u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  // Within the passes: 7 passes x 7 rows, so the first report is Trunc(100 / 49) = 2.
  EXPECT_EQ(seen.front(), 2);
}

// Each case damages a fresh copy of a good file, and the load must abort.
TEST(PngReader, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = ReadFileBytes(DataPath("png/rgb8.png"));
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Byte 29 is the first byte of the IHDR CRC: 8 signature bytes, then 4 length, 4 type and 13
  // data bytes. The "image data" case lands 20 bytes from the end, past IEND's 12 bytes and the
  // 4-byte CRC before it, inside the data of the chunk before IEND. The cut of 30 bytes removes
  // IEND and the tail of the image data.
  const Case cases[] = {
      {"signature", [](std::vector<uint8_t>& d) { d[1] = 'X'; }},
      {"header crc", [](std::vector<uint8_t>& d) { d[29] ^= 0xFF; }},
      {"image data", [](std::vector<uint8_t>& d) { d[d.size() - 20] ^= 0x55; }},
      {"cut in the data", [](std::vector<uint8_t>& d) { d.resize(d.size() - 30); }},
      {"empty", [](std::vector<uint8_t>& d) { d.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    TImageIO io;
    TIKBitmap b;
    EXPECT_TRUE(test::LoadBytes(io, b, bytes, ioPNG).aborting);
  }
}

// ---- writer ---------------------------------------------------------------------------

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};
// Splits a PNG into chunks, starting at offset 8 just past the signature. Each chunk is a 4-byte
// big-endian length, a 4-byte type, the data and a 4-byte CRC, hence the step of 12 + len. The
// loop stops when fewer than 12 bytes remain, and CRCs are not checked.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& f) {
  std::vector<Chunk> out;
  size_t i = 8;
  while (i + 12 <= f.size()) {
    const size_t len = (size_t{f[i]} << 24) | (size_t{f[i + 1]} << 16) | (size_t{f[i + 2]} << 8) | f[i + 3];
    out.push_back({std::string(f.begin() + static_cast<long>(i) + 4, f.begin() + static_cast<long>(i) + 8),
                   std::vector<uint8_t>(f.begin() + static_cast<long>(i) + 8,
                                        f.begin() + static_cast<long>(i + 8 + len))});
    i += 12 + len;
  }
  return out;
}
// Reads a big-endian 32-bit value at the given offset, as PNG stores all multi-byte numbers.
uint32_t BE32(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// The setup runs after the bitmap is attached and before the save, so it can change Params for
// this save only. EXPECT is used rather than ASSERT because an ASSERT cannot return from a
// function that has a return value.
std::vector<uint8_t> Save(TIKBitmap& b, const std::function<void(TIOParams&)>& setup = {}) {
  TImageIO io;
  io.SetAttachedBitmap(&b);
  if (setup) setup(io.Params());
  TMemoryStream s;
  io.SaveToStreamPNG(s);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return s.Bytes();
}

// A plain 24-bit bitmap saved with no setup shows the writer's defaults.
TEST(PngWriter, DefaultParameters) {
  TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH, PatternRGB);
  const auto file = Save(b);
  const auto chunks = Chunks(file);
  ASSERT_FALSE(chunks.empty());
  ASSERT_EQ(chunks[0].type, "IHDR");
  // IHDR data holds width and height in bytes 0 to 7, then depth, colour type, compression, filter
  // and interlace in bytes 8 to 12.
  EXPECT_EQ(chunks[0].data[8], 8);  // depth
  EXPECT_EQ(chunks[0].data[9], 2);  // RGB
  EXPECT_EQ(chunks[0].data[12], 0); // not interlaced
  std::vector<uint8_t> idat;
  bool phys = false, bkgd = false, text = false;
  for (const Chunk& c : chunks) {
    if (c.type == "pHYs") {
      phys = true;
      // 11811 pixels per metre is 300 dpi: 300 / 0.0254 = 11811.02. Unit byte 1 means metres.
      EXPECT_EQ(BE32(c.data, 0), 11811u);
      EXPECT_EQ(BE32(c.data, 4), 11811u);
      EXPECT_EQ(c.data[8], 1);
    }
    if (c.type == "bKGD") {
      bkgd = true;
      // For colour type 2, bKGD holds three 16-bit samples, so six zero bytes means black.
      EXPECT_EQ(c.data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    }
    if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") text = true;
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
  }
  EXPECT_TRUE(phys);
  EXPECT_TRUE(bkgd);
  EXPECT_FALSE(text);
  // zlib header: deflate, and level 5 flagged among the "fast" levels 2 to 5 (FLEVEL 1).
  ASSERT_GE(idat.size(), 2u);
  // The low nibble of the zlib CMF byte is the method, where 8 means deflate. The top two bits of
  // FLG are FLEVEL.
  EXPECT_EQ(idat[0] & 0x0F, 8);
  EXPECT_EQ(idat[1] >> 6, 1);
  // Every row has filter type 0.
  std::vector<uint8_t> raw(static_cast<size_t>(test::kPatternH) * (1 + 3 * test::kPatternW));
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
  // uncompress reports the actual length, so equality proves the stream holds exactly the expected
  // rows.
  ASSERT_EQ(rawLen, raw.size());
  for (int y = 0; y < test::kPatternH; ++y)
    EXPECT_EQ(raw[static_cast<size_t>(y) * (1 + 3 * test::kPatternW)], 0);

  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  EXPECT_EQ(test::DiffPixels(back, b), "");
}

// An alpha channel that is opaque everywhere is dropped: colour type 2. One pixel below 255 makes
// the writer keep it: colour type 6, RGBA.
TEST(PngWriter, AlphaKeptOnlyWhenItSaysSomething) {
  TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH, PatternRGB);
  b.AlphaChannel(); // all 255
  EXPECT_EQ(Chunks(Save(b))[0].data[9], 2);
  test::SetPixel24(b, 0, 0, TRGB{1, 2, 3});
  // Scanline 2, index 5 is pixel (5, 2), which is checked after the reload.
  b.AlphaChannel()->Scanline(2)[5] = 77;
  const auto file = Save(b);
  EXPECT_EQ(Chunks(file)[0].data[9], 6);
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*back.AlphaChannel(), 5, 2), 77);
  EXPECT_EQ(test::Pixel8(*back.AlphaChannel(), 4, 2), 255);
  EXPECT_EQ(test::DiffPixels(back, b), "");
}

// Each case changes one writer option and checks IHDR's colour type, depth and interlace byte. The
// file must still load.
TEST(PngWriter, OptionsRoundTrip) {
  struct Case {
    const char* name;
    std::function<void(TIOParams&)> setup;
    int colourType, depth, interlace;
  };
  const Case cases[] = {
      {"interlaced", [](TIOParams& p) { p.PNG_Interlaced = true; }, 2, 8, 1},
      {"all filters, level 9", [](TIOParams& p) { p.PNG_Filter = ioPNG_FILTER_ALL, p.PNG_Compression = 9; },
       2, 8, 0},
      {"paeth", [](TIOParams& p) { p.PNG_Filter = ioPNG_FILTER_PAETH; }, 2, 8, 0},
      {"one sample of 8 bits: palette", [](TIOParams& p) { p.SamplesPerPixel = 1; }, 3, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eleven colours: any palette of 256 holds them exactly.
    TIKBitmap b = test::MakeRGB(test::kPatternW, test::kPatternH,
                                [](int x, int y) { return FixturePalette((x * y) % 11); });
    const auto file = Save(b, c.setup);
    const auto chunks = Chunks(file);
    EXPECT_EQ(chunks[0].data[9], c.colourType);
    EXPECT_EQ(chunks[0].data[8], c.depth);
    EXPECT_EQ(chunks[0].data[12], c.interlace);
    TImageIO io;
    TIKBitmap back;
    ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
    // The palette case is not compared pixel by pixel; only its colour type and the reload are
    // checked.
    if (c.colourType != 3) {
      EXPECT_EQ(test::DiffPixels(back, b), "");
    }
  }
}

// With SamplesPerPixel 1, a picture whose pixels all have r = g = b is written as colour type 0
// and reads back unchanged. The largest value here is 8 * 20 + 4 = 164.
TEST(PngWriter, GreyAndOneBitChoices) {
  // One sample: a grey picture is written as grey.
  TIKBitmap grey = test::MakeRGB(9, 5, [](int x, int y) { return Grey(x * 20 + y); });
  auto file = Save(grey, [](TIOParams& p) { p.SamplesPerPixel = 1; });
  EXPECT_EQ(Chunks(file)[0].data[9], 0);
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  EXPECT_EQ(test::DiffPixels(back, grey), "");

  // One bit: a two-colour picture becomes 1-bit grey, the darker colour black.
  TIKBitmap two = test::MakeRGB(10, 4, [](int x, int) {
    // {0, 0, 200} is darker than {10, 240, 10}, so columns 0 to 2 become black (bit false) and the
    // rest white (bit true).
    return x < 3 ? TRGB{0, 0, 200} : TRGB{10, 240, 10};
  });
  file = Save(two, [](TIOParams& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; });
  EXPECT_EQ(Chunks(file)[0].data[9], 0);
  EXPECT_EQ(Chunks(file)[0].data[8], 1);
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  ASSERT_EQ(back.PixelFormat(), ik1g);
  EXPECT_FALSE(test::PixelBit(back, 1, 1));
  EXPECT_TRUE(test::PixelBit(back, 5, 1));

  // 16-bit grey words.
  TIKBitmap words(6, 3, ik16g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      reinterpret_cast<uint16_t*>(words.Scanline(y))[x] = static_cast<uint16_t>(x * 10000 + y);
  file = Save(words, [](TIOParams& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; });
  EXPECT_EQ(Chunks(file)[0].data[8], 16);
  TImageIO native;
  // The native pixel format keeps the 16-bit grey words instead of converting them to ik24RGB.
  native.SetNativePixelFormat(true);
  ASSERT_FALSE(test::LoadBytes(native, back, file, ioPNG).aborting);
  ASSERT_EQ(back.PixelFormat(), ik16g);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(back.Scanline(2))[4], 40002);
}

TEST(PngWriter, PaletteBackgroundAndExtremeResolution) {
  TIKBitmap b = test::MakeRGB(12, 6, [](int x, int y) { return FixturePalette((x + y) % 7); });
  const TRGB background = FixturePalette(4);
  const auto file = Save(b, [&](TIOParams& p) {
    p.SamplesPerPixel = 1;
    p.PNG_Background = RGBToColor(background);
    p.DpiX = std::numeric_limits<int>::max(); // pixels per metre past 2^31: clamped, not overflowed
  });
  std::vector<uint8_t> plte, bkgd, phys;
  for (const Chunk& c : Chunks(file)) {
    if (c.type == "PLTE") plte = c.data;
    if (c.type == "bKGD") bkgd = c.data;
    if (c.type == "pHYs") phys = c.data;
  }
  // For a palette image, bKGD is a single palette index.
  ASSERT_EQ(bkgd.size(), 1u);
  // Guards the PLTE reads below: the index's three bytes must lie inside the palette.
  ASSERT_LT(3u * bkgd[0] + 2, plte.size());
  // The background index names the background's own entry of the quantized palette.
  EXPECT_EQ(plte[3 * bkgd[0]], background.r);
  EXPECT_EQ(plte[3 * bkgd[0] + 1], background.g);
  EXPECT_EQ(plte[3 * bkgd[0] + 2], background.b);
  ASSERT_EQ(phys.size(), 9u);
  // The pixels-per-metre field is clamped to 0x7FFFFFFF, the largest value a PNG 32-bit field
  // allows.
  EXPECT_EQ(std::vector<uint8_t>(phys.begin(), phys.begin() + 4), (std::vector<uint8_t>{0x7f, 0xff, 0xff, 0xff}));
}

// One pixel with alpha 0 in a palette save. tRNS is the single byte 0, so entry 0 is transparent
// and all entries past the tRNS data stay opaque. The reload shows (2, 1) transparent and its
// neighbour opaque.
TEST(PngWriter, TransparentPaletteUsesEntryZero) {
  TIKBitmap b = test::MakeRGB(8, 4, [](int x, int) { return FixturePalette(x % 3); });
  b.AlphaChannel()->Fill(255);
  b.AlphaChannel()->Scanline(1)[2] = 0;
  const auto file = Save(b, [](TIOParams& p) { p.SamplesPerPixel = 1; });
  bool trns = false;
  for (const Chunk& c : Chunks(file))
    if (c.type == "tRNS") {
      trns = true;
      EXPECT_EQ(c.data, std::vector<uint8_t>{0});
    }
  EXPECT_TRUE(trns);
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*back.AlphaChannel(), 2, 1), 0);
  EXPECT_EQ(test::Pixel8(*back.AlphaChannel(), 3, 1), 255);
}

// Three keys and two values: only two text chunks are written, and "Extra" has no value and is
// dropped.
TEST(PngWriter, TextChunksAsManyAsTheShorterList) {
  TIKBitmap b = test::MakeRGB(3, 3, PatternRGB);
  const auto file = Save(b, [](TIOParams& p) {
    p.PNG_TextKeys = {"Author", "Title", "Extra"};
    p.PNG_TextValues = {"me", "picture"};
  });
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, file, ioPNG).aborting);
  EXPECT_EQ(io.Params().PNG_TextKeys, (std::vector<std::string>{"Author", "Title"}));
  EXPECT_EQ(io.Params().PNG_TextValues, (std::vector<std::string>{"me", "picture"}));
}

} // namespace
} // namespace ink
