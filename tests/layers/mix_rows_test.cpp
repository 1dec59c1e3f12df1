// The mixing kernels on every instruction set the processor offers: each target gives
// d + floor(a (r - d) / 256) for every destination, result and weight.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "layers/MixRows.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

int Mixed(int d, int r, int a) {
  const int diff = a * (r - d);
  return d + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256)); // floor division
}

// Every (s, d) pair with weights that cycle through all 256 values, then short rows of every
// length from odd addresses; nothing is written past the row.
TEST(MixRows, EveryTargetFollowsTheMixingRule) {
  std::vector<uint8_t> s(65536 + 8), d0(65536 + 8), a(65536 + 8);
  for (size_t i = 0; i < 65536; ++i) {
    s[i] = static_cast<uint8_t>(i >> 8);
    d0[i] = static_cast<uint8_t>(i);
    a[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  std::mt19937 random(17);
  const struct {
    const char* name;
    void (*mix)(const uint8_t*, uint8_t*, const uint8_t*, size_t);
    int (*blend)(int, int);
  } kernels[] = {
      {"plain", [](const uint8_t* r, uint8_t* d, const uint8_t* w, size_t n) { MixBytes(d, r, w, n); },
       [](int r, int) { return r; }},
      {"min", MinMixBytes, [](int x, int y) { return std::min(x, y); }},
      {"max", MaxMixBytes, [](int x, int y) { return std::max(x, y); }},
  };
  for (const int64_t target : test::EveryTarget())
    for (const auto& k : kernels) {
      SCOPED_TRACE(std::string(hwy::TargetName(target)) + " " + k.name);
      test::TForcedTarget forced(target);
      std::vector<uint8_t> d = d0;
      k.mix(s.data(), d.data(), a.data(), 65536);
      for (size_t i = 0; i < 65536; ++i)
        ASSERT_EQ(d[i], Mixed(d0[i], k.blend(s[i], d0[i]), a[i])) << "s " << int(s[i]) << " d " << int(d0[i]) << " a " << int(a[i]);
      for (size_t n = 0; n <= 100; ++n) {
        const size_t at = 1 + random() % 5;
        std::vector<uint8_t> row(d0.begin(), d0.begin() + static_cast<ptrdiff_t>(at + n + 1));
        for (uint8_t& v : row) v = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before = row;
        k.mix(s.data() + 1000, row.data() + at, a.data() + 3000, n);
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(row[at + i], Mixed(before[at + i], k.blend(s[1000 + i], before[at + i]), a[3000 + i])) << n << " " << i;
        ASSERT_EQ(row[at + n], before[at + n]) << n;
        ASSERT_EQ(row[at - 1], before[at - 1]) << n;
      }
    }
}

} // namespace
} // namespace ink
