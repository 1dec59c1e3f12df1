// The cell look-up of box-split colour reduction on every instruction set the processor
// offers: each target writes table[(R >> 3) << 10 | (G >> 3) << 5 | B >> 3] into every pixel.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/CellColourRow.h"
#include "support/ForcedTarget.h"

namespace ink {
namespace {

// Rows of every length up to a few vectors, from any address, with a table whose entries
// all differ and use every byte value; nothing is written past the row.
TEST(MapCellColourRow, EveryTargetWritesTheCellsColours) {
  std::mt19937 random(11);
  std::vector<uint32_t> table(32768);
  for (uint32_t& c : table) c = random() & 0xFFFFFFu;
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    for (size_t count = 0; count <= 100; ++count)
      for (size_t offset : {0, 1, 5}) {
        std::vector<uint8_t> row(3 * count + offset + 3);
        for (uint8_t& v : row) v = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before = row;
        MapCellColourRow(row.data() + offset, count, table.data());
        for (size_t x = 0; x < count; ++x) {
          const uint8_t* p = before.data() + offset + 3 * x;
          const uint32_t c = table[static_cast<size_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3)];
          const uint8_t* q = row.data() + offset + 3 * x;
          ASSERT_EQ(q[0], c & 0xFF) << count << " " << x;
          ASSERT_EQ(q[1], (c >> 8) & 0xFF) << count << " " << x;
          ASSERT_EQ(q[2], c >> 16) << count << " " << x;
        }
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(row[i], before[i]);
        for (size_t i = offset + 3 * count; i < row.size(); ++i) ASSERT_EQ(row[i], before[i]) << count;
      }
  }
}

// The corners of the colour cube reach the first and the last cell.
TEST(MapCellColourRow, FirstAndLastCell) {
  std::vector<uint32_t> table(32768, PackBGR(1, 2, 3));
  table.front() = PackBGR(10, 20, 30);
  table.back() = PackBGR(250, 240, 230);
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    std::vector<uint8_t> row;
    for (int i = 0; i < 40; ++i) row.insert(row.end(), {uint8_t(i % 2 ? 255 : 7), uint8_t(i % 2 ? 248 : 0), uint8_t(i % 2 ? 255 : 5)});
    MapCellColourRow(row.data(), 40, table.data());
    for (int i = 0; i < 40; ++i) {
      const std::vector<uint8_t> want = i % 2 ? std::vector<uint8_t>{250, 240, 230} : std::vector<uint8_t>{10, 20, 30};
      ASSERT_EQ(std::vector<uint8_t>(row.begin() + 3 * i, row.begin() + 3 * i + 3), want) << i;
    }
  }
}


// The cells of every colour on every target, from odd addresses.
TEST(CellRow, EveryTargetGivesTheCellOfEveryColour) {
  std::vector<uint8_t> row(3 * 65536 + 1);
  std::vector<uint16_t> cells(65536 + 1);
  for (const int64_t target : test::EveryTarget()) {
    SCOPED_TRACE(hwy::TargetName(target));
    test::TForcedTarget forced(target);
    for (int r = 0; r < 256; r += 5) {
      for (size_t i = 0; i < 65536; ++i) {
        row[1 + 3 * i] = static_cast<uint8_t>(i);
        row[2 + 3 * i] = static_cast<uint8_t>(i >> 8);
        row[3 + 3 * i] = static_cast<uint8_t>(r);
      }
      for (const size_t count : {size_t{65536}, size_t{1}, size_t{37}}) {
        cells[count] = 0xABCD;
        CellRow(row.data() + 1, count, cells.data());
        for (size_t i = 0; i < count; ++i)
          ASSERT_EQ(cells[i], (r >> 3) << 10 | ((i >> 8) >> 3) << 5 | ((i & 255) >> 3)) << r << " " << i;
        ASSERT_EQ(cells[count], 0xABCD);
      }
    }
  }
}

} // namespace
} // namespace ink
