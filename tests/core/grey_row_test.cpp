// Grey levels of colour rows on every instruction set the processor offers: each target
// gives exactly (21 red + 71 green + 8 blue) / 100, truncated, for every colour.

#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <string>
#include <vector>

#include "core/GreyRow.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

uint8_t Expected(int r, int g, int b) { return static_cast<uint8_t>((21 * r + 71 * g + 8 * b) / 100); }

using test::TForcedTarget;

TEST(GreyRow24, EveryColourOnEveryTarget) {
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  std::vector<uint8_t> row(3 * 65536), grey(65536);
  for (const int64_t target : targets) {
    SCOPED_TRACE(hwy::TargetName(target));
    TForcedTarget forced(target);
    for (int r = 0; r < 256; ++r) {
      for (int i = 0; i < 65536; ++i) {
        row[3 * static_cast<size_t>(i)] = static_cast<uint8_t>(i & 255);   // blue
        row[3 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i >> 8); // green
        row[3 * static_cast<size_t>(i) + 2] = static_cast<uint8_t>(r);
      }
      GreyRow24(row.data(), grey.data(), grey.size());
      for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(grey[static_cast<size_t>(i)], Expected(r, i >> 8, i & 255)) << r << "," << (i >> 8) << "," << (i & 255);
    }
  }
}

// Rows of any length from any address: the vector part, the tail, and nothing written past
// the end.
TEST(GreyRow24, AnyLengthAndOffsetOnEveryTarget) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    SCOPED_TRACE(hwy::TargetName(target));
    TForcedTarget forced(target);
    for (size_t count = 0; count <= 140; ++count)
      for (size_t offset : {0, 1, 5}) {
        std::vector<uint8_t> row(3 * count + offset + 3);
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + count);
        std::vector<uint8_t> grey(count + offset + 1, 0xAB);
        GreyRow24(row.data() + offset, grey.data() + offset, count);
        for (size_t x = 0; x < count; ++x) {
          const uint8_t* p = row.data() + offset + 3 * x;
          ASSERT_EQ(grey[offset + x], Expected(p[2], p[1], p[0])) << count << " " << offset << " " << x;
        }
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(grey[i], 0xAB);
        ASSERT_EQ(grey[offset + count], 0xAB) << count;
      }
  }
}

} // namespace
} // namespace ink
