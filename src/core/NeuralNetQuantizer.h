#pragma once
// The neural-net colour quantizer (a Kohonen self-organising map over sampled pixels, the
// NeuQuant scheme), used for large palettes.
//
// N neurons start on the grey diagonal and learn from a sample of the picture's pixels,
// taken with a prime step through the pixels; the learning rate and the neighbourhood
// shrink as the samples go by. All arithmetic is integer with divisions truncating toward
// zero, so the palette is fixed to the bit by the picture.

#include <array>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

namespace ink {

// The sampling factor f (1 = every pixel, 30 = one pixel in 30). quality -1 (automatic):
// 1 below 2000 pixels, else Round((pixels - 2000) * 13 / 148000 + 2) clamped to 1..30;
// quality 0..100: Trunc((100 - quality) / 100 * 29) + 1.
int NeuralNetSamplingFactor(int64_t pixels, int quality);

class TNeuralNetQuantizer {
public:
  // image: non-empty ik24RGB; numColors >= 1; samplingFactor >= 1.
  TNeuralNetQuantizer(const TIKBitmap& image, int numColors, int samplingFactor);

  // Entry i: neuron i.
  const std::vector<TRGB>& Palette() const { return m_palette; }
  // The palette number of the neuron nearest to the colour (sum of channel differences),
  // searched outwards from the colour's green value.
  int ColorIndex(uint8_t b, uint8_t g, uint8_t r) const;

private:
  struct Neuron {
    int64_t v[3] = {0, 0, 0}; // blue, green, red
  };
  void Learn(const TIKBitmap& image, int samplingFactor);
  void BuildIndex();

  int m_n = 0;
  std::vector<Neuron> m_net;
  std::vector<TRGB> m_palette;
  // The neurons sorted by green, each with its palette number; start positions per green.
  struct Sorted {
    int b, g, r, index;
  };
  std::vector<Sorted> m_sorted;
  std::array<int, 256> m_start{};
};

} // namespace ink
