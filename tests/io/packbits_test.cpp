// PackBits coding: the codes of hand-worked rows, and decoding that never passes its output.

#include <gtest/gtest.h>

#include <vector>

#include "io/common/PackBits.h"

namespace ink::io {
namespace {

TEST(PackBits, EncodesRunsOfFourOrMoreAndLiteralStretches) {
  struct Case {
    std::vector<uint8_t> row, code;
  };
  std::vector<uint8_t> long130(130, 7), lit130(130);
  for (int i = 0; i < 130; ++i) lit130[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> lit130Code = {127};
  lit130Code.insert(lit130Code.end(), lit130.begin(), lit130.begin() + 128);
  lit130Code.insert(lit130Code.end(), {1, 128, 129});
  const Case cases[] = {
      {{5, 5, 5, 5}, {0xFD, 5}}, // a run of 4: 1 - 4 = -3
      {{5, 5, 5}, {2, 5, 5, 5}}, // a run of 3 stays literal
      {{1, 2, 9, 9, 9, 9, 9, 3}, {1, 1, 2, 0xFC, 9, 0, 3}},
      {long130, {0x81, 7, 1, 7, 7}}, // 128 in a run, then 2 literal
      {lit130, lit130Code},          // literal stretches of at most 128
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    PackBits(c.row.data(), c.row.size(), out);
    EXPECT_EQ(out, c.code);
    std::vector<uint8_t> back(c.row.size());
    EXPECT_EQ(UnpackBits(c.code, back).Written, c.row.size());
    EXPECT_EQ(back, c.row);
  }
}

TEST(PackBits, DecodingStopsAtTheOutputAndSkipsNoOps) {
  const std::vector<uint8_t> code = {0x80, 0xFE, 4, 0x80, 2, 1, 2, 3};
  std::vector<uint8_t> out(4);
  const TPackBitsResult r = UnpackBits(code, out);
  EXPECT_EQ(r.Written, 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 4, 4, 1}));
  std::vector<uint8_t> big(10, 0xAA);
  EXPECT_EQ(UnpackBits(code, big).Written, 6u); // the data ends early
}

} // namespace
} // namespace ink::io
