#pragma once
// The box-splitting colour quantizer over a 32 x 32 x 32 histogram.
//
// Colours fall into cells (R div 8, G div 8, B div 8), cell number r5 * 1024 + g5 * 32 + b5.
// Starting from one box over the whole cube, the box with the largest spread is cut in two,
// along the axis and at the position that leave the smallest total spread, until there are
// N boxes or no box can be cut. Every box gives one palette colour, its mean; every cell
// inside a box maps to that box.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Types.h"

namespace ink {

class TBoxSplitQuantizer {
public:
  static constexpr int kCells = 32 * 32 * 32;
  static constexpr int kMaxBoxes = 256;
  using THistogram = std::vector<int64_t>; // kCells counts

  // histogram: pixel count per cell; numColors: boxes wanted (at most kMaxBoxes are made).
  TBoxSplitQuantizer(const THistogram& histogram, int numColors);

  static int CellOf(uint8_t r, uint8_t g, uint8_t b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

  // Entry i: the mean of box i, each component Round(mean in cell units) * 8.
  const std::vector<TRGB>& Palette() const { return m_palette; }
  // The box of a cell; 0 for cells outside every box.
  uint8_t BoxOfCell(int cell) const { return m_lut[static_cast<size_t>(cell)]; }

private:
  // Axis 0 red, 1 green, 2 blue. Bounds in cell units: lo <= v < hi.
  struct Box {
    double error = 0;
    double mean[3] = {0, 0, 0};
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int lo[3] = {0, 0, 0};
    int hi[3] = {32, 32, 32};
  };

  void ComputeStatistics(Box& box) const;
  bool TrialSplit(const THistogram& h, const Box& box, int axis, Box& a, Box& b) const;
  bool Split(const THistogram& h, const Box& box, Box& a, Box& b) const;
  static void ProjectFromHistogram(const THistogram& h, Box& box);
  static void Shrink(Box& box);

  double m_pixels = 0; // P
  std::vector<TRGB> m_palette;
  std::vector<uint8_t> m_lut;
};

} // namespace ink
