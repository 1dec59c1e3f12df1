// RemoveNoise (k-fill) against a literal pixel-by-pixel rendering of its passes.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/OperationHarness.h"
#include "ops/ImageProc.h"
#include "ops/KFillRow.h"
#include "ops/NoiseRemoval.h"
#include "support/BitmapTestUtil.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

using test::MakeBits;
using test::PixelBit;
using test::RunOperation;
using Bits = std::vector<std::vector<bool>>; // [y][x], true = white

Bits ReadBits(const TIKBitmap& b) {
  Bits out(static_cast<size_t>(b.Height()), std::vector<bool>(static_cast<size_t>(b.Width())));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out[y][x] = PixelBit(b, x, y);
  return out;
}

// The passes exactly as written, one pixel at a time, in visiting order.
Bits OracleRemoveNoise(Bits bits, int passes, bool invert) {
  const int h = static_cast<int>(bits.size()), w = h ? static_cast<int>(bits[0].size()) : 0;
  if (passes <= 0) return bits;
  if (invert)
    for (auto& row : bits)
      for (size_t x = 0; x < row.size(); ++x) row[x] = !row[x];
  std::vector<std::vector<int>> g(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y][x] = (y == 0 || y == h - 1 || x == 0 || x == w - 1) ? 0 : (bits[y][x] ? 255 : 0);
  int D = 1, L = 254;
  auto test = [&](int y, int x, bool darken) -> bool {
    auto white = [&](int yy, int xx) { return darken ? g[yy][xx] >= D : g[yy][xx] > L; };
    const bool N = white(y - 1, x), NE = white(y - 1, x + 1), E = white(y, x + 1), SE = white(y + 1, x + 1);
    const bool S = white(y + 1, x), SW = white(y + 1, x - 1), Wt = white(y, x - 1), NW = white(y - 1, x - 1);
    const int wc = N + NE + E + SE + S + SW + Wt + NW, bc = 8 - wc, r = NE + SE + SW + NW;
    int c = (N && !Wt) + (E && !N) + (S && !E) + (Wt && !S);
    c += (NE && !N && !E) + (SE && !E && !S) + (SW && !S && !Wt) + (NW && !Wt && !N);
    if (darken && g[y][x] > D && c <= 1 && (bc == 8 || (bc == 5 && r == 2))) {
      g[y][x] = D;
      return true;
    }
    if (!darken && g[y][x] < L && c <= 1 && (wc > 5 || (wc == 5 && r == 2))) {
      g[y][x] = L;
      return true;
    }
    return false;
  };
  struct Run {
    int start, end;
  };
  std::vector<std::vector<Run>> runs(static_cast<size_t>(h));
  for (int y = 1; y <= h - 2; ++y) {
    bool inRun = false;
    for (int x = 1; x <= w - 2; ++x) {
      const bool white = g[y][x] > D;
      if (white && !inRun) {
        if (!runs[y].empty() && x - runs[y].back().end <= 4) {
          inRun = true;
        } else {
          runs[y].push_back({x, -1});
          inRun = true;
        }
      } else if (!white && inRun) {
        runs[y].back().end = x - 1;
        inRun = false;
      }
      test(y, x, true);
    }
    if (!runs[y].empty()) runs[y].back().end = w - 1;
  }
  bool darken = false;
  --L;
  int counter = 1, last = 1, before = 1;
  while (counter < passes && (last > 0 || before > 0)) {
    int changes = 0;
    for (int y = 1; y <= h - 2; ++y) {
      std::set<int> visited;
      for (const Run& run : runs[y])
        for (int x = run.start - 1; x <= run.end + 1; ++x) {
          if (x < 1 || x > w - 2 || visited.count(x)) continue;
          visited.insert(x);
          changes += test(y, x, darken);
        }
    }
    if (!darken) {
      ++D;
      if (last > 0) darken = true;
    } else {
      --L;
      if (last > 0) darken = false;
    }
    before = last;
    last = changes;
    ++counter;
  }
  for (int y = 1; y <= h - 2; ++y)
    for (int x = 1; x <= w - 2; ++x) bits[y][x] = g[y][x] > D;
  if (invert)
    for (auto& row : bits)
      for (size_t x = 0; x < row.size(); ++x) row[x] = !row[x];
  return bits;
}

// White picture with black pixels where f holds.
TIKBitmap WhiteWithBlack(int w, int h, const std::function<bool(int, int)>& black) {
  return MakeBits(w, h, [&](int x, int y) { return !black(x, y); });
}

Bits RemoveNoiseOf(const TIKBitmap& src, int passes, bool invert = false) {
  TIKBitmap b(src);
  RunOperation(b, [&](TImageProc& p) { p.RemoveNoise(passes, invert); });
  return ReadBits(b);
}

TEST(KFillTables, FireForFiveAndFiftyFivePatternsAndNeverAcrossSplitRings) {
  const TKFillTables t = BuildKFillTables();
  int darken = 0, lighten = 0;
  for (int p = 0; p < 256; ++p) {
    darken += t.darken[p];
    lighten += t.lighten[p];
    const bool east = p & (1 << 2), west = p & (1 << 6);
    // The passes skip pixels whose west and east neighbours rule the pattern out.
    if (t.darken[p]) {
      EXPECT_FALSE(east && west) << p;
    }
    if (t.lighten[p]) {
      EXPECT_TRUE(east || west) << p;
    }
  }
  EXPECT_EQ(darken, 5);
  EXPECT_EQ(lighten, 55);
  // All neighbours black; the three along each side white.
  for (int p : {0x00, 0x83, 0x0E, 0x38, 0xE0}) EXPECT_TRUE(t.darken[p]) << p;
  // A horizontal line's middle (W and E black) and a vertical line's middle (N and S black).
  EXPECT_FALSE(t.lighten[0xFF & ~(1 << 6) & ~(1 << 2)]);
  EXPECT_FALSE(t.lighten[0xFF & ~(1 << 0) & ~(1 << 4)]);
  EXPECT_TRUE(t.lighten[0xFF]);
}

TEST(RemoveNoise, MatchesTheLiteralPasses) {
  struct Case {
    int w, h;
    int whitePercent;
  };
  const Case cases[] = {{1, 1, 50},   {2, 5, 50},   {3, 3, 50},   {4, 4, 90},    {17, 9, 50},
                        {33, 21, 85}, {40, 37, 15}, {64, 48, 70}, {131, 19, 80}, {66, 12, 95}};
  for (const int64_t target : test::EveryTarget())
  for (const Case& c : cases)
    for (int passes : {1, 2, 3, 4, 5, 7, 10, 30})
      for (bool invert : {false, true}) {
        test::TForcedTarget forced(target);
        SCOPED_TRACE(std::string(hwy::TargetName(target)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     " white% " + std::to_string(c.whitePercent) + " passes " + std::to_string(passes) +
                     (invert ? " inverted" : ""));
        uint32_t s = static_cast<uint32_t>(c.w * 7919 + c.h * 104729 + passes + c.whitePercent);
        const TIKBitmap src = MakeBits(c.w, c.h, [&](int, int) {
          s = s * 1664525u + 1013904223u;
          return static_cast<int>((s >> 16) % 100) < c.whitePercent;
        });
        ASSERT_EQ(RemoveNoiseOf(src, passes, invert), OracleRemoveNoise(ReadBits(src), passes, invert));
      }
}

TEST(RemoveNoise, SingleBlackSpeckGoesInTheFirstLightenPass) {
  const TIKBitmap src = WhiteWithBlack(9, 9, [](int x, int y) { return x == 4 && y == 4; });
  EXPECT_FALSE(RemoveNoiseOf(src, 1)[4][4]); // darken pass only
  const Bits two = RemoveNoiseOf(src, 2);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_TRUE(two[y][x]) << x << "," << y;
}

TEST(RemoveNoise, SingleWhitePixelOnBlackGoesInTheFirstPass) {
  const TIKBitmap src = MakeBits(9, 9, [](int x, int y) { return x == 4 && y == 4; });
  const Bits one = RemoveNoiseOf(src, 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_FALSE(one[y][x]) << x << "," << y;
}

TEST(RemoveNoise, LineEnds) {
  // Black one-pixel-wide lines on white; which pixels of the line stay black.
  struct Case {
    const char* name;
    bool vertical;
    int from, to; // first and last pixel of the line along its length
    int passes;
    int keptFrom, keptTo; // keptFrom > keptTo: the whole line goes
  };
  const Case cases[] = {
      // Horizontal, longer than 3: the first lighten pass takes both ends; later passes
      // revisit only the columns next to the first pass's white runs.
      {"horizontal 16, 2 passes", false, 5, 20, 2, 6, 19},
      {"horizontal 16, 10 passes", false, 5, 20, 10, 6, 19},
      {"horizontal 16, 1 pass", false, 5, 20, 1, 5, 20},
      // Horizontal of 3: the runs either side join, so the middle is revisited and goes too.
      {"horizontal 3, 3 passes", false, 5, 7, 3, 6, 6},
      {"horizontal 3, 10 passes", false, 5, 7, 10, 1, 0},
      // Vertical: an end pixel in the first lighten pass, one more in the lighten pass after
      // the next darken pass; the lighten pass after that sees nothing new (L has not
      // moved), the next darken pass changes nothing either, and the passes stop.
      {"vertical 20, 2 passes", true, 5, 24, 2, 6, 23},
      {"vertical 20, 3 passes", true, 5, 24, 3, 6, 23},
      {"vertical 20, 4 passes", true, 5, 24, 4, 7, 22},
      {"vertical 20, 10 passes", true, 5, 24, 10, 7, 22},
      {"vertical 20, 200 passes", true, 5, 24, 200, 7, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int across = 11, along = 30, at = 5;
    const int w = c.vertical ? across : along, h = c.vertical ? along : across;
    const TIKBitmap src = WhiteWithBlack(w, h, [&](int x, int y) {
      const int a = c.vertical ? y : x, b = c.vertical ? x : y;
      return b == at && a >= c.from && a <= c.to;
    });
    const Bits out = RemoveNoiseOf(src, c.passes);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int a = c.vertical ? y : x, b = c.vertical ? x : y;
        const bool black = b == at && a >= c.keptFrom && a <= c.keptTo;
        ASSERT_EQ(out[y][x], !black) << x << "," << y;
      }
  }
}

TEST(RemoveNoise, BorderPixelsKeepTheirBits) {
  const TIKBitmap src = test::MakeNoise(37, 23, ik1g, 11);
  for (bool invert : {false, true}) {
    const Bits in = ReadBits(src), out = RemoveNoiseOf(src, 10, invert);
    for (int x = 0; x < 37; ++x) {
      EXPECT_EQ(out[0][x], in[0][x]);
      EXPECT_EQ(out[22][x], in[22][x]);
    }
    for (int y = 0; y < 23; ++y) {
      EXPECT_EQ(out[y][0], in[y][0]);
      EXPECT_EQ(out[y][36], in[y][36]);
    }
  }
  // A white pixel inside a black border frame reads the frame as black: it goes.
  const TIKBitmap framed = MakeBits(3, 3, [](int x, int y) { return x == 1 && y == 1; });
  EXPECT_FALSE(RemoveNoiseOf(framed, 1)[1][1]);
}

TEST(RemoveNoise, ZeroPassesChangeNothingAndRaiseNothing) {
  const TIKBitmap src = test::MakeNoise(20, 10, ik1g, 3);
  for (int passes : {0, -5}) {
    TIKBitmap b(src);
    const auto ev = RunOperation(b, [&](TImageProc& p) { p.RemoveNoise(passes, true); });
    EXPECT_TRUE(ev.None());
    EXPECT_EQ(test::DiffPixels(b, src), "");
  }
  // A colour picture still goes through the format check first and stays black and white.
  TIKBitmap colour = test::MakeNoise(20, 10, ik24RGB, 3);
  EXPECT_TRUE(RunOperation(colour, [](TImageProc& p) { p.RemoveNoise(0, false); }).None());
  EXPECT_EQ(colour.PixelFormat(), ik1g);
}

TEST(RemoveNoise, OnePassOnlyDarkens) {
  const TIKBitmap src = test::MakeNoise(50, 40, ik1g, 21);
  const Bits in = ReadBits(src), out = RemoveNoiseOf(src, 1);
  int darkened = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      ASSERT_FALSE(!in[y][x] && out[y][x]) << x << "," << y;
      darkened += in[y][x] && !out[y][x];
    }
  EXPECT_GT(darkened, 0);
}

TEST(RemoveNoise, ReportsOnlyTheFinish) {
  TIKBitmap b = test::MakeNoise(30, 30, ik1g, 1);
  const auto ev = RunOperation(b, [](TImageProc& p) { p.RemoveNoise(10, false); });
  EXPECT_EQ(ev.progress, std::vector<int>{100});
  EXPECT_EQ(ev.finished, 1);
  EXPECT_EQ(b.PixelFormat(), ik1g);
}

TEST(RemoveNoise, PassCountIsCappedWhereTheLevelsWouldMeet) {
  const TIKBitmap src = test::MakeNoise(45, 31, ik1g, 8);
  EXPECT_EQ(RemoveNoiseOf(src, 100000), RemoveNoiseOf(src, kMaxNoisePasses));
  EXPECT_EQ(RemoveNoiseOf(src, kMaxNoisePasses), OracleRemoveNoise(ReadBits(src), kMaxNoisePasses, false));
}

TEST(RemoveNoise, SameBitsForAnyThreadCountAndForFileRows) {
  const TIKBitmap src = test::MakeNoise(203, 257, ik1g, 99);
  TIKBitmap one(src);
  {
    test::ScopedThreads t(1);
    RunOperation(one, [](TImageProc& p) { p.RemoveNoise(10, false); });
  }
  TIKBitmap many(src);
  {
    test::ScopedThreads t(6);
    RunOperation(many, [](TImageProc& p) { p.RemoveNoise(10, false); });
  }
  EXPECT_EQ(test::DiffPixels(one, many), "");
  EXPECT_EQ(ReadBits(one), OracleRemoveNoise(ReadBits(src), 10, false));
  test::ScopedMinFileSize toFile(0);
  TIKBitmap paged(src);
  ASSERT_EQ(paged.Location(), ikFile);
  RunOperation(paged, [](TImageProc& p) { p.RemoveNoise(10, false); });
  EXPECT_EQ(test::DiffPixels(one, paged), "");
}


// One row of a pass on every target against the rule applied to the grid as it was, on
// grids of the levels around D and L, for rows of every width up to a few vectors and
// every stretch of columns a pass may visit.
TEST(KFillRow, EveryTargetChangesThePixelsTheRuleNames) {
  const TKFillTables tables = BuildKFillTables();
  std::mt19937 random(3);
  for (const bool darken : {true, false}) {
    const uint8_t level = darken ? 5 : 249;
    const uint8_t values[] = {0, 4, 5, 6, 248, 249, 250, 255};
    const auto& table = darken ? tables.darken : tables.lighten;
    for (int width = 3; width <= 140; ++width) {
      std::vector<uint8_t> grid(static_cast<size_t>(3 * width));
      // Mostly one colour, so that the rule fires often enough to be tested.
      const uint8_t common = darken ? 0 : 255;
      for (uint8_t& v : grid) v = random() % 3 ? common : values[random() % 8];
      const int first = 1 + static_cast<int>(random() % static_cast<unsigned>(width - 2));
      const int last = first + static_cast<int>(random() % static_cast<unsigned>(width - 1 - first));
      std::vector<uint8_t> expected = grid;
      int64_t expectedChanges = 0;
      auto white = [&](int i) { return darken ? grid[static_cast<size_t>(i)] >= level : grid[static_cast<size_t>(i)] > level; };
      for (int x = first; x <= last; ++x) {
        const int m = width + x, u = m - width, d = m + width;
        const int p = white(u) | white(u + 1) << 1 | white(m + 1) << 2 | white(d + 1) << 3 | white(d) << 4 |
                      white(d - 1) << 5 | white(m - 1) << 6 | white(u - 1) << 7;
        const uint8_t v = grid[static_cast<size_t>(m)];
        if ((darken ? v > level : v < level) && table[static_cast<size_t>(p)]) {
          expected[static_cast<size_t>(m)] = level;
          ++expectedChanges;
        }
      }
      for (const int64_t target : test::EveryTarget()) {
        SCOPED_TRACE(std::string(hwy::TargetName(target)) + (darken ? " darken" : " lighten") + " width " +
                     std::to_string(width) + " columns " + std::to_string(first) + ".." + std::to_string(last));
        test::TForcedTarget forced(target);
        std::vector<uint8_t> g = grid;
        EXPECT_EQ(KFillRowInPlace(g.data() + width, width, first, last, TKFillRule(table, darken, level)), expectedChanges);
        ASSERT_EQ(g, expected);
      }
    }
  }
}


// The white bits of a row on every target, for every length up to a few vectors; nothing is
// written past the last byte.
TEST(KFillRow, MarkAboveLevelOnEveryTarget) {
  std::mt19937 random(5);
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    for (size_t n = 0; n <= 200; ++n) {
      std::vector<uint8_t> row(n);
      for (uint8_t& v : row) v = static_cast<uint8_t>(random() % 4);
      std::vector<uint8_t> bits((n + 7) / 8 + 1, 0xAB);
      MarkAboveLevel(row.data(), n, 1, bits.data());
      for (size_t i = 0; i < (n + 7) / 8 * 8; ++i)
        ASSERT_EQ((bits[i / 8] >> (i % 8)) & 1, i < n && row[i] > 1 ? 1 : 0) << n << " " << i;
      ASSERT_EQ(bits.back(), 0xAB) << n;
    }
  }
}

} // namespace
} // namespace ink
