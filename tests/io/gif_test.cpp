// The GIF codec against files written by other programs (tests/data/make_gif_fixtures.py),
// its refusals, the loader's composition of animated files, and the writer checked by our
// reader, by formulas over the file's bytes and by Pillow.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "IoTestUtil.h"
#include "PillowOracle.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/gif/Gif.h"
#include "io/gif/GifLzw.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::ReadFileBytes;

// The pictures of the fixtures, as make_gif_fixtures.py describes them.
TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }
// Example: index 53 gives red 53, green 202 and blue 37 × 53 mod 256 = 169.
TRGB WheelColour(int i) { return Rgb(i, 255 - i, (37 * i) % 256); }
// Example: x = 2, y = 3 gives (14 + 39) mod 251 = 53.
int WheelIndex(int x, int y) { return (7 * x + 13 * y) % 251; }
// A linear congruential sequence seeded with 1. Each value is bits 16 to 23 of the state, taken
// modulo the given number. First step: the state becomes 1103527590, shifting it right by 16 gives
// 16838, and its low byte is 198.
std::vector<int> Noise(int n, int modulo) {
  std::vector<int> out;
  uint64_t s = 1;
  for (int i = 0; i < n; ++i) {
    s = (s * 1103515245 + 12345) % (1ull << 31);
    out.push_back(static_cast<int>((s >> 16) & 0xFF) % modulo);
  }
  return out;
}
// kScreen is the screen background colour expected from the animated fixture.
const TRGB kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kWhite = Rgb(255, 255, 255),
           kBlack = Rgb(0, 0, 0), kScreen = Rgb(10, 20, 30);
// Any index other than 0 or 1 maps to blue.
TRGB Rgb3(int i) { return i == 0 ? kRed : i == 1 ? kGreen : kBlue; }

// Bundles the bitmap, the loader and the outcome of one load.
struct TLoaded {
  TIKBitmap bitmap;
  TImageIO io;
  bool aborting = false;
  std::string error;
};

// The image index is set before loading, so it selects which frame of an animated file is
// composed.
std::unique_ptr<TLoaded> LoadGifBytes(const std::vector<uint8_t>& bytes, int imageIndex = 0) {
  // Kept behind a unique_ptr, so the bitmap and the loader keep the addresses they had during the
  // load when the result is returned.
  auto l = std::make_unique<TLoaded>();
  l->io.Params().SetImageIndex(imageIndex);
  const auto r = test::LoadBytes(l->io, l->bitmap, bytes, ioGIF);
  l->aborting = r.aborting;
  l->error = r.error;
  return l;
}
std::unique_ptr<TLoaded> LoadGifFile(const std::string& name, int imageIndex = 0) {
  return LoadGifBytes(ReadFileBytes(DataPath("gif/" + name)), imageIndex);
}

TRGB PixelOf(const TIKBitmap& b, int x, int y) {
  // Bit pictures map a set bit to white and a clear bit to black, so they compare with the same
  // colour functions as 24-bit pictures.
  if (b.PixelFormat() == ik1g) return GetBit(b.Scanline(y), x) ? kWhite : kBlack;
  return test::Pixel24(b, x, y);
}
int AlphaOf(const TIKBitmap& b, int x, int y) {
  const TIKBitmap* a = b.AlphaChannelIfAny();
  // A picture without an alpha channel counts as fully opaque.
  return a ? a->Scanline(y)[x] : 255;
}

// Counts the pixels that differ from expected (and reports the first).
int Mismatches(const TIKBitmap& b, const std::function<TRGB(int, int)>& expected) {
  int bad = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (!(PixelOf(b, x, y) == expected(x, y)) && bad++ == 0) ADD_FAILURE() << "first difference at " << x << ", " << y;
  return bad;
}

TEST(Gif, FixturesOfOtherProgramsLoadAsTheirMakersMeant) {
  const std::vector<int> noise = Noise(160 * 120, 256);
  struct Case {
    const char* file;
    int width, height;
    TIKPixelFormat format;
    int bitsPerSample;
    std::function<TRGB(int, int)> pixel;
    const char* version;
    bool interlaced;
  };
  const Case cases[] = {
      {"pattern_pillow.gif", 13, 7, ik24RGB, 8, test::PatternRGB, "GIF87a", false},
      {"gif87a_magick.gif", 13, 7, ik24RGB, 7, test::PatternRGB, "GIF87a", false},
      {"interlaced_magick.gif", 29, 37, ik24RGB, 8, [](int x, int y) { return WheelColour(WheelIndex(x, y)); },
       "GIF89a", true},
      {"noise_pillow.gif", 160, 120, ik24RGB, 8, [&](int x, int y) { return WheelColour(noise[static_cast<size_t>(y * 160 + x)]); },
       "GIF87a", false},
      {"bilevel_blackwhite_netpbm.gif", 13, 7, ik1g, 1, [](int x, int y) { return (x + y) % 3 == 0 ? kWhite : kBlack; },
       "GIF87a", false},
      {"bilevel_whiteblack_gifbuild.gif", 13, 7, ik24RGB, 1,
       [](int x, int y) { return (x + y) % 3 == 0 ? kWhite : kBlack; }, "GIF87a", false},
      {"local_table_gifbuild.gif", 5, 3, ik24RGB, 1, [](int x, int y) { return (x * y) % 2 ? Rgb(255, 255, 0) : kBlue; },
       "GIF87a", false},
      {"transparent_unused_gifbuild.gif", 6, 4, ik24RGB, 2, [](int x, int y) { return Rgb3((x + y) % 3); }, "GIF89a",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto l = LoadGifFile(c.file);
    ASSERT_FALSE(l->aborting) << l->error;
    const TIOParams& p = l->io.Params();
    EXPECT_EQ(l->bitmap.Width(), c.width);
    EXPECT_EQ(l->bitmap.Height(), c.height);
    EXPECT_EQ(l->bitmap.PixelFormat(), c.format);
    EXPECT_FALSE(l->bitmap.HasAlphaChannel());
    EXPECT_EQ(p.BitsPerSample, c.bitsPerSample);
    // The colour table size is 2 to the power of the bits per sample, so the 7-bit case expects
    // 128 entries.
    EXPECT_EQ(p.ColorMapCount, 1 << c.bitsPerSample);
    EXPECT_EQ(p.SamplesPerPixel, 1);
    EXPECT_EQ(p.GIF_Version, c.version);
    EXPECT_EQ(p.GIF_Interlaced, c.interlaced);
    EXPECT_EQ(p.ImageCount, 1);
    EXPECT_EQ(p.GIF_ImageCount, 1);
    EXPECT_EQ(p.FileType, ioGIF);
    // None of the fixtures changes the default resolution of 300.
    EXPECT_EQ(p.DpiX, 300);
    EXPECT_EQ(Mismatches(l->bitmap, c.pixel), 0);
  }
}

TEST(Gif, TransparentColourGivesAlphaExactlyAtItsPixels) {
  auto l = LoadGifFile("transparent_pillow.gif");
  ASSERT_FALSE(l->aborting) << l->error;
  ASSERT_TRUE(l->bitmap.HasAlphaChannel());
  const TIOParams& p = l->io.Params();
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  EXPECT_EQ(p.GIF_TranspColor, Rgb(250, 250, 10));
  const TRGB four[] = {Rgb(200, 30, 40), Rgb(20, 90, 220), Rgb(250, 250, 10), Rgb(0, 128, 0)};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // Within each run of four colours, (x + y) mod 4 = 2 picks the third colour, which is the
      // transparent one, so exactly those pixels get alpha 0.
      EXPECT_EQ(AlphaOf(l->bitmap, x, y), (x + y) % 4 == 2 ? 0 : 255) << x << "," << y;
      EXPECT_EQ(PixelOf(l->bitmap, x, y), four[(x + y) % 4]);
    }
  // The loader offers the transparent colour as the object's background.
  EXPECT_EQ(l->io.Background(), RGBToColor(Rgb(250, 250, 10)));
}

// The 200×100 screen shows only the first image, 50 pixels square at (10, 10). Everything outside
// it is transparent and carries the screen colour.
TEST(Gif, AnimatedFileComposesItsFirstImageOntoTheScreen) {
  auto l = LoadGifFile("animated_offset_gifbuild.gif");
  ASSERT_FALSE(l->aborting) << l->error;
  const TIOParams& p = l->io.Params();
  EXPECT_EQ(l->bitmap.Width(), 200);
  EXPECT_EQ(l->bitmap.Height(), 100);
  EXPECT_EQ(p.ImageCount, 2);
  EXPECT_EQ(p.GIF_ImageCount, 2);
  EXPECT_EQ(p.GIF_WinWidth, 200);
  EXPECT_EQ(p.GIF_Background, kScreen);
  EXPECT_EQ(p.GIF_DelayTime, 10);
  EXPECT_EQ(p.GIF_Action, ioGIF_DrawBackground);
  EXPECT_EQ(p.GIF_XPos, 0);
  EXPECT_EQ(p.GIF_Comments, std::vector<std::string>{"second frame follows"});
  ASSERT_TRUE(l->bitmap.HasAlphaChannel());
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool inside = x >= 10 && x < 60 && y >= 10 && y < 60;
      ASSERT_EQ(AlphaOf(l->bitmap, x, y), inside ? 255 : 0) << x << "," << y;
      ASSERT_EQ(PixelOf(l->bitmap, x, y), inside ? Rgb3((x - 10 + y - 10) % 3) : kScreen) << x << "," << y;
    }
}

TEST(Gif, LaterImageIsComposedAfterTheEarlierOnesDisposal) {
  // Image 0 asks to be cleared to the background; image 1 is drawn where it is not
  // transparent (its first ten columns are).
  auto l = LoadGifFile("animated_offset_gifbuild.gif", 1);
  ASSERT_FALSE(l->aborting) << l->error;
  EXPECT_EQ(l->io.Params().GIF_ImageIndex, 1);
  EXPECT_EQ(l->io.Params().GIF_Action, ioGIF_DrawBackground);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      // The second image's pattern is indexed from x = 100, but its first ten columns are
      // transparent, so only the columns from 110 to 129 are drawn. The area of the cleared first
      // image is transparent.
      const bool drawn = x >= 110 && x < 130 && y >= 40 && y < 60;
      ASSERT_EQ(AlphaOf(l->bitmap, x, y), drawn ? 255 : 0) << x << "," << y;
      if (drawn) {
        ASSERT_EQ(PixelOf(l->bitmap, x, y), Rgb3(((x - 100) * (y - 40)) % 3)) << x << "," << y;
      }
    }
}

TEST(Gif, ImageReachingPastTheScreenIsClipped) {
  auto l = LoadGifFile("image_past_screen_gifbuild.gif");
  ASSERT_FALSE(l->aborting) << l->error;
  ASSERT_EQ(l->bitmap.Width(), 10);
  ASSERT_EQ(l->bitmap.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) {
      // The screen is 10×5 and the image starts at (6, 2), so only its top-left 4×3 corner is
      // kept.
      const bool inside = x >= 6 && y >= 2;
      EXPECT_EQ(AlphaOf(l->bitmap, x, y), inside ? 255 : 0) << x << "," << y;
      if (inside) {
        EXPECT_EQ(PixelOf(l->bitmap, x, y), Rgb3((x - 6 + y - 2) % 3));
      }
    }
}

// In parameter-only mode the reader counts both images and reports the first image's own size and
// position (50 wide, at x = 10), not the screen's. It leaves the bitmap empty and sets pictureRead
// to false.
TEST(Gif, ParamsOnlyCountsTheImagesWithoutDecoding) {
  const std::vector<uint8_t> bytes = ReadFileBytes(DataPath("gif/animated_offset_gifbuild.gif"));
  TMemoryReadStream in(bytes);
  TIKBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  // The reader signals an abort through this flag, which stays false on success.
  progress.Aborting = &aborting;
  bool pictureRead = true;
  TGifReadOptions options;
  options.ParamsOnly = true;
  EXPECT_TRUE(ReadGif(in, bitmap, params, progress, options, &pictureRead).ok());
  EXPECT_FALSE(aborting);
  EXPECT_FALSE(pictureRead);
  EXPECT_TRUE(bitmap.IsEmpty());
  EXPECT_EQ(params.ImageCount, 2);
  EXPECT_EQ(params.Width, 50);
  EXPECT_EQ(params.GIF_XPos, 10);
  EXPECT_EQ(params.GIF_Action, ioGIF_DrawBackground);
}

TEST(Gif, HostileFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"signature_only.gif", "signature"},
      {"not_a_gif.gif", "signature"},
      {"header_then_nothing.gif", "nothing after the logical screen"},
      {"no_image.gif", "no image"},
      {"min_code_size_1.gif", "minimum code size 1"},
      {"min_code_size_10.gif", "minimum code size 10"},
      {"code_above_next_free.gif", "above the next free code"},
      {"full_table_without_clear.gif", "not followed by a clear code"},
      {"end_after_clear_with_data_left.gif", "after a clear code and an end code"},
      {"zero_width_image.gif", "malformed header"},
      {"huge_image_tiny_data.gif", "too large"},
      {"image_beyond_its_data.gif", "bytes of data"},
      {"huge_screen_two_dots.gif", "too large"},
      {"image_data_cut_short.gif", "truncated"},
      {"extension_cut_short.gif", "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A refused file leaves the buffer as it was; a cut one keeps the picture so far, and a
    // screen too large for its images keeps the first image.
    auto l = std::make_unique<TLoaded>();
    l->bitmap = test::MakeRGB(3, 2, [](int, int) { return Rgb(1, 2, 3); });
    const auto r = test::LoadBytes(l->io, l->bitmap, ReadFileBytes(DataPath(std::string("gif/bad/") + c.file)), ioGIF);
    EXPECT_TRUE(r.aborting);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    const std::string file = c.file;
    // The oversized screen aborts after its first image, which is one pixel wide.
    if (file == "huge_screen_two_dots.gif") {
      EXPECT_EQ(l->bitmap.Width(), 1);
    } else if (file != "image_data_cut_short.gif") {
      EXPECT_EQ(l->bitmap.Width(), 3);
      EXPECT_EQ(PixelOf(l->bitmap, 2, 1), Rgb(1, 2, 3));
    }
  }
}

TEST(Gif, CutImageDataKeepsThePictureSoFar) {
  auto l = LoadGifFile("bad/image_data_cut_short.gif");
  EXPECT_TRUE(l->aborting);
  ASSERT_EQ(l->bitmap.Width(), 13);
  ASSERT_EQ(l->bitmap.Height(), 7);
  // The first row was decoded before the data ended.
  for (int x = 0; x < 13; ++x) EXPECT_EQ(PixelOf(l->bitmap, x, 0), test::PatternRGB(x, 0)) << x;
}

// Every prefix of each good file, from empty up to one byte short, must either abort or give a
// picture identical to the full load. A prefix is never allowed to load a wrong picture.
TEST(Gif, EveryCutOfAGoodFileFailsOrLoadsTheWholePicture) {
  for (const char* file : {"pattern_pillow.gif", "interlaced_magick.gif", "transparent_pillow.gif"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> whole = ReadFileBytes(DataPath(std::string("gif/") + file));
    auto full = LoadGifBytes(whole);
    ASSERT_FALSE(full->aborting);
    for (size_t n = 0; n < whole.size(); ++n) {
      auto l = LoadGifBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
      if (l->aborting) continue;
      // Only the trailer (and what follows the image) may be missing.
      ASSERT_EQ(test::MaxChannelDiff(l->bitmap, full->bitmap), 0) << n;
    }
  }
}

// ---- writer ------------------------------------------------------------------------------

std::vector<uint8_t> SaveGif(TIKBitmap& picture, const std::function<void(TIOParams&)>& options = {}) {
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  if (options) options(io.Params());
  TMemoryStream out;
  io.SaveToStreamGIF(out);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return out.Bytes();
}

// The photo sample, cropped so the test stays quick.
TIKBitmap SamplePhoto() {
  TIKBitmap full;
  TImageIO io;
  io.SetAttachedBitmap(&full);
  io.LoadFromFile(std::string(INKVALE_SAMPLE_DIR) + "/chelsea.png");
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  TIKBitmap crop(160, 120, ik24RGB);
  // A 160×120 window starting at (100, 50) of the sample.
  full.CopyRectTo(crop, 100, 50, 0, 0, 160, 120);
  return crop;
}

TEST(GifWriter, PhotoGetsA256EntryTableAndEachPixelItsNearestEntry) {
  TIKBitmap photo = SamplePhoto();
  const std::vector<uint8_t> file = SaveGif(photo);
  // 13 bytes of header and screen descriptor, 768 bytes for a 256-entry table, and at least the
  // 8-byte graphic control extension.
  ASSERT_GT(file.size(), 13u + 768u + 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
  EXPECT_EQ(file[6] | file[7] << 8, 160);
  EXPECT_EQ(file[8] | file[9] << 8, 120);
  // Per the GIF format, 0xF7 sets the global-table flag with colour resolution 7 and size field 7,
  // which means 2 to the power 8 = 256 entries.
  EXPECT_EQ(file[10], 0xF7);
  // Graphic control extension right after the table: packed 0x08, delay 0.
  const size_t gce = 13 + 768;
  // Packed value 0x08 is disposal method 2 (restore to background) with no transparency flag,
  // followed by a zero delay.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + gce, file.begin() + gce + 6),
            (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x08, 0x00, 0x00}));
  // An empty comment extension and the trailer close the file.
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()), (std::vector<uint8_t>{0x21, 0xFE, 0x00, 0x3B}));
  std::vector<TRGB> table;
  // GIF colour tables store red, green, blue, and Rgb takes its arguments in that order.
  for (int i = 0; i < 256; ++i) table.push_back(Rgb(file[13 + 3 * i], file[14 + 3 * i], file[15 + 3 * i]));
  auto l1 = [](TRGB a, TRGB b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); };
  // Returns the smallest distance rather than an entry, so a pixel mapped to any of several
  // equally near entries still passes.
  auto nearest = [&](TRGB c) {
    int best = 1 << 30;
    for (const TRGB& t : table) best = std::min(best, l1(t, c));
    return best;
  };
  // The background index names the entry nearest to black.
  EXPECT_EQ(l1(table[file[11]], kBlack), nearest(kBlack));
  auto l = LoadGifBytes(file);
  ASSERT_FALSE(l->aborting) << l->error;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const TRGB original = test::Pixel24(photo, x, y);
      ASSERT_EQ(l1(PixelOf(l->bitmap, x, y), original), nearest(original)) << x << "," << y;
    }
}

TEST(GifWriter, PicturesOfAtMost256ColoursRoundTripExactly) {
  struct Case {
    const char* name;
    TIKBitmap picture;
    bool interlaced;
  };
  std::vector<Case> cases;
  cases.push_back({"pattern", test::MakeRGB(13, 7, test::PatternRGB), false});
  cases.push_back({"pattern interlaced", test::MakeRGB(13, 7, test::PatternRGB), true});
  cases.push_back({"wheel interlaced, 37 rows", test::MakeRGB(29, 37, [](int x, int y) { return WheelColour(WheelIndex(x, y)); }), true});
  // 4×4 blocks give 16 values of red and 16 of green at a fixed blue, which is exactly 256
  // distinct colours.
  cases.push_back({"256 colours", test::MakeRGB(64, 64, [](int x, int y) { return Rgb((x / 4) * 16, (y / 4) * 16, 77); }), false});
  cases.push_back({"256 greys", test::MakeRGB(256, 3, [](int x, int) { return Rgb(x, x, x); }), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The interlace flag set before saving must come back on load, and the pixels must match
    // exactly.
    const std::vector<uint8_t> file = SaveGif(c.picture, [&](TIOParams& p) { p.GIF_Interlaced = c.interlaced; });
    auto l = LoadGifBytes(file);
    ASSERT_FALSE(l->aborting) << l->error;
    EXPECT_EQ(l->io.Params().GIF_Interlaced, c.interlaced);
    EXPECT_EQ(test::MaxChannelDiff(l->bitmap, c.picture), 0);
  }
}

TEST(GifWriter, BitsAndPalettesKeepTheirForm) {
  TIKBitmap bits = test::MakeBits(21, 9, [](int x, int y) { return (x * y) % 5 == 1; });
  // With one bit per sample, a bit picture round-trips as ik1g, not as 24-bit.
  auto l = LoadGifBytes(SaveGif(bits, [](TIOParams& p) { p.BitsPerSample = 1; }));
  ASSERT_FALSE(l->aborting) << l->error;
  EXPECT_EQ(l->bitmap.PixelFormat(), ik1g);
  EXPECT_EQ(Mismatches(l->bitmap, [](int x, int y) { return (x * y) % 5 == 1 ? kWhite : kBlack; }), 0);

  // Two colours that are not black and white: the darker takes index 0.
  TIKBitmap two = test::MakeRGB(9, 4, [](int x, int) { return x % 2 ? Rgb(200, 10, 10) : Rgb(10, 10, 90); });
  const std::vector<uint8_t> file = SaveGif(two, [](TIOParams& p) { p.BitsPerSample = 1; });
  // 0x80 is the global-table flag with size field 0, which means two entries.
  EXPECT_EQ(file[10], 0x80);
  // The darker colour (10, 10, 90) comes first, then (200, 10, 10), each as red, green, blue
  // bytes.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 13, file.begin() + 19), (std::vector<uint8_t>{10, 10, 90, 200, 10, 10}));
  auto l2 = LoadGifBytes(file);
  EXPECT_EQ(test::MaxChannelDiff(l2->bitmap, two), 0);
}

TEST(GifWriter, AlphaTakesTheLastEntryAsTransparentSlot) {
  TIKBitmap picture = test::MakeRGB(13, 7, test::PatternRGB);
  TIKBitmap* alpha = picture.AlphaChannel();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) alpha->Scanline(y)[x] = (x + 2 * y) % 5 == 0 ? 0 : (x == 3 ? 128 : 255);
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TMemoryStream out;
  io.SaveToStreamGIF(out);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_TRUE(io.Params().GIF_FlagTranspColor);
  const std::vector<uint8_t>& file = out.Bytes();
  // The transparent slot does not shrink the table, which still has 256 entries.
  EXPECT_EQ(file[10], 0xF7);
  const size_t gce = 13 + 768;
  // Packed value 0x09 adds the transparency flag to disposal 2, and index 0xFF names entry 255,
  // the last of the 256.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + gce, file.begin() + gce + 7),
            (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x09, 0x00, 0x00, 0xFF}));
  auto l = LoadGifBytes(file);
  ASSERT_FALSE(l->aborting) << l->error;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      const bool clear = (x + 2 * y) % 5 == 0 || x == 3;
      ASSERT_EQ(AlphaOf(l->bitmap, x, y), clear ? 0 : 255) << x << "," << y;
      if (!clear) {
        ASSERT_EQ(PixelOf(l->bitmap, x, y), test::PatternRGB(x, y));
      }
    }
}

TEST(GifWriter, TwoColourPictureWithAlphaKeepsBothColoursApartFromTheSlot) {
  // A two-entry table has no room for the transparent slot: the writer takes four entries.
  TIKBitmap bits = test::MakeBits(8, 3, [](int x, int) { return x % 2 == 1; });
  TIKBitmap* alpha = bits.AlphaChannel();
  alpha->Scanline(1)[4] = 0;
  auto l = LoadGifBytes(SaveGif(bits, [](TIOParams& p) { p.BitsPerSample = 1; }));
  ASSERT_FALSE(l->aborting) << l->error;
  // Two colours plus the slot need three entries, so two bits (four entries) are written even
  // though one bit was asked for.
  EXPECT_EQ(l->io.Params().BitsPerSample, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(AlphaOf(l->bitmap, x, y), x == 4 && y == 1 ? 0 : 255);
      if (AlphaOf(l->bitmap, x, y)) {
        EXPECT_EQ(PixelOf(l->bitmap, x, y), x % 2 ? kWhite : kBlack);
      }
    }
}

TEST(GifWriter, CommentsAndOptionsAreWritten) {
  TIKBitmap picture = test::MakeRGB(5, 4, test::PatternRGB);
  const std::string longText(300, 'x');
  auto l = LoadGifBytes(SaveGif(picture, [&](TIOParams& p) {
    // The 300-byte comment exceeds a sub-block's 255-byte maximum, so it comes back as two
    // comments of 255 and 45 bytes.
    p.GIF_Comments = {"hello", longText};
    p.GIF_Version = "GIF87a";
    p.GIF_DelayTime = 25;
    p.GIF_XPos = 3;
    p.GIF_Action = ioGIF_DontRemove;
  }));
  ASSERT_FALSE(l->aborting) << l->error;
  const TIOParams& p = l->io.Params();
  // Each sub-block reads back as one comment: the long one was split at 255 bytes.
  EXPECT_EQ(p.GIF_Comments, (std::vector<std::string>{"hello", std::string(255, 'x'), std::string(45, 'x')}));
  EXPECT_EQ(p.GIF_Version, "GIF87a");
  EXPECT_EQ(p.GIF_DelayTime, 25);
  EXPECT_EQ(p.GIF_XPos, 3);
  EXPECT_EQ(p.GIF_Action, ioGIF_DontRemove);
}

// ---- hooks -------------------------------------------------------------------------------

int g_decoderCalls = 0;
void CountingDecoder(TStream& s, int h, int w, uint8_t* buffer, bool interlaced) {
  ++g_decoderCalls;
  // Delegates to the built-in decoder, so only the count differs from a normal load.
  GifLzwDecode(s, h, w, buffer, interlaced);
}
void RefusingDecoder(TStream&, int, int, uint8_t*, bool) {}

TEST(GifHooks, RecordHookElseProcessDefault) {
  const std::vector<uint8_t> file = ReadFileBytes(DataPath("gif/pattern_pillow.gif"));
  {
    TLoaded l;
    l.io.Params().GIF_LZWDecompFunc = CountingDecoder;
    g_decoderCalls = 0;
    EXPECT_FALSE(test::LoadBytes(l.io, l.bitmap, file, ioGIF).aborting);
    // One call for the file's single image.
    EXPECT_EQ(g_decoderCalls, 1);
    EXPECT_EQ(Mismatches(l.bitmap, test::PatternRGB), 0);
  }
  {
    // A hook that leaves the stream where it was has refused the data.
    TLoaded l;
    l.io.Params().GIF_LZWDecompFunc = RefusingDecoder;
    EXPECT_TRUE(test::LoadBytes(l.io, l.bitmap, file, ioGIF).aborting);
  }
  // Without any encoder a save is refused; without any decoder a load.
  SetDefaultGifLzwEncoder(nullptr);
  TIKBitmap picture = test::MakeRGB(5, 4, test::PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TMemoryStream out;
  io.SaveToStreamGIF(out);
  EXPECT_TRUE(io.Aborting());
  SetDefaultGifLzwEncoder(GifLzwEncode);
  SetDefaultGifLzwDecoder(nullptr);
  // A fresh loader, so the decoder hook recorded in earlier Params plays no part.
  TLoaded l;
  EXPECT_TRUE(test::LoadBytes(l.io, l.bitmap, file, ioGIF).aborting);
  SetDefaultGifLzwDecoder(GifLzwDecode);
  // The same loader succeeds once the default decoder is back, so the abort did not stick.
  EXPECT_FALSE(test::LoadBytes(l.io, l.bitmap, file, ioGIF).aborting);
}

// ---- an independent reader ---------------------------------------------------------------

TEST(GifWriter, PillowReadsOurFilesWithTheSamePixels) {
  test::TTempDir dir;
  struct Case {
    const char* name;
    TIKBitmap picture;
    bool interlaced;
    bool withAlpha;
  };
  std::vector<Case> cases;
  cases.push_back({"photo", SamplePhoto(), false, false});
  cases.push_back({"photo interlaced", SamplePhoto(), true, false});
  cases.push_back({"pattern with alpha", test::MakeRGB(13, 7, test::PatternRGB), false, true});
  cases.push_back({"bits", test::MakeBits(21, 9, [](int x, int y) { return (x * y) % 5 == 1; }), false, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withAlpha) {
      TIKBitmap* a = c.picture.AlphaChannel();
      for (int y = 0; y < c.picture.Height(); ++y)
        for (int x = 0; x < c.picture.Width(); ++x) a->Scanline(y)[x] = (x + y) % 4 == 0 ? 0 : 255;
    }
    const std::string gifPath = dir.File("our.gif");
    test::WriteFileBytes(gifPath, SaveGif(c.picture, [&](TIOParams& p) { p.GIF_Interlaced = c.interlaced; }));
    const test::TPillowImage pillow = test::DecodeWithPillow(gifPath);
    // Without Pillow the whole test is skipped, including any remaining cases.
    if (!pillow.available) GTEST_SKIP() << "Pillow is not installed";
    ASSERT_TRUE(pillow.opened) << pillow.error;
    auto l = LoadGifBytes(test::ReadFileBytes(gifPath));
    ASSERT_FALSE(l->aborting) << l->error;
    ASSERT_EQ(pillow.width, l->bitmap.Width());
    ASSERT_EQ(pillow.height, l->bitmap.Height());
    for (int y = 0; y < pillow.height; ++y)
      for (int x = 0; x < pillow.width; ++x) {
        // Pillow and our reader must agree on alpha at every pixel; colours are compared only
        // where the pixel is not fully transparent.
        ASSERT_EQ(pillow.Alpha(x, y), AlphaOf(l->bitmap, x, y)) << x << "," << y;
        if (pillow.Alpha(x, y) == 0) continue;
        ASSERT_EQ(pillow.Rgb(x, y), PixelOf(l->bitmap, x, y)) << x << "," << y;
      }
  }
}

} // namespace
} // namespace ink
