/*
 * Tests the bitmap buffer: row layout and padding, allocation and its refusals, filling and the
 * full flag, resizing with alignment, the alpha channel made on request and its merge, copying and
 * moving regions, assigning, swapping and wrapping caller memory. BitmapLocation runs one fixed
 * sequence of edits with the buffer in one memory block, in fragments and in a temporary file, and
 * requires identical pixels each way. Storage limits are process-wide settings, so the tests that
 * change them restore them through TearDown, their own reset calls or StorageSettingsGuard.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "core/Bitmap.h"
#include "core/BitmapSettings.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::MakeBits;
using test::MakeRGB;
using test::Pixel24;

TEST(Bitmap, RowLenPadsToFourBytes) {
  // Row length is the width's bytes rounded up to a multiple of 4. For example, 33 one-bit pixels
  // need 5 bytes and get 8, and 3 ik48RGB pixels need 18 and get 20.
  struct Case {
    int width;
    TIKPixelFormat format;
    int rowLen;
  } cases[] = {
      {5, ik1g, 4},   {32, ik1g, 4},   {33, ik1g, 8},    {5, ik24RGB, 16}, {4, ik24RGB, 12},
      {1, ik8g, 4},   {7, ik16g, 16},  {3, ik48RGB, 20}, {3, ik32RGB, 12}, {3, ik32f, 12},
      {1, ikCMYK, 4}, {2, ikCIELab, 8}, {5, ik8p, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.format)) + " width " + std::to_string(c.width));
    TIKBitmap b(c.width, 3, c.format);
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.RowLen(), c.rowLen);
    EXPECT_EQ(b.BitCount(), BitCountOf(c.format));
  }
}

TEST(Bitmap, RowsLieBottomUpInOneAlignedBlock) {
  TIKBitmap b(5, 4, ik24RGB);
  ASSERT_EQ(b.Location(), ikMemory);
  // Row 0 sits at the highest address, with each later row one RowLen lower, so the rows are
  // contiguous and stored bottom-up.
  EXPECT_EQ(b.Scanline(0) - b.Scanline(3), 3 * b.RowLen());
  // The lowest address, the start of the last row, is aligned to 64 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Scanline(3)) % 64, 0u);
}

TEST(Bitmap, RowPaddingOfANewImageIsZero) {
  // Each round dirties every row, so a block reused from the previous round must still come back
  // with zeroed padding.
  for (int round = 0; round < 3; ++round) {
    TIKBitmap b(5, 3, ik24RGB); // 15 pixel bytes in rows of 16
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(b.Scanline(y)[15], 0) << round;
      std::memset(b.Scanline(y), 0xFF, 16); // dirty the block for the next round
    }
  }
}

TEST(Bitmap, AllocateRefusesImpossibleSizesCleanly) {
  const struct {
    int w, h;
    TIKPixelFormat f;
  } cases[] = {{0, 10, ik24RGB}, {10, 0, ik24RGB}, {-5, 10, ik8g}, {10, 10, iknull},
               {INT_MAX, INT_MAX, ik48RGB}, {INT_MAX, 1, ik48RGB}, {1 << 20, 1 << 20, ik24RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIKBitmap b(8, 8, ik24RGB);
    // Zero, negative, null-format and overflowing sizes all fail. The buffer held an 8 x 8 image
    // beforehand, yet it is left empty with zero width and height.
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
  }
}

TEST(Bitmap, AllocateWithSameShapeKeepsPixelsUnlessForced) {
  TIKBitmap b(4, 4, ik8g);
  b.Fill(77);
  EXPECT_FALSE(b.FullReallocate());
  // The same width, height and format keep the pixels. With the full-reallocate flag set, the
  // buffer is rebuilt, the flag clears, and Full is false afterwards.
  EXPECT_TRUE(b.Allocate(4, 4, ik8g));
  EXPECT_EQ(b.Scanline(2)[1], 77);
  b.SetFullReallocate(true);
  EXPECT_TRUE(b.Allocate(4, 4, ik8g));
  EXPECT_FALSE(b.FullReallocate());
  EXPECT_FALSE(b.Full());
}

TEST(Bitmap, FillSetsFullOnlyForTheFormatsMaximum) {
  const struct {
    TIKPixelFormat f;
    double value;
    bool full;
  } cases[] = {
      {ik24RGB, 0xFFFFFF, true}, {ik24RGB, 0x808080, false}, {ik8g, 255, true},   {ik8g, 254, false},
      {ik1g, 1, true},           {ik1g, 0, false},           {ik16g, 65535, true}, {ik16g, 255, false},
      {ik32f, 1.0, true},        {ik32f, 0.5, false},        {ik48RGB, 0xFFFFFF, true}, {ikCMYK, 0xFFFFFF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.f)) + " " + std::to_string(c.value));
    TIKBitmap b(5, 3, c.f);
    // Full is true only for the format's maximum: 255 for ik8g but not 254, and 65535 for ik16g
    // but not 255.
    b.Fill(c.value);
    EXPECT_EQ(b.Full(), c.full);
    if (c.f != ik32f) { // 1.0f is not made of 0xFF bytes
      TIKBitmap copy(b);
      // SyncFull recomputes the flag from a copy's pixel bytes, and the result must agree with
      // what Fill set.
      copy.SyncFull();
      EXPECT_EQ(copy.Full(), c.full);
    }
  }
}

TEST(Bitmap, FillStoresColourValuesAsBlueGreenRed) {
  TIKBitmap b(3, 2, ik24RGB);
  b.Fill(0x112233); // red 0x33, green 0x22, blue 0x11
  EXPECT_EQ(Pixel24(b, 2, 1), (TRGB{0x11, 0x22, 0x33}));
  TIKBitmap w(2, 2, ik48RGB);
  w.Fill(0x0000FF);
  uint16_t words[3];
  std::memcpy(words, w.Scanline(0), 6);
  EXPECT_EQ(words[0], 65535); // red first
  EXPECT_EQ(words[1], 0);
  EXPECT_EQ(words[2], 0);
}

TEST(Bitmap, SystemColoursAreResolvedBeforeFilling) {
  TIKBitmap b(2, 2, ik24RGB);
  const TColor buttonFace = clSystemColorFlag | 15;
  b.Fill(buttonFace);
  EXPECT_EQ(Pixel24(b, 0, 0), ColorToRGB(ResolveColor(buttonFace)));
  // Resolving strips the system flag and leaves a plain colour whose top byte is zero.
  EXPECT_EQ(ResolveColor(buttonFace) & 0xFF000000, 0);
}

TEST(Bitmap, FillRectClampsAndSetsBits) {
  TIKBitmap b = MakeBits(13, 3, [](int, int) { return false; });
  // The arguments are x1, y1, x2, y2 inclusive, then the value. x1 = −4 is clamped to 0, so pixels
  // 0 to 9 of row 1 are set and 10 to 12 stay clear.
  b.FillRect(-4, 1, 9, 1, 1);
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(test::PixelBit(b, x, 1), x <= 9) << x;
    EXPECT_FALSE(test::PixelBit(b, x, 0));
  }
  b.FillRect(0, 2, 12, 1, 1); // y2 < y1: nothing
  EXPECT_FALSE(test::PixelBit(b, 0, 2));
}

// FillRect against Fill of a one-pixel picture: every byte of the span takes the filled
// pixel's bytes, every byte outside keeps its own. Spans start and end at every bit of a byte.
TEST(Bitmap, FillRectWritesExactlyItsSpanInEveryFormat) {
  for (TIKPixelFormat f : {ik1g, ik8g, ik8p, ik16g, ik24RGB, ik32f, ik48RGB, ikCMYK, ikCIELab}) {
    TIKBitmap one(1, 1, f);
    one.Fill(7);
    // Bytes per pixel. This is zero for ik1g, which is therefore compared bit by bit.
    const int bpp = one.BitCount() / 8;
    for (int x1 = 0; x1 < 10; ++x1)
      for (int x2 : {x1, x1 + 1, x1 + 7, x1 + 8, x1 + 9, 18, 25}) {
        // A different noise seed per span keeps filled and untouched bytes from matching by
        // chance.
        TIKBitmap b = test::MakeNoise(19, 2, f, static_cast<uint32_t>(x1 * 31 + x2));
        const TIKBitmap before(b);
        b.FillRect(x1, 1, x2, 1, 7);
        for (int x = 0; x < 19; ++x) {
          const bool inside = x >= x1 && x <= x2;
          if (f == ik1g) {
            ASSERT_EQ(test::PixelBit(b, x, 1), inside ? test::PixelBit(one, 0, 0) : test::PixelBit(before, x, 1))
                << x1 << ".." << x2 << " x " << x;
            continue;
          }
          const uint8_t* expected = inside ? one.Scanline(0) : before.Scanline(1) + x * bpp;
          ASSERT_EQ(std::memcmp(b.Scanline(1) + x * bpp, expected, static_cast<size_t>(bpp)), 0)
              << f << " " << x1 << ".." << x2 << " x " << x;
        }
        // Row 0, padding included, must come out untouched.
        ASSERT_EQ(std::memcmp(b.Scanline(0), before.Scanline(0), static_cast<size_t>(b.RowLen())), 0);
      }
  }
}

struct ResizeCase {
  const char* name;
  int w, h, nw, nh;
  TIKHAlign ha;
  TIKVAlign va;
  // Where old pixel (x, y) lands: old column = map(new column), -1 for background.
  int (*oldX)(int);
  int (*oldY)(int);
};

TEST(Bitmap, ResizeAlignsAndFills) {
  // Centred growth shifts by half the added size, rounded down: 10 to 14 and 10 to 15 both shift
  // by 2. Right and bottom alignment shift by the whole difference, such as 3.
  const ResizeCase cases[] = {
      {"grow right", 10, 10, 14, 10, ikhLeft, ikvTop, [](int x) { return x < 10 ? x : -1; }, [](int y) { return y; }},
      {"crop right", 10, 10, 6, 10, ikhLeft, ikvTop, [](int x) { return x; }, [](int y) { return y; }},
      {"grow centred", 10, 10, 14, 10, ikhCenter, ikvTop, [](int x) { return x >= 2 && x < 12 ? x - 2 : -1; }, [](int y) { return y; }},
      {"shrink centred", 10, 10, 6, 10, ikhCenter, ikvTop, [](int x) { return x + 2; }, [](int y) { return y; }},
      {"grow right-aligned", 10, 10, 13, 10, ikhRight, ikvTop, [](int x) { return x >= 3 ? x - 3 : -1; }, [](int y) { return y; }},
      {"shrink from bottom", 10, 10, 10, 7, ikhLeft, ikvBottom, [](int x) { return x; }, [](int y) { return y + 3; }},
      {"grow down centred", 10, 10, 10, 15, ikhLeft, ikvCenter, [](int x) { return x; }, [](int y) { return y >= 2 && y < 12 ? y - 2 : -1; }},
      {"grow both", 10, 10, 12, 11, ikhLeft, ikvTop, [](int x) { return x < 10 ? x : -1; }, [](int y) { return y < 10 ? y : -1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto colour = [](int x, int y) { return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200}; };
    TIKBitmap b = MakeRGB(c.w, c.h, colour);
    b.AlphaChannel()->Fill(90);
    // New pixels get the background colour and alpha 7, while old pixels keep the alpha 90 they
    // were filled with.
    b.Resize(c.nw, c.nh, 0x0A0B0C, 7, c.ha, c.va);
    ASSERT_EQ(b.Width(), c.nw);
    ASSERT_EQ(b.Height(), c.nh);
    ASSERT_EQ(b.AlphaChannel()->Width(), c.nw);
    for (int y = 0; y < c.nh; ++y)
      for (int x = 0; x < c.nw; ++x) {
        const int ox = c.oldX(x), oy = c.oldY(y);
        const bool old = ox >= 0 && oy >= 0;
        ASSERT_EQ(Pixel24(b, x, y), old ? colour(ox, oy) : (TRGB{0x0A, 0x0B, 0x0C})) << x << "," << y;
        ASSERT_EQ(test::Pixel8(*b.AlphaChannel(), x, y), old ? 90 : 7) << x << "," << y;
      }
  }
}

TEST(Bitmap, SizeSettersOnAnEmptyBufferOnlyStoreTheNumber) {
  TIKBitmap b;
  b.SetWidth(40);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), iknull);
  b.SetHeight(30);
  b.SetPixelFormat(ik24RGB); // a format on a sized empty buffer allocates it
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Height(), 30);
}

TEST(Bitmap, WidthSetterKeepsTheTopLeftCorner) {
  TIKBitmap b = MakeRGB(6, 4, [](int x, int y) { return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1}; });
  // Narrowing and then heightening keeps the top-left pixels in place, so rows 0 to 3 still hold
  // the old content.
  b.SetWidth(3);
  b.SetHeight(5);
  ASSERT_EQ(b.Width(), 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel24(b, x, y), (TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1}));
}

TEST(Bitmap, AlphaChannelIsCreatedOpaqueOnRequest) {
  TIKBitmap b(7, 5, ik24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // The first call creates the channel at the image's size, as ik8g, with every value 255.
  TIKBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(a->PixelFormat(), ik8g);
  EXPECT_EQ(a->Width(), 7);
  EXPECT_EQ(a->Height(), 5);
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(test::Pixel8(*a, 6, 4), 255);
  // The alpha channel has no alpha channel of its own.
  EXPECT_EQ(a->AlphaChannel(), nullptr);
}

TEST(Bitmap, RemoveAlphaChannelMergesOntoTheBackground) {
  // c becomes k + floor((c - k) * a / 256) per channel.
  const int values[] = {0, 1, 100, 128, 254, 255};
  for (int c : values)
    for (int k : values)
      for (int a : values) {
        TIKBitmap b(1, 1, ik24RGB);
        test::SetPixel24(b, 0, 0, TRGB{static_cast<uint8_t>(c), static_cast<uint8_t>(c), static_cast<uint8_t>(c)});
        b.AlphaChannel()->Fill(a);
        b.RemoveAlphaChannel(true, static_cast<TColor>(k | (k << 8) | (k << 16)));
        const int d = c - k;
        // Negative products round toward minus infinity. For c = 0, k = 255, a = 128: d·a =
        // −32640, and −32640 / 256 = −127.5, floored to −128, so the result is 255 − 128 = 127.
        const int expected = k + (d * a >= 0 ? d * a / 256 : -((-d * a + 255) / 256));
        ASSERT_EQ(Pixel24(b, 0, 0).r, expected) << c << " " << k << " " << a;
        ASSERT_FALSE(b.HasAlphaChannel());
      }
}

TEST(Bitmap, CopyRectToClipsAgainstBothBuffers) {
  TIKBitmap src = MakeRGB(8, 8, [](int x, int y) { return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9}; });
  TIKBitmap dst = MakeRGB(5, 5, [](int, int) { return TRGB{1, 1, 1}; });
  src.CopyRectTo(dst, 2, 3, -1, -2, 4, 4); // moves the source start by (1, 2), 3 x 2 remain
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool copied = x < 3 && y < 2;
      // Destination (x, y) takes source (x + 3, y + 5), the start (2, 3) moved by (1, 2).
      EXPECT_EQ(Pixel24(dst, x, y), copied ? (TRGB{static_cast<uint8_t>(x + 3), static_cast<uint8_t>(y + 5), 9}) : (TRGB{1, 1, 1}));
    }
}

TEST(Bitmap, CopyRectToMovesBitsAtAnyOffset) {
  auto pattern = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
  TIKBitmap src = MakeBits(29, 6, pattern);
  // Offsets 0 and 8 keep bytes aligned, while 3 and 11 make every copied bit change its position
  // within a byte.
  for (int dx : {0, 3, 8, 11}) {
    TIKBitmap dst = MakeBits(40, 6, [](int, int) { return true; });
    src.CopyRectTo(dst, 5, 1, dx, 0, 17, 5);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= dx && x < dx + 17 && y < 5;
        ASSERT_EQ(test::PixelBit(dst, x, y), inside ? pattern(x - dx + 5, y + 1) : true) << dx << " " << x << "," << y;
      }
  }
  TIKBitmap rgb = MakeRGB(4, 4, [](int, int) { return TRGB{7, 7, 7}; });
  src.CopyRectTo(rgb, 0, 0, 0, 0, 4, 4);
  // Copying 1-bit into 24-bit colour turns set bits white and clear bits black.
  EXPECT_EQ(Pixel24(rgb, 1, 0), pattern(1, 0) ? (TRGB{255, 255, 255}) : TRGB{});
  TIKBitmap grey(4, 4, ik8g);
  grey.Fill(3);
  rgb.CopyRectTo(grey, 0, 0, 0, 0, 4, 4); // unsupported pair: nothing copied
  EXPECT_EQ(test::Pixel8(grey, 0, 0), 3);
}

TEST(Bitmap, MoveRegionFillsTheSourceWhenAsked) {
  TIKBitmap b(6, 1, ik8g);
  for (int x = 0; x < 6; ++x) b.Scanline(0)[x] = static_cast<uint8_t>(10 + x);
  // Moves x 0..2 to start at x = 2. The overlapping pixel 2 takes the moved 10, and the uncovered
  // source pixels 0 and 1 get the fill 99.
  b.MoveRegion(0, 0, 2, 0, 2, 0, 99, true);
  const uint8_t expected[6] = {99, 99, 10, 11, 12, 15};
  EXPECT_EQ(std::memcmp(b.Scanline(0), expected, 6), 0);
}

TEST(Bitmap, MoveRegionToOrFromFarAwayCorners) {
  TIKBitmap b(6, 1, ik8g);
  for (int x = 0; x < 6; ++x) b.Scanline(0)[x] = static_cast<uint8_t>(10 + x);
  // The source corner at INT_MIN: its visible part lands beyond the image; only the fill shows.
  b.MoveRegion(INT_MIN, 0, 1, 0, 0, 0, 99, true);
  const uint8_t filled[6] = {99, 99, 12, 13, 14, 15};
  EXPECT_EQ(std::memcmp(b.Scanline(0), filled, 6), 0);
  // A destination corner at INT_MAX, INT_MIN puts the whole region outside, and with no fill
  // requested the row must not change.
  b.MoveRegion(0, 0, 5, 0, INT_MAX, INT_MIN, 7, false);
  EXPECT_EQ(std::memcmp(b.Scanline(0), filled, 6), 0);
}

TEST(Bitmap, AssignCopiesEverythingAndAlphaFollowsTheSource) {
  TIKBitmap src = test::MakeNoise(9, 7, ik8p, 3);
  src.AlphaChannel()->Fill(12);
  src.SetDefaultDitherMethod(ikOrdered);
  TIKBitmap dst(3, 3, ik24RGB);
  // Assign takes the pixels, the palette, the dither method and the alpha channel from the source.
  dst.Assign(src);
  EXPECT_EQ(test::DiffPixels(dst, src), "");
  EXPECT_EQ(dst.PaletteEntry(200), src.PaletteEntry(200));
  EXPECT_EQ(dst.DefaultDitherMethod(), ikOrdered);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*dst.AlphaChannel(), 8, 6), 12);
  TIKBitmap plain(2, 2, ik8g);
  // Assigning a source without alpha removes the destination's alpha.
  dst.Assign(plain);
  EXPECT_FALSE(dst.HasAlphaChannel());
}

TEST(Bitmap, AssignImageKeepsTheOwnAlphaChannel) {
  TIKBitmap dst(4, 4, ik24RGB);
  dst.AlphaChannel()->Fill(33);
  TIKBitmap src = test::MakeNoise(4, 4, ik24RGB, 1);
  // AssignImage copies pixels only; the destination keeps its own alpha.
  dst.AssignImage(src);
  EXPECT_EQ(test::DiffPixels(dst, src), "");
  EXPECT_EQ(test::Pixel8(*dst.AlphaChannel(), 0, 0), 33);
  TIKBitmap empty;
  // An empty source leaves the destination as it was.
  dst.AssignImage(empty);
  EXPECT_EQ(test::DiffPixels(dst, src), "");
}

TEST(Bitmap, SwitchToMovesTheWholeImage) {
  TIKBitmap a = test::MakeNoise(5, 5, ik24RGB, 9);
  const TIKBitmap expected(a);
  a.AlphaChannel();
  a.SetContrast(12);
  TIKBitmap b(2, 2, ik8g);
  // Everything moves into b, contrast and alpha included, and a is left empty with contrast 0.
  a.SwitchTo(b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Contrast(), 0);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(test::DiffPixels(b, expected), "");
  EXPECT_EQ(b.Contrast(), 12);
  EXPECT_TRUE(b.HasAlphaChannel());
}

TEST(Bitmap, WrapsAndCopiesCallerMemoryInBothRowOrders) {
  uint8_t mem[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8}; // two rows of 4 bytes
  TIKBitmap wrapped;
  // Wraps mem without copying it: row 0 is its first four bytes, and writes through the bitmap
  // land in mem.
  ASSERT_TRUE(wrapped.EncapsulateMemory(mem, 4, 2, ik8g, true, ikboTOPLEFT));
  EXPECT_EQ(wrapped.Scanline(0)[0], 1);
  wrapped.Scanline(1)[3] = 42;
  EXPECT_EQ(mem[7], 42);
  TIKBitmap bottomUp;
  // With bottom-left order, the last memory row becomes row 0, so row 0 starts with 5.
  ASSERT_TRUE(bottomUp.CopyFromMemory(mem, 4, 2, ik8g, ikboBOTTOMLEFT, 4));
  EXPECT_EQ(bottomUp.Scanline(0)[0], 5);
  EXPECT_EQ(bottomUp.Scanline(1)[0], 1);
  wrapped.FreeImage();
  EXPECT_EQ(mem[0], 1); // never freed nor touched
}

TEST(Bitmap, QueriesOverPixelBytesOnly) {
  TIKBitmap bits = MakeBits(11, 2, [](int, int) { return false; });
  bits.Scanline(0)[1] |= 0x1F; // padding bits beyond the width
  // Pixels x = 8..10 sit in the top three bits of byte 1, so the 0x1F bits lie wholly in padding
  // and must be ignored.
  EXPECT_TRUE(bits.IsAllBlack());
  bits.Fill(1);
  bits.SyncFull();
  EXPECT_TRUE(bits.Full());
  EXPECT_TRUE(MakeRGB(3, 3, [](int x, int) { return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x)}; }).IsGrayScale());
  EXPECT_FALSE(MakeRGB(3, 3, [](int x, int) { return TRGB{static_cast<uint8_t>(x), 0, 0}; }).IsGrayScale());
}

// The same sequence of operations gives the same pixels whether the buffer lives in one
// block, in fragments or in a temporary file.
enum class Where { Memory, Fragments, File };

class BitmapLocation : public ::testing::TestWithParam<Where> {
protected:
  void SetUp() override {
    // A minimum file size of 0 sends every image to a temporary file. A 5000-byte block limit
    // splits the 97 x 61 colour image (61 rows of 292 bytes) into fragments.
    if (GetParam() == Where::File) SetDefaultMinFileSize(0);
    if (GetParam() == Where::Fragments) SetMaxMemoryBlock(5000);
  }
  void TearDown() override {
    // Restores −1 and 0, the settings the memory case and the reference run use.
    SetDefaultMinFileSize(-1);
    SetMaxMemoryBlock(0);
  }
};

TIKBitmap RunSequence() {
  TIKBitmap b = test::MakeNoise(97, 61, ik24RGB, 5);
  // The steps cover fills, the alpha channel, resizing, copies between buffers and format changes,
  // so each storage path goes through all of them.
  b.FillRect(10, 10, 30, 20, 0x123456);
  b.AlphaChannel()->FillRect(0, 0, 40, 40, 17);
  b.Resize(120, 50, 0xABCDEF, 3, ikhCenter, ikvBottom);
  TIKBitmap copy(b);
  copy.MoveRegion(5, 5, 60, 30, 20, 10, 0x00FF00, true);
  copy.CopyRectTo(b, 0, 0, 33, 7, 40, 40);
  b.SetPixelFormat(ik8g);
  b.SetPixelFormat(ik1g);
  b.SetPixelFormat(ik24RGB);
  b.RemoveAlphaChannel(true, 0x404040);
  return b;
}

TEST_P(BitmapLocation, BehavesExactlyLikeMemory) {
  TIKBitmap where = RunSequence();
  if (GetParam() == Where::File) {
    EXPECT_EQ(where.Location(), ikFile);
    EXPECT_EQ(std::filesystem::path(where.TempFileName()).filename().string().rfind("IMG", 0), 0u);
  }
  if (GetParam() == Where::Fragments) {
    EXPECT_TRUE(where.IsFragmented());
  }
  // The reference run must use plain memory, so the settings are reset before it.
  SetDefaultMinFileSize(-1);
  SetMaxMemoryBlock(0);
  TIKBitmap memory = RunSequence();
  EXPECT_EQ(memory.Location(), ikMemory);
  EXPECT_FALSE(memory.IsFragmented());
  EXPECT_EQ(test::DiffPixels(where, memory), "");
}

TEST_P(BitmapLocation, TwoRowsCanBeHeldAtOnce) {
  TIKBitmap b(16, 8, ik8g);
  for (int y = 0; y < 8; ++y) std::memset(b.Scanline(y), y, 16);
  // GetRow holds row 2 until FreeRow, while Scanline maps rows one at a time, so row5 is read
  // before the next Scanline call.
  uint8_t* row2 = b.GetRow(2);
  uint8_t* row5 = b.Scanline(5);
  row2[0] = 200;
  EXPECT_EQ(row5[0], 5);
  b.Scanline(6)[0] = 201; // unmaps row 5, keeps row 2
  EXPECT_EQ(row2[1], 2);
  // Releasing the held row must keep the 200 written through it.
  b.FreeRow(2);
  EXPECT_EQ(b.Scanline(2)[0], 200);
  EXPECT_EQ(b.Scanline(6)[0], 201);
}

INSTANTIATE_TEST_SUITE_P(Locations, BitmapLocation, ::testing::Values(Where::Memory, Where::Fragments, Where::File));

// Restores the process-wide storage settings a fallback test changes.
struct StorageSettingsGuard {
  // Runs at scope exit, even when an ASSERT returns early, so a failing test cannot leave its
  // settings to later tests.
  ~StorageSettingsGuard() {
    SetDefaultMinFileSize(-1);
    SetTempFolder("");
    SetMaxMemoryBlock(0);
    SetFragmentationEnabled(true);
    SetFileFallbackEnabled(true);
  }
};

// Reads back what was written, so a fallback that only looks right would still fail.
void ExpectUsable(TIKBitmap& b) {
  // Writes each whole row, padding included, and then reads the last byte back.
  for (int y = 0; y < b.Height(); ++y) std::memset(b.Scanline(y), y + 1, static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < b.Height(); ++y) ASSERT_EQ(b.Scanline(y)[b.RowLen() - 1], y + 1) << y;
}

TEST(Bitmap, NoTemporaryFileFallsBackToMemory) {
  StorageSettingsGuard restore;
  SetDefaultMinFileSize(0); // every image belongs in a file ...
  SetTempFolder("/nonexistent/inkvale-no-such-folder"); // ... which cannot be made
  TIKBitmap b;
  ASSERT_TRUE(b.Allocate(40, 30, ik24RGB));
  EXPECT_EQ(b.Location(), ikMemory);
  ExpectUsable(b);
}

TEST(Bitmap, NoMemoryFallsBackToATemporaryFile) {
  StorageSettingsGuard restore;
  SetMaxMemoryBlock(64); // no block, and no fragment, of the image fits
  TIKBitmap b;
  // A 40-pixel colour row needs 120 bytes, more than the 64 allowed, so not even one row fits in
  // memory.
  ASSERT_TRUE(b.Allocate(40, 30, ik24RGB));
  EXPECT_EQ(b.Location(), ikFile);
  EXPECT_EQ(std::filesystem::path(b.TempFileName()).filename().string().rfind("IMG", 0), 0u);
  ExpectUsable(b);
  // Without the file fallback the allocation fails and leaves an empty buffer.
  SetFileFallbackEnabled(false);
  TIKBitmap none;
  EXPECT_FALSE(none.Allocate(40, 30, ik24RGB));
  EXPECT_EQ(none.Width(), 0);
  EXPECT_EQ(none.Height(), 0);
}

TEST(Bitmap, LocationSetterMovesThePixels) {
  TIKBitmap b = test::MakeNoise(33, 17, ik24RGB, 2);
  const TIKBitmap expected(b);
  // Moving to a file and back must keep every pixel.
  b.SetLocation(ikFile);
  EXPECT_EQ(b.Location(), ikFile);
  EXPECT_EQ(test::DiffPixels(b, expected), "");
  b.SetLocation(ikMemory);
  EXPECT_EQ(b.Location(), ikMemory);
  EXPECT_EQ(test::DiffPixels(b, expected), "");
}

} // namespace
} // namespace ink
