/*
 * Checks the raw format that TIKBitmap writes with SaveRAWToBufferOrStream and reads with
 * LoadRAWFromBufferOrStream, through a byte span or a stream with the other argument left empty or
 * null. Round trips must restore pixels, palette, the full flag, the alpha channel and rendering
 * attributes, and a buffer save must match a stream save byte for byte. CalcRAWSize must predict
 * the written length, and bad or truncated input must fail without touching the target bitmap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Bitmap.h"
#include "core/Stream.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

// An empty span sends the data to the stream, whose bytes are then the saved image.
std::vector<uint8_t> SaveToBytes(const TIKBitmap& b) {
  TMemoryStream s;
  EXPECT_TRUE(b.SaveRAWToBufferOrStream({}, &s));
  return s.Bytes();
}

// Compares pixels, full flags, palette and alpha; rendering attributes are checked by the callers.
void ExpectSameImage(const TIKBitmap& a, const TIKBitmap& b) {
  EXPECT_EQ(test::DiffPixels(a, b), "");
  EXPECT_EQ(a.Full(), b.Full());
  EXPECT_EQ(a.PaletteLength(), b.PaletteLength());
  for (int i = 0; i < a.PaletteLength(); ++i) EXPECT_EQ(a.PaletteEntry(i), b.PaletteEntry(i));
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  if (a.HasAlphaChannel()) {
    EXPECT_EQ(test::DiffPixels(*a.AlphaChannelIfAny(), *b.AlphaChannelIfAny()), "");
    EXPECT_EQ(a.AlphaChannelIfAny()->Full(), b.AlphaChannelIfAny()->Full());
  }
}

TEST(RawStream, LayoutAndSize) {
  TIKBitmap b(5, 3, ik24RGB);
  b.Fill(0xFFFFFF);
  const auto bytes = SaveToBytes(b);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), b.CalcRAWSize());
  // 76 bytes besides the pixels, then 3 rows of 16 bytes each, holding the 15 bytes of 5 ik24RGB
  // pixels.
  EXPECT_EQ(b.CalcRAWSize(), 76 + 16 * 3);
  EXPECT_EQ(std::memcmp(bytes.data(), "TIKBITMAPRAW", 12), 0);
  EXPECT_EQ(bytes[12], 0); // version 0
  // The palette count at 16 is 0, so width and height follow at 20 and 24; a 256-entry palette
  // moves them 768 bytes on, as the bad-input offsets assume.
  EXPECT_EQ(bytes[16], 0); // no palette
  EXPECT_EQ(bytes[20], 5); // width
  EXPECT_EQ(bytes[24], 3); // height
  EXPECT_EQ(bytes[28], ik24RGB);
  EXPECT_EQ(bytes[29], 1); // full
  EXPECT_EQ(bytes.back(), 0); // no alpha
  b.AlphaChannel();
  // Adding an alpha channel grows the size by 8 bytes per row of 5 pixels, plus one byte more.
  EXPECT_EQ(b.CalcRAWSize(), 76 + 16 * 3 + 8 * 3 + 1);
}

TEST(RawStream, RoundTripsEveryFormatWithPaletteAndAlpha) {
  for (TIKPixelFormat f : {ik1g, ik8p, ik8g, ik16g, ik24RGB, ik32f, ik48RGB, ik32RGB}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap b = test::MakeNoise(17, 6, f, 2);
    // Alpha is filled, changed at one pixel and marked not full, so both its content and its full
    // flag must be carried.
    b.AlphaChannel()->Fill(255);
    b.AlphaChannel()->Scanline(2)[3] = 9;
    b.AlphaChannel()->SetFull(false);
    b.SetContrast(-7);
    const auto bytes = SaveToBytes(b);
    TIKBitmap loaded;
    ASSERT_TRUE(loaded.LoadRAWFromBufferOrStream(bytes, nullptr));
    ExpectSameImage(loaded, b);
    EXPECT_EQ(loaded.Contrast(), -7);
    // Saving into a buffer of exactly CalcRAWSize bytes must give the same bytes as the stream
    // save.
    std::vector<uint8_t> buffer(static_cast<size_t>(b.CalcRAWSize()));
    ASSERT_TRUE(b.SaveRAWToBufferOrStream(buffer, nullptr));
    EXPECT_EQ(buffer, bytes);
  }
}

TEST(RawStream, RoundTripsTheRenderingAttributesAndTheRareFormats) {
  for (TIKPixelFormat f : {ik16g, ikCMYK, ikCIELab}) {
    SCOPED_TRACE(PixelFormatName(f));
    TIKBitmap b = test::MakeNoise(7, 3, f, 9);
    // Fractional black and white values check that they are stored without rounding.
    b.SetBlackValue(1000.25);
    b.SetWhiteValue(60000.5);
    const int offsets[4] = {-3, 7, 120, -128};
    for (int i = 0; i < 4; ++i) b.SetChannelOffset(i, offsets[i]);
    b.SetEnableChannelOffset(true);
    // PaletteUsed is carried whatever the format.
    b.SetPaletteUsed(17);
    const auto bytes = SaveToBytes(b);
    TIKBitmap loaded;
    ASSERT_TRUE(loaded.LoadRAWFromBufferOrStream(bytes, nullptr));
    EXPECT_EQ(loaded.PixelFormat(), f);
    ExpectSameImage(loaded, b);
    EXPECT_EQ(loaded.BlackValue(), 1000.25);
    EXPECT_EQ(loaded.WhiteValue(), 60000.5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.ChannelOffset(i), offsets[i]) << i;
    EXPECT_TRUE(loaded.EnableChannelOffset());
    EXPECT_EQ(loaded.PaletteUsed(), 17);
  }
}

TEST(RawStream, RefusesBadInputAndChangesNothing) {
  // An ik8p source with alpha, so the patch offsets below step over a full 768-byte palette.
  TIKBitmap src = test::MakeNoise(9, 4, ik8p, 1);
  src.AlphaChannel();
  const auto good = SaveToBytes(src);
  auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
    auto v = good;
    // Overwrites bytes at the offset in a copy of the good stream, leaving the rest intact.
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<long>(offset));
    return v;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"wrong magic", patched(0, {'X'})},
      {"negative version", patched(12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"palette larger than the data", patched(16, {0xFF, 0xFF, 0, 0})},
      {"negative palette", patched(16, {0, 0, 0, 0x80})},
      {"absurd width", patched(16 + 4 + 768, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative height", patched(16 + 4 + 768 + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"unknown format", patched(16 + 4 + 768 + 8, {42})},
      {"zero alignment", patched(16 + 4 + 768 + 10 + 4 + 16 + 16 + 1 + 4, {0, 0, 0, 0})},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap target = test::MakeNoise(3, 3, ik24RGB, 5);
    const TIKBitmap before(target);
    TMemoryReadStream in(c.data);
    // Each rejection must also leave the 3 by 3 target's pixels exactly as they were.
    EXPECT_FALSE(target.LoadRAWFromBufferOrStream({}, &in));
    EXPECT_EQ(test::DiffPixels(target, before), "");
  }
  // Every truncation fails cleanly and leaves the target untouched.
  for (size_t len = 0; len < good.size(); ++len) {
    TIKBitmap target = test::MakeNoise(3, 3, ik24RGB, 5);
    const TIKBitmap before(target);
    // Every prefix shorter than the full stream, including zero bytes, must be refused.
    TMemoryReadStream in(std::span<const uint8_t>(good.data(), len));
    ASSERT_FALSE(target.LoadRAWFromBufferOrStream({}, &in)) << len;
    ASSERT_EQ(test::DiffPixels(target, before), "") << len;
  }
}

TEST(RawStream, SavingIntoALongerStreamNeverShrinksIt) {
  TIKBitmap b = test::MakeNoise(5, 3, ik24RGB, 4);
  b.AlphaChannel()->Fill(7);
  for (int64_t at : {0, 10}) {
    SCOPED_TRACE(at);
    TMemoryStream s;
    // The stream starts as 1000 bytes of 0xAB so that any byte past the write shows whether it was
    // touched.
    s.Bytes().assign(1000, 0xAB);
    s.Seek(at, TSeekOrigin::Begin);
    ASSERT_TRUE(b.SaveRAWToBufferOrStream({}, &s));
    EXPECT_EQ(s.Position(), at + b.CalcRAWSize());
    // Writing at 0 or 10 overwrites in place: the position moves by CalcRAWSize, the size stays
    // 1000 and the tail keeps 0xAB.
    ASSERT_EQ(s.Size(), 1000);
    for (size_t i = static_cast<size_t>(s.Position()); i < 1000; ++i) ASSERT_EQ(s.Bytes()[i], 0xAB) << i;
    TMemoryReadStream in(std::span<const uint8_t>(s.Bytes().data() + at, static_cast<size_t>(b.CalcRAWSize())));
    TIKBitmap loaded;
    ASSERT_TRUE(loaded.LoadRAWFromBufferOrStream({}, &in));
    ExpectSameImage(loaded, b);
  }
}

TEST(RawStream, AnEmptyBufferRoundTripsAsAnEmptyBuffer) {
  TIKBitmap none; // iknull, 0 x 0
  TIKBitmap emptyRgb;
  emptyRgb.SetPixelFormat(ik24RGB); // a format but no pixels
  for (TIKBitmap* b : {&none, &emptyRgb}) {
    SCOPED_TRACE(PixelFormatName(b->PixelFormat()));
    const auto bytes = SaveToBytes(*b);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), b->CalcRAWSize());
    TIKBitmap target = test::MakeNoise(3, 3, ik24RGB, 5);
    // The target starts with pixels and alpha, so loading an empty image must clear both.
    target.AlphaChannel();
    TMemoryReadStream in(bytes);
    ASSERT_TRUE(target.LoadRAWFromBufferOrStream({}, &in));
    // Loading consumes exactly the saved bytes.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(target.Height(), 0);
    // The format survives without pixels: iknull stays iknull and ik24RGB stays ik24RGB.
    EXPECT_EQ(target.PixelFormat(), b->PixelFormat());
    EXPECT_FALSE(target.HasAlphaChannel());
  }
}

TEST(RawStream, SaveRefusesASmallBuffer) {
  TIKBitmap b(4, 4, ik8g);
  // One byte short of CalcRAWSize must be refused.
  std::vector<uint8_t> small(static_cast<size_t>(b.CalcRAWSize() - 1));
  EXPECT_FALSE(b.SaveRAWToBufferOrStream(small, nullptr));
}

} // namespace
} // namespace ink
