/*
 * Checks how TIKQuantizer builds a palette and maps colours to it, and the ik8p conversion that
 * follows it. As the tests show, the kind depends on the picture: a grey ramp for all-grey input,
 * the exact colours when they fit the request, a box split over 5-bit cells at the counts up to
 * 100 used here, and a neural net at 128 and above; non-colour or empty input gives one black
 * entry. Two oracles written from the definitions, BoxOracle and OracleNeuralNet, recompute
 * palettes with plain arrays, and the real palettes and indices must match them entry for entry,
 * also across thread counts and file-backed buffers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/NeuralNetQuantizer.h"
#include "core/Quantizer.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using Kind = TIKQuantizer::TKind;

// TRGB stores blue, green, red in that order, so this helper takes red, green, blue and reorders
// them.
TRGB Rgb(int r, int g, int b) { return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}; }

// A picture with smooth gradients, some texture and a few saturated patches: many distinct
// colours spread unevenly over the cube, like a photograph.
TIKBitmap Photo(int w, int h, uint32_t seed) {
  // A seeded linear congruential sequence makes each picture reproducible; noise takes the top 4
  // bits, giving -8 to 7.
  uint32_t s = seed * 747796405u + 1;
  return test::MakeRGB(w, h, [&](int x, int y) {
    s = s * 1664525u + 1013904223u;
    const int noise = static_cast<int>(s >> 28) - 8;
    // Blocks where x / 7 + y / 5 is a multiple of 11 get a saturated red, so colours are spread
    // unevenly.
    if ((x / 7 + y / 5) % 11 == 0) return Rgb(250, 20 + (x % 3), 30); // red patches
    return Rgb(std::clamp(x * 255 / w + noise, 0, 255), std::clamp(y * 255 / h + noise, 0, 255),
               std::clamp((x + y) * 128 / (w + h) + 60 + noise, 0, 255));
  });
}

// ---------------------------------------------------------------------------------------
// Grey ramp and exact colours

TEST(Quantizer, GreyPictureGetsTheRamp) {
  TIKBitmap b = test::MakeRGB(256, 2, [](int x, int) { return Rgb(x, x, x); });
  const TIKQuantizer q(b, 5);
  ASSERT_EQ(q.Kind(), Kind::Grey);
  std::vector<int> greys;
  for (TRGB c : q.Palette()) {
    EXPECT_TRUE(c.r == c.g && c.g == c.b);
    greys.push_back(c.r);
  }
  // For 5 greys, entry i sits at i * 51, so the brightest entry is 204, not 255.
  EXPECT_EQ(greys, (std::vector<int>{0, 51, 102, 153, 204}));
  // Each grey v maps to v * 5 / 256: 0 to 51 go to 0, 52 to 102 to 1, and 255 to 4.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(q.ColorIndex(Rgb(v, v, v)), v * 5 / 256) << v;
  EXPECT_EQ(q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(255, 255, 255)))], Rgb(204, 204, 204));
}

TEST(Quantizer, GreyWinsOverExactColours) {
  // Two greys are fewer than five colours, and still they get the ramp.
  TIKBitmap b = test::MakeRGB(4, 4, [](int x, int) { return x < 2 ? Rgb(0, 0, 0) : Rgb(255, 255, 255); });
  const TIKQuantizer q(b, 5);
  ASSERT_EQ(q.Kind(), Kind::Grey);
  EXPECT_EQ(q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(0, 0, 0)))], Rgb(0, 0, 0));
  // White still maps to 204 because the ramp is fixed by the count, not by the greys present.
  EXPECT_EQ(q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(255, 255, 255)))], Rgb(204, 204, 204));
}

TEST(Quantizer, FewColoursAreKeptInTheOrderFirstMet) {
  // Rows are scanned from the top; row 0 holds blue then red, row 1 adds green.
  TIKBitmap b = test::MakeRGB(3, 3, [](int x, int y) {
    if (y == 0) return x == 0 ? Rgb(0, 0, 200) : Rgb(200, 0, 0);
    if (y == 1) return Rgb(0, 200, 0);
    return Rgb(200, 0, 0);
  });
  // Any count of 3 or more keeps the three colours exactly; 2 is fewer than the colours present,
  // so the quantizer moves on to box split.
  for (int n : {3, 4, 100}) {
    SCOPED_TRACE(n);
    const TIKQuantizer q(b, n);
    ASSERT_EQ(q.Kind(), Kind::Exact);
    ASSERT_EQ(q.ColorCount(), 3);
    EXPECT_EQ(q.Palette()[0], Rgb(0, 0, 200));
    EXPECT_EQ(q.Palette()[1], Rgb(200, 0, 0));
    EXPECT_EQ(q.Palette()[2], Rgb(0, 200, 0));
    EXPECT_EQ(q.ColorIndex(Rgb(0, 200, 0)), 2);
    EXPECT_EQ(q.ColorIndex(Rgb(10, 190, 5)), 2); // not in the picture: nearest entry
  }
  const TIKQuantizer two(b, 2);
  EXPECT_EQ(two.Kind(), Kind::BoxSplit);
}

TEST(Quantizer, NonColourInputGivesOneBlackEntry) {
  TIKBitmap grey = test::MakeGrey(3, 3, [](int, int) { return uint8_t{9}; });
  TIKBitmap empty;
  for (const TIKBitmap* b : {&grey, &empty}) {
    // A grey bitmap and an empty one both give one black entry, and every colour maps to it.
    const TIKQuantizer q(*b, 8);
    ASSERT_EQ(q.ColorCount(), 1);
    EXPECT_EQ(q.Palette()[0], TRGB{});
    EXPECT_EQ(q.ColorIndex(Rgb(1, 2, 3)), 0);
  }
}

TEST(Quantizer, ColourCountIsClamped) {
  TIKBitmap b = Photo(40, 30, 1);
  // Counts below 1 become 1 and counts above kMaxColors become kMaxColors.
  EXPECT_EQ(TIKQuantizer(b, 0).RequestedColors(), 1);
  EXPECT_EQ(TIKQuantizer(b, -7).RequestedColors(), 1);
  EXPECT_EQ(TIKQuantizer(b, 1 << 30).RequestedColors(), TIKQuantizer::kMaxColors);
}

// ---------------------------------------------------------------------------------------
// Box-split: an oracle that keeps only box bounds and recomputes everything from the
// pixels' cells, directly from the definition.

struct OracleBox {
  // Bounds are in 5-bit cell units, lo inclusive and hi exclusive, starting as the whole 32-cell
  // cube.
  int lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32};
  // Sum of squared deviations of the box's cells from their mean over all three axes, divided by
  // the picture's pixel count; 0 keeps the box from being picked.
  double error = 0;
  double mean[3] = {0, 0, 0};
  int64_t count = 0;
};

struct BoxOracle {
  // Each channel shifted right by 3, so pixels in the same cell are indistinguishable.
  std::vector<std::array<int, 3>> cells; // (r5, g5, b5) per pixel
  double pixels = 0;

  bool Inside(const OracleBox& b, const std::array<int, 3>& c) const {
    for (int a = 0; a < 3; ++a)
      if (c[a] < b.lo[a] || c[a] >= b.hi[a]) return false;
    return true;
  }
  // Histogram of the box's pixels along one axis, 32 bins indexed by cell.
  std::vector<int64_t> Projection(const OracleBox& b, int axis) const {
    std::vector<int64_t> h(32, 0);
    for (const auto& c : cells)
      if (Inside(b, c)) ++h[static_cast<size_t>(c[axis])];
    return h;
  }
  void Stats(OracleBox& b) const {
    b.count = 0;
    for (const auto& c : cells) b.count += Inside(b, c);
    b.error = 0;
    if (b.count == 0) return;
    double err = 0;
    for (int a = 0; a < 3; ++a) {
      const auto h = Projection(b, a);
      double s1 = 0, s2 = 0;
      for (int j = b.lo[a]; j < b.hi[a]; ++j) {
        s1 += static_cast<double>(j * h[static_cast<size_t>(j)]);
        s2 += static_cast<double>(j * j * h[static_cast<size_t>(j)]);
      }
      b.mean[a] = s1 / static_cast<double>(b.count);
      // s2 - mean^2 * count is the sum of squared deviations on this axis: cells 2 and 4 once each
      // give s2 = 20, mean 3, 20 - 9 * 2 = 2.
      err += s2 - b.mean[a] * b.mean[a] * static_cast<double>(b.count);
    }
    b.error = err / pixels;
  }
  // Tightens each axis to the occupied cells before the stats, so trials search only the occupied
  // range; a box with no pixels ends with lo 32 and hi 0.
  void ShrinkAndStats(OracleBox& b) const {
    for (int a = 0; a < 3; ++a) {
      int lo = 32, hi = 0;
      for (const auto& c : cells)
        if (Inside(b, c)) {
          lo = std::min(lo, c[a]);
          hi = std::max(hi, c[a] + 1);
        }
      b.lo[a] = lo;
      b.hi[a] = hi;
    }
    Stats(b);
  }
  bool Trial(const OracleBox& box, int axis, OracleBox& A, OracleBox& B) const {
    const int lo = box.lo[axis], hi = box.hi[axis];
    if (hi == lo + 1) return false;
    const auto h = Projection(box, axis);
    const double m = box.mean[axis];
    const int64_t c = box.count;
    // The search runs from the midpoint between lo and the mean to the one between hi and the
    // mean: lo 0, hi 32, mean 10 gives cells 5 to 21.
    const int s = static_cast<int>(std::nearbyint((lo + m) / 2)), e = static_cast<int>(std::nearbyint((hi + m) / 2));
    int64_t n = 0;
    for (int j = lo; j < s; ++j) n += h[static_cast<size_t>(j)];
    double T = 0, best = -1;
    int cut = s;
    int64_t nA = c;
    for (int t = s; t <= e; ++t) {
      n += h[static_cast<size_t>(t)];
      // Stopping once every pixel lies at or below t keeps B non-empty and c - n above zero.
      if (n == c) break;
      T += static_cast<double>(t * h[static_cast<size_t>(t)]) / static_cast<double>(c);
      // T sums t * h[t] / c over the searched cells only, while n also counts those below s; the
      // largest score wins, the earliest t on ties.
      const double v = static_cast<double>(n) / static_cast<double>(c - n) * ((m - T) * (m - T));
      if (v > best) {
        best = v;
        cut = t;
        nA = n;
      }
    }
    // nA stays c when the first searched cell already completes the box, and is 0 when the best
    // cut leaves A empty; either way this axis is rejected.
    if (nA == 0 || nA == c) return false;
    A = box;
    // A keeps cells up to and including the cut, B the rest, and both then shrink to their pixels.
    A.hi[axis] = cut + 1;
    B = box;
    B.lo[axis] = cut + 1;
    ShrinkAndStats(A);
    ShrinkAndStats(B);
    return true;
  }
  std::vector<OracleBox> Run(int n) const {
    std::vector<OracleBox> boxes(1);
    Stats(boxes[0]);
    while (static_cast<int>(boxes.size()) < n) {
      int pick = -1;
      for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].error > 0 && (pick < 0 || boxes[i].error > boxes[static_cast<size_t>(pick)].error))
          pick = static_cast<int>(i);
      // Only boxes with positive error are candidates: the largest is split first, the earliest
      // index on ties, and the loop ends when none remains.
      if (pick < 0) break;
      OracleBox& box = boxes[static_cast<size_t>(pick)];
      bool found = false;
      double bestScore = 0;
      OracleBox bestA, bestB;
      for (int a = 0; a < 3; ++a) {
        OracleBox A, B;
        if (!Trial(box, a, A, B)) continue;
        // Among axes that can split, the smallest summed error wins; ties keep the lower axis.
        if (!found || A.error + B.error < bestScore) {
          found = true;
          bestScore = A.error + B.error;
          bestA = A;
          bestB = B;
        }
      }
      // A box no axis can split gets error 0 so it is never picked again, and the palette ends
      // shorter than n.
      if (!found) {
        box.error = 0;
        continue;
      }
      // The split box keeps its index as A and B is appended, which fixes the palette order the
      // quantizer must reproduce.
      box = bestA;
      boxes.push_back(bestB);
    }
    return boxes;
  }
};

BoxOracle OracleOf(const TIKBitmap& b) {
  BoxOracle o;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = test::Pixel24(b, x, y);
      o.cells.push_back({c.r >> 3, c.g >> 3, c.b >> 3});
    }
  o.pixels = static_cast<double>(o.cells.size());
  return o;
}

TEST(BoxSplit, MatchesTheOracle) {
  const struct {
    int w, h;
    uint32_t seed;
    int n;
  } cases[] = {{60, 40, 1, 3}, {60, 40, 1, 5}, {60, 40, 2, 8}, {33, 71, 3, 16}, {80, 50, 4, 32}, {45, 45, 5, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " n " + std::to_string(c.n));
    const TIKBitmap b = Photo(c.w, c.h, c.seed);
    const TIKQuantizer q(b, c.n);
    ASSERT_EQ(q.Kind(), Kind::BoxSplit);
    const BoxOracle oracle = OracleOf(b);
    const auto boxes = oracle.Run(c.n);
    ASSERT_EQ(q.ColorCount(), static_cast<int>(boxes.size()));
    for (size_t i = 0; i < boxes.size(); ++i) {
      // Each channel is the box mean in cells, rounded to the nearest cell and scaled by 8: a mean
      // of 12.6 gives 13 * 8 = 104.
      auto comp = [&](int a) { return static_cast<int>(std::nearbyint(boxes[i].mean[a])) * 8; };
      EXPECT_EQ(q.Palette()[i], Rgb(comp(0), comp(1), comp(2))) << i;
    }
    // Every cell inside a box maps to that box; the rest to 0.
    for (int r = 0; r < 32; ++r)
      for (int g = 0; g < 32; ++g)
        for (int bl = 0; bl < 32; ++bl) {
          int expected = 0;
          for (size_t i = 0; i < boxes.size(); ++i)
            if (oracle.Inside(boxes[i], {r, g, bl})) expected = static_cast<int>(i);
          // Probing with low bits 7, 3 and 0 shows the index depends only on the cell, and cells
          // outside every box must map to 0.
          ASSERT_EQ(q.ColorIndex(Rgb(r * 8 + 7, g * 8 + 3, bl * 8)), expected) << r << "," << g << "," << bl;
        }
  }
}

// Channels are a cell index times 8, so the largest possible value is 31 * 8 = 248.
TEST(BoxSplit, NoChannelEverLandsOn249To255) {
  // Near-white pixels (every channel 248 or more) and near-black ones (below 8) in their
  // own boxes give 248 and 0.
  TIKBitmap b = test::MakeRGB(64, 32, [](int x, int y) {
    if (x < 16) return Rgb(248 + x % 8, 248 + y % 8, 255 - (x + y) % 8);
    if (x < 32) return Rgb(x % 8, y % 8, (x * y) % 8);
    return Rgb(x * 3, 100 + y, 200 - x);
  });
  for (int n : {3, 5, 12, 32}) {
    const TIKQuantizer q(b, n);
    ASSERT_EQ(q.Kind(), Kind::BoxSplit);
    for (TRGB c : q.Palette())
      for (int v : {c.r, c.g, c.b}) {
        EXPECT_EQ(v % 8, 0);
        EXPECT_LE(v, 248);
      }
    // Only the 32-colour case is expected to have split far enough to isolate both extremes.
    if (n == 32) {
      EXPECT_EQ(q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(255, 250, 249)))], Rgb(248, 248, 248));
      EXPECT_EQ(q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(7, 0, 3)))], Rgb(0, 0, 0));
    }
  }
}

TEST(BoxSplit, FewerOccupiedCellsThanColoursGiveFewerColours) {
  // 60 distinct colours in three cells: boxes of one cell have error 0 and stay whole.
  TIKBitmap b = test::MakeRGB(20, 3, [](int x, int y) {
    const int base[3][3] = {{16, 40, 200}, {120, 8, 64}, {232, 232, 0}};
    // Each row stays within one cell: in row 0, red 16..23, green 40..42 and blue 200..204 shift
    // to cells 2, 5 and 25.
    return Rgb(base[y][0] + x % 8, base[y][1] + (x / 8) % 8, base[y][2] + (x % 5));
  });
  const TIKQuantizer q(b, 10);
  ASSERT_EQ(q.Kind(), Kind::BoxSplit);
  EXPECT_EQ(q.ColorCount(), 3);
}

TEST(BoxSplit, SameOnAnyNumberOfThreadsAndOnFile) {
  // The palette must not depend on the thread count or on whether the pixels live in memory or in
  // a file.
  const TIKBitmap b = Photo(300, 170, 7);
  auto palette = [](const TIKBitmap& img) { return TIKQuantizer(img, 32).Palette(); };
  std::vector<TRGB> one;
  {
    test::ScopedThreads t(1);
    one = palette(b);
  }
  {
    test::ScopedThreads t(4);
    EXPECT_EQ(palette(b), one);
  }
  // A minimum file size of 0 makes the copy f file-backed, as the next assertion checks.
  test::ScopedMinFileSize onFile(0);
  const TIKBitmap f(b);
  ASSERT_EQ(f.Location(), ikFile);
  EXPECT_EQ(palette(f), one);
}

// ---------------------------------------------------------------------------------------
// Neural net

TEST(NeuralNet, SamplingFactor) {
  const struct {
    int64_t pixels;
    int quality, f;
  } cases[] = {
      {640 * 480, -1, 29}, // Round(28.81)
      {800 * 600, -1, 30},
      {1999, -1, 1},
      {2000, -1, 2},
      {24000000, -1, 30},
      {640 * 480, 100, 1},
      {640 * 480, 0, 30},
      {640 * 480, 50, 15}, // Trunc(14.5) + 1
  };
  // Quality 100 gives factor 1 and quality 0 gives 30; with -1 the factor follows the pixel count,
  // 1 below 2000 pixels and at most 30 even at 24 million.
  for (const auto& c : cases) EXPECT_EQ(NeuralNetSamplingFactor(c.pixels, c.quality), c.f) << c.pixels << " q " << c.quality;
}

// The index search is exact: the entry it returns is at the smallest sum of channel
// differences.
TEST(NeuralNet, MapsToANearestEntry) {
  const TIKBitmap b = Photo(120, 90, 3);
  for (int n : {128, 256}) {
    SCOPED_TRACE(n);
    const TIKQuantizer q(b, n);
    ASSERT_EQ(q.Kind(), Kind::NeuralNet);
    ASSERT_EQ(q.ColorCount(), n);
    // Sum of absolute channel differences; any entry at the minimum distance passes, so ties need
    // not pick a particular index.
    auto dist = [](TRGB a, TRGB c) { return std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b); };
    // The grid takes 16 red, 20 green and 14 blue steps across the cube.
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 13)
        for (int bl = 0; bl < 256; bl += 19) {
          const TRGB c = Rgb(r, g, bl);
          int best = 1 << 30;
          for (TRGB p : q.Palette()) best = std::min(best, dist(p, c));
          ASSERT_EQ(dist(q.Palette()[static_cast<size_t>(q.ColorIndex(c))], c), best);
        }
  }
}

TEST(NeuralNet, LearnsThePicturesColours) {
  // Two textured halves of a few hundred colours each: both are represented closely.
  TIKBitmap b = test::MakeRGB(100, 60, [](int x, int y) {
    return x < 50 ? Rgb(196 + x % 8, 36 + y % 8, 40 + (x * y) % 5) : Rgb(26 + x % 8, 86 + y % 8, 216 + (x + y) % 5);
  });
  const TIKQuantizer q(b, 128, TIKQuantizer::kMethodAuto);
  ASSERT_EQ(q.Kind(), Kind::NeuralNet);
  const TRGB red = q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(200, 41, 40)))];
  const TRGB blue = q.Palette()[static_cast<size_t>(q.ColorIndex(Rgb(30, 90, 218)))];
  // Each probe lies inside its half, and its palette entry must be within a summed distance of 8.
  EXPECT_LE(std::abs(red.r - 200) + std::abs(red.g - 41) + std::abs(red.b - 40), 8);
  EXPECT_LE(std::abs(blue.r - 30) + std::abs(blue.g - 90) + std::abs(blue.b - 218), 8);
}

// The network written out from its definition, with plain ints and arrays.
std::vector<TRGB> OracleNeuralNet(const TIKBitmap& img, int N, int f) {
  const int width = img.Width(), P = img.Width() * img.Height();
  std::vector<std::array<int, 3>> net(static_cast<size_t>(N));
  // Each entry starts with an equal share of 65536 as frequency and no bias.
  std::vector<int> freq(static_cast<size_t>(N), 65536 / N), bias(static_cast<size_t>(N), 0);
  // Values are kept at 16 times byte scale, spread evenly along the grey diagonal: N = 128 puts
  // entry i at 32 * i.
  for (int i = 0; i < N; ++i) net[static_cast<size_t>(i)] = {i * 4096 / N, i * 4096 / N, i * 4096 / N};
  // R is 64 times the neighbourhood size: N = 128 gives R = 1024 and rad = 16, and rad drops to 0
  // once R falls below 128.
  int R = (N / 8) * 64, rad = R >= 128 ? R / 64 : 0, alpha = 1024;
  std::vector<int> w(256);
  auto weights = [&] {
    // Neighbour weights fall with the square of the distance j from the winner and are scaled by
    // alpha; j = 0 gets alpha * 256.
    for (int j = 0; j < rad; ++j) w[static_cast<size_t>(j)] = alpha * (((rad * rad - j * j) * 256) / (rad * rad));
  };
  weights();
  // Larger sampling factors decay alpha more slowly: f = 1 divides by 30, f = 30 by 39.
  const int d = 30 + (f - 1) / 3;
  // S = P / f samples in all: 10800 pixels at f = 2 gives 5400.
  const int L = 3 * P, S = L / (3 * f);
  // Decay happens every S / 100 samples, so about 100 times in a run, or after every sample when S
  // is below 100.
  const int delta = S / 100 == 0 ? 1 : S / 100;
  // The first of 499, 491 and 487 that does not divide 3P is used, else 503: for 120 × 90, 32400
  // leaves 464 by 499, so 499.
  const int step = L % 499 ? 499 : L % 491 ? 491 : L % 487 ? 487 : 503;
  int k = 0;
  for (int i = 1; i <= S; ++i) {
    // Pixel k is read as three bytes in stored order and scaled by 16 to match the net.
    const uint8_t* px = img.Scanline(k / width) + 3 * (k % width);
    const int c[3] = {px[0] * 16, px[1] * 16, px[2] * 16};
    int bestD = 1 << 30, bestBD = 1 << 30, best = 0, win = 0;
    for (int j = 0; j < N; ++j) {
      auto& n = net[static_cast<size_t>(j)];
      const int dist = std::abs(n[0] - c[0]) + std::abs(n[1] - c[1]) + std::abs(n[2] - c[2]);
      // The bias, shifted down by 12, makes often-chosen entries look farther, so win may differ
      // from best, the plain nearest entry.
      const int bd = dist - (bias[static_cast<size_t>(j)] >> 12);
      if (dist < bestD) bestD = dist, best = j;
      if (bd < bestBD) bestBD = bd, win = j;
      // Every entry loses freq >> 10 of its frequency and gains that amount shifted up by 10 as
      // bias.
      const int bf = freq[static_cast<size_t>(j)] >> 10;
      freq[static_cast<size_t>(j)] -= bf;
      bias[static_cast<size_t>(j)] += bf << 10;
    }
    // Only the plain nearest entry, not win, gets the frequency boost and the bias penalty.
    freq[static_cast<size_t>(best)] += 64;
    bias[static_cast<size_t>(best)] -= 65536;
    for (int ch = 0; ch < 3; ++ch) {
      int& v = net[static_cast<size_t>(win)][static_cast<size_t>(ch)];
      // win moves toward the sample by alpha / 1024 of the gap, the whole gap while alpha is still
      // 1024.
      v -= (v - c[ch]) * alpha / 1024;
    }
    // Neighbours at distances 1 to rad - 1 on both sides move by w[m] / 262144 of the gap; indices
    // past either end are skipped.
    for (int m = 1; m < rad; ++m)
      for (int j : {win + m, win - m})
        if (j >= 0 && j < N)
          for (int ch = 0; ch < 3; ++ch) {
            int& v = net[static_cast<size_t>(j)][static_cast<size_t>(ch)];
            v -= (v - c[ch]) * w[static_cast<size_t>(m)] / 262144;
          }
    // The sample advances by step modulo P, visiting pixels out of raster order.
    k = (k + step) % P;
    if (i % delta == 0) {
      // alpha and R lose 1/d and 1/30 of themselves, then rad and the weights are recomputed.
      alpha -= alpha / d;
      R -= R / 30;
      rad = R >= 128 ? R / 64 : 0;
      weights();
    }
  }
  std::vector<TRGB> palette;
  for (auto& n : net) {
    // (v + 8) >> 4 rounds back to a byte; 4088 and above are pinned at 255 because they would
    // round to 256.
    auto byte = [](int v) { return static_cast<uint8_t>(v >= 4088 ? 255 : (v + 8) >> 4); };
    palette.push_back(TRGB{byte(n[0]), byte(n[1]), byte(n[2])});
  }
  return palette;
}

TEST(NeuralNet, MatchesTheOracle) {
  const struct {
    int w, h, n, quality;
  } cases[] = {{120, 90, 128, -1}, {61, 53, 256, -1}, {200, 150, 200, -1}, {64, 64, 160, 60}, {30, 20, 130, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " n " + std::to_string(c.n));
    const TIKBitmap b = Photo(c.w, c.h, static_cast<uint32_t>(c.n));
    const TIKQuantizer q(b, c.n, TIKQuantizer::kMethodAuto, c.quality);
    ASSERT_EQ(q.Kind(), Kind::NeuralNet);
    // The oracle gets the factor the quantizer computes for this size and quality, so any
    // difference lies in the training itself.
    const int f = NeuralNetSamplingFactor(int64_t{c.w} * c.h, c.quality);
    EXPECT_EQ(q.Palette(), OracleNeuralNet(b, c.n, f));
  }
}

TEST(NeuralNet, TinyPicturesAndFileBuffersWork) {
  // Fewer pixels than the sampling step, and one pixel per colour beyond N.
  const TIKBitmap tiny = test::MakeNoise(7, 5, ik24RGB, 2);
  // kMethodNeuralNet forces the net here, and it must still give all 4 entries asked for.
  const TIKQuantizer q(tiny, 4, TIKQuantizer::kMethodNeuralNet);
  EXPECT_EQ(q.Kind(), Kind::NeuralNet);
  EXPECT_EQ(q.ColorCount(), 4);
  const TIKBitmap b = Photo(90, 70, 9);
  const std::vector<TRGB> inMemory = TIKQuantizer(b, 200).Palette();
  test::ScopedMinFileSize onFile(0);
  const TIKBitmap f(b);
  ASSERT_EQ(f.Location(), ikFile);
  // A file-backed copy must train to the same palette as the in-memory buffer.
  EXPECT_EQ(TIKQuantizer(f, 200).Palette(), inMemory);
}

// ---------------------------------------------------------------------------------------
// The buffer's own reduction to ik8p

TEST(PaletteConversion, FewColoursAndGreysSurviveTheRoundTrip) {
  // Each picture has at most 256 colours, so reducing to ik8p and back must be lossless.
  const TIKBitmap cases[] = {
      test::MakeRGB(13, 7, [](int x, int y) { return Rgb(x * 10, y * 30, 77); }),   // 91 colours
      test::MakeRGB(256, 3, [](int x, int) { return Rgb(x, x, x); }),               // the 256-grey ramp
  };
  for (const TIKBitmap& src : cases) {
    TIKBitmap b(src);
    b.SetPixelFormat(ik8p);
    ASSERT_EQ(b.PixelFormat(), ik8p);
    b.SetPixelFormat(ik24RGB);
    EXPECT_EQ(test::DiffPixels(b, src), "");
  }
}

TEST(PaletteConversion, IndicesFollowTheQuantizer) {
  const TIKBitmap src = Photo(64, 48, 11);
  for (int used : {16, 256}) {
    SCOPED_TRACE(used);
    TIKBitmap b(src);
    // PaletteUsed set before conversion sets the count: the ik8p palette must equal a quantizer's
    // asked for that count, zero past ColorCount, with each pixel holding ColorIndex of its source
    // colour.
    b.SetPaletteUsed(used);
    b.SetPixelFormat(ik8p);
    ASSERT_EQ(b.PixelFormat(), ik8p);
    EXPECT_EQ(b.PaletteUsed(), used);
    const TIKQuantizer q(src, used);
    for (int i = 0; i < 256; ++i)
      EXPECT_EQ(b.PaletteEntry(i), i < q.ColorCount() ? q.Palette()[static_cast<size_t>(i)] : TRGB{}) << i;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(test::Pixel8(b, x, y), q.ColorIndex(test::Pixel24(src, x, y)));
  }
}

} // namespace
} // namespace ink
