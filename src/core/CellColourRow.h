#pragma once
// The colour cells of box-split colour reduction over a row, and the look-up of their colours,
// vectorised for the processor it runs on (gathers where the target has them). Every target
// gives exactly the cells of the formula and the table's colours.

#include <cstddef>
#include <cstdint>

namespace ink {

// A colour packed as blue | green << 8 | red << 16, the form the cell table holds.
constexpr uint32_t PackBGR(uint8_t b, uint8_t g, uint8_t r) {
  return uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16;
}

// Replaces each of the count pixels at bgr (blue, green, red) by cellColour[cell], where
// cell = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3 indexes a table of 32768 packed
// colours.
void MapCellColourRow(uint8_t* bgr, size_t count, const uint32_t* cellColour);

// cells[x] = the cell of pixel x, (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3, for each
// of the count pixels at bgr.
void CellRow(const uint8_t* bgr, size_t count, uint16_t* cells);

} // namespace ink
