#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Bitmap.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

// Large enough to be held compact; odd widths give every format row padding.
constexpr int kW = 301, kH = 240;

// Every row of b, padding included, as reading it gives them.
std::vector<uint8_t> RowBytes(const TIKBitmap& b) {
  std::vector<uint8_t> bytes, scratch(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ReadRow(y, scratch.data());
    bytes.insert(bytes.end(), row, row + b.RowLen());
  }
  return bytes;
}

// The same rows from a plain copy, made without compact pixels.
std::vector<uint8_t> PlainRowBytes(TIKBitmap& b) {
  TIKBitmap copy;
  copy.AssignImage(b);
  copy.MakeOwnRows();
  EXPECT_FALSE(copy.IsCompact());
  std::vector<uint8_t> bytes;
  for (int y = 0; y < copy.Height(); ++y) bytes.insert(bytes.end(), copy.Scanline(y), copy.Scanline(y) + copy.RowLen());
  return bytes;
}

TEST(CompactPixels, OneBitPictureReadsAsItsConversion) {
  const TIKBitmap bits = test::MakeBits(kW, kH, [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; });
  for (TIKPixelFormat f : {ik24RGB, ik8g}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap compact;
    ASSERT_TRUE(compact.HoldBits(bits, f));
    EXPECT_TRUE(compact.IsCompact());
    EXPECT_EQ(compact.PixelFormat(), f);
    TIKBitmap converted(bits);
    converted.SetPixelFormat(f); // the conversion: white 255, black 0, padding 0
    ASSERT_EQ(converted.PixelFormat(), f);
    EXPECT_EQ(RowBytes(compact), PlainRowBytes(converted));
    EXPECT_EQ(PlainRowBytes(compact), PlainRowBytes(converted));
    TIKBitmap grey(kW, kH, f);
    ASSERT_TRUE(grey.ShareBitsOf(compact));
    EXPECT_EQ(RowBytes(grey), RowBytes(compact));
  }
}

TEST(CompactPixels, FillHoldsOneRowUntilARowIsWritten) {
  TIKBitmap b(kW, kH, ik24RGB);
  b.Fill(0x3060C0);
  ASSERT_TRUE(b.IsCompact());
  EXPECT_FALSE(b.IsMemoryResident());
  EXPECT_EQ(test::Pixel24(b, kW - 1, kH - 1), (TRGB{0x30, 0x60, 0xC0}));
  EXPECT_EQ(b.ReadRow(kH - 1, nullptr)[3 * kW], 0); // padding
  b.FillRect(1, 2, 3, 4, 0xFFFFFF);
  EXPECT_FALSE(b.IsCompact());
  EXPECT_EQ(test::Pixel24(b, 2, 3), (TRGB{255, 255, 255}));
  EXPECT_EQ(test::Pixel24(b, 0, 3), (TRGB{0x30, 0x60, 0xC0}));
  b.Fill(0xFFFFFF);
  EXPECT_TRUE(b.IsCompact());
  EXPECT_TRUE(b.Full());
  // Small buffers, file-located ones and caller memory keep their rows.
  TIKBitmap small(20, 20, ik24RGB);
  small.Fill(0);
  EXPECT_FALSE(small.IsCompact());
  std::vector<uint8_t> memory(static_cast<size_t>(TIKBitmap::CalcRowLen(kW, 24, 32)) * kH);
  TIKBitmap wrapped;
  ASSERT_TRUE(wrapped.EncapsulateMemory(memory.data(), kW, kH, ik24RGB, true, ikboTOPLEFT));
  wrapped.Fill(0xFFFFFF);
  EXPECT_FALSE(wrapped.IsCompact());
  EXPECT_EQ(memory[5], 255);
}

TEST(CompactPixels, SharedRowsStayTheSameForTheOtherBuffer) {
  TIKBitmap a = test::MakeNoise(kW, kH, ik24RGB, 7);
  const std::vector<uint8_t> before = RowBytes(a);
  TIKBitmap b(1, 1, ik24RGB);
  b.AlphaChannel();
  ASSERT_TRUE(b.ShareImage(a));
  EXPECT_TRUE(a.IsCompact());
  EXPECT_TRUE(b.IsCompact());
  EXPECT_TRUE(b.HasAlphaChannel()); // kept: only the pixels are taken
  EXPECT_EQ(RowBytes(b), before);
  TIKBitmap c(b); // a copy of compact pixels holds the same ones
  EXPECT_TRUE(c.IsCompact());
  b.Scanline(5)[0] ^= 0xFF; // a write gives b rows of its own
  EXPECT_FALSE(b.IsCompact());
  EXPECT_EQ(RowBytes(a), before);
  EXPECT_EQ(RowBytes(c), before);
  EXPECT_NE(RowBytes(b), before);
  c.FreeImage();
  a.MakeOwnRows(); // the last holder takes the rows back
  EXPECT_TRUE(a.IsMemoryResident());
  EXPECT_EQ(RowBytes(a), before);
  // Refused: a palette, a small picture, itself.
  TIKBitmap palette = test::MakeNoise(kW, kH, ik8p, 3);
  EXPECT_FALSE(b.ShareImage(palette));
  TIKBitmap small = test::MakeNoise(10, 10, ik24RGB, 3);
  EXPECT_FALSE(b.ShareImage(small));
  EXPECT_FALSE(b.ShareImage(b));
}

TEST(CompactPixels, ConversionsAndCopiesSeeThePlainPixels) {
  TIKBitmap bits = test::MakeBits(kW, kH, [](int x, int y) { return (x / 3 + y) % 4 == 0; });
  TIKBitmap compact;
  ASSERT_TRUE(compact.HoldBits(bits, ik24RGB));
  TIKBitmap plain(bits);
  plain.SetPixelFormat(ik24RGB);
  for (TIKPixelFormat f : {ik8g, ik48RGB, ik8p}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap a(compact), b(plain);
    a.SetPixelFormat(f);
    b.SetPixelFormat(f);
    EXPECT_EQ(test::DiffPixels(a, b), "");
  }
  TIKBitmap crop(50, 40, ik24RGB), cropPlain(50, 40, ik24RGB);
  compact.CopyRectTo(crop, 7, 9, 0, 0, 50, 40);
  plain.CopyRectTo(cropPlain, 7, 9, 0, 0, 50, 40);
  EXPECT_EQ(test::DiffPixels(crop, cropPlain), "");
  compact.Resize(kW + 5, kH - 3, 0x00FF00, 255, ikhLeft, ikvTop);
  plain.Resize(kW + 5, kH - 3, 0x00FF00, 255, ikhLeft, ikvTop);
  EXPECT_EQ(PlainRowBytes(compact), PlainRowBytes(plain));
}

} // namespace
} // namespace ink
