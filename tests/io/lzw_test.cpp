// The shared LZW coder in both of its forms: GIF's (least significant bit first) and TIFF's
// (most significant bit first with early change), the latter against a strip libtiff wrote.

#include <gtest/gtest.h>

#include <random>

#include "IoTestUtil.h"
#include "io/common/Lzw.h"

namespace ink {
namespace {

using io::LzwDecode;
using io::TLzwBitOrder;
using io::TLzwEncoder;
using io::TLzwOptions;
using io::TLzwStop;

// The generator of tests/data/make_gif_fixtures.py.
std::vector<uint8_t> Noise(size_t n, int modulo) {
  std::vector<uint8_t> out;
  uint64_t s = 1;
  for (size_t i = 0; i < n; ++i) {
    s = (s * 1103515245 + 12345) % (1ull << 31);
    out.push_back(static_cast<uint8_t>(((s >> 16) & 0xFF) % static_cast<uint64_t>(modulo)));
  }
  return out;
}

TLzwOptions Gif(int m) { return {m, TLzwBitOrder::LsbFirst, false}; }
TLzwOptions Tiff() { return {8, TLzwBitOrder::MsbFirst, true}; }

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, const TLzwOptions& o) {
  TLzwEncoder e(o);
  e.Add(data.data(), data.size());
  e.Finish();
  return e.Bytes();
}

TEST(Lzw, DecodesAStripLibtiffWrote) {
  const std::vector<uint8_t> strip = test::ReadFileBytes(test::DataPath("lzw/noise16_msb_early.lzw"));
  ASSERT_FALSE(strip.empty());
  const std::vector<uint8_t> want = Noise(200 * 100, 16);
  std::vector<uint8_t> out(want.size());
  const auto r = LzwDecode(strip, out, Tiff());
  EXPECT_EQ(r.Stop, TLzwStop::EndCode);
  EXPECT_EQ(r.Written, want.size());
  EXPECT_EQ(out, want);
}

TEST(Lzw, RoundTripsInBothFormsThroughSeveralFullTables) {
  struct Case {
    const char* name;
    TLzwOptions options;
    int symbols;
  };
  const Case cases[] = {{"GIF m=2", Gif(2), 4},   {"GIF m=3", Gif(3), 8},   {"GIF m=5", Gif(5), 32},
                        {"GIF m=8", Gif(8), 256}, {"TIFF", Tiff(), 256},     {"TIFF 16 values", Tiff(), 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Noise fills the table many times; long runs make strings of thousands of bytes.
    std::vector<uint8_t> data = Noise(60000, c.symbols);
    data.insert(data.end(), 30000, static_cast<uint8_t>(c.symbols - 1));
    const std::vector<uint8_t> code = Encode(data, c.options);
    std::vector<uint8_t> out(data.size());
    const auto r = LzwDecode(code, out, c.options);
    EXPECT_EQ(r.Stop, TLzwStop::EndCode);
    EXPECT_EQ(r.BytesAfterEnd, 0u);
    EXPECT_EQ(r.Produced, data.size());
    EXPECT_EQ(out, data);
  }
}

TEST(Lzw, OutputStopsAtItsEndAndLaterCodesAreStillChecked) {
  const std::vector<uint8_t> data = Noise(5000, 4);
  const std::vector<uint8_t> code = Encode(data, Gif(2));
  std::vector<uint8_t> out(1234, 0xEE);
  out.resize(1000);
  const auto r = LzwDecode(code, out, Gif(2));
  EXPECT_EQ(r.Stop, TLzwStop::EndCode);
  EXPECT_EQ(r.Written, 1000u);
  EXPECT_EQ(r.Produced, 5000u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

// Codes packed by hand, least significant bit first, each at the width given.
std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<uint32_t>(code) << n;
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

TEST(Lzw, HandMadeCodeSequences) {
  // m = 2: literals 0-3, clear 4, end 5, first free code 6, codes of 3 bits until 8.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;
    std::vector<uint8_t> want;
    TLzwStop stop;
  };
  const Case cases[] = {
      // A code equal to the next free one repeats the previous string plus its first byte.
      {"string that repeats itself", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}, TLzwStop::EndCode},
      {"entries grow the width to 4 bits at code 8",
       {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {7, 4}, {5, 4}}, {0, 1, 0, 1, 1, 0}, TLzwStop::EndCode},
      {"repeated clear codes are skipped", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, {2}, TLzwStop::EndCode},
      {"a first code not yet in the table reads as 0", {{4, 3}, {7, 3}, {3, 3}, {5, 3}}, {0, 3}, TLzwStop::EndCode},
      {"a code above the next free code", {{4, 3}, {1, 3}, {7, 3}}, {1}, TLzwStop::CodeOutOfRange},
      // Six bits of codes in one byte: the two bits left cannot hold another code.
      {"data that ends without an end code", {{4, 3}, {3, 3}}, {3}, TLzwStop::DataUsedUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(16, 0xEE);
    const auto r = LzwDecode(Pack(c.codes), out, Gif(2));
    EXPECT_EQ(r.Stop, c.stop);
    ASSERT_EQ(r.Written, c.want.size());
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), out.begin()));
  }
}

TEST(Lzw, FullTableMustBeFollowedByAClearCode) {
  // m = 2 literals one after another: 4090 entries fill the table (codes 6 to 4095).
  auto sequence = [](int extra) {
    std::vector<std::pair<int, int>> codes{{4, 3}};
    int next = 6, width = 3;
    for (int i = 0; i < 4091; ++i) {
      codes.push_back({i % 4, width});
      if (i > 0 && next < 4096 && ++next == (1 << width) && width < 12) ++width;
    }
    codes.push_back({extra, 12});
    codes.push_back({5, extra == 4 ? 3 : 12});
    return Pack(codes);
  };
  std::vector<uint8_t> out(5000);
  EXPECT_EQ(LzwDecode(sequence(4), out, Gif(2)).Stop, TLzwStop::EndCode);
  EXPECT_EQ(LzwDecode(sequence(2), out, Gif(2)).Stop, TLzwStop::FullTableNoClear);
}

TEST(Lzw, EndRightAfterAClearCodeIsReportedWithWhatFollows) {
  const std::vector<uint8_t> code = Pack({{4, 3}, {5, 3}});
  std::vector<uint8_t> out(4);
  auto r = LzwDecode(code, out, Gif(2));
  EXPECT_TRUE(r.EndRightAfterClear);
  EXPECT_EQ(r.BytesAfterEnd, 0u);
  std::vector<uint8_t> more = code;
  more.push_back(0x42);
  r = LzwDecode(more, out, Gif(2));
  EXPECT_TRUE(r.EndRightAfterClear);
  EXPECT_EQ(r.BytesAfterEnd, 1u);
}

TEST(Lzw, ArbitraryBytesNeverReachPastTheOutput) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> junk(static_cast<size_t>(rng() % 400));
    for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(static_cast<size_t>(rng() % 64));
    const TLzwOptions o = round % 2 ? Tiff() : Gif(2 + round % 7);
    const auto r = LzwDecode(junk, out, o);
    EXPECT_LE(r.Written, out.size());
  }
}

} // namespace
} // namespace ink
