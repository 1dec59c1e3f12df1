#pragma once
// TIKQuantizer: the palette of at most N colours for an ik24RGB picture, and the mapping of
// colours to palette indices.
//
// The palette is chosen, in this order of precedence:
//   1. grey picture (every pixel has red = green = blue): the ramp trunc(256 i / N);
//   2. at most N distinct colours: exactly those colours, in the order first met;
//   3. box-split over the 32 x 32 x 32 histogram (the automatic choice below 128 colours);
//   4. the neural net (the automatic choice from 128 colours).
// The quantizer is built per use and holds no reference to the picture afterwards.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"

namespace ink {

class TBoxSplitQuantizer;
class TNeuralNetQuantizer;

class TIKQuantizer {
public:
  // Method setting: which quantizer serves pictures that are neither grey nor few-coloured.
  static constexpr int kMethodAuto = -1; // box-split below 128 colours, else neural net
  static constexpr int kMethodNeuralNet = 0;
  static constexpr int kMethodBoxSplit = 1;
  // Quality setting of the neural net: -1 automatic (from the pixel count), else 0..100.
  static constexpr int kQualityAuto = -1;
  // Largest palette built; larger requests are served with this many colours.
  static constexpr int kMaxColors = 1024;

  // image: ik24RGB (any other format or an empty image gives a one-entry black palette).
  // numColors is clamped to 1..kMaxColors. A file-located image is read one row at a time;
  // give it read-only access to spare writing its rows back.
  TIKQuantizer(const TIKBitmap& image, int numColors, int method = kMethodAuto,
               int quality = kQualityAuto);
  ~TIKQuantizer();
  TIKQuantizer(const TIKQuantizer&) = delete;
  TIKQuantizer& operator=(const TIKQuantizer&) = delete;

  enum class TKind : uint8_t { Grey, Exact, BoxSplit, NeuralNet };
  TKind Kind() const { return m_kind; }
  bool IsGrey() const { return m_kind == TKind::Grey; }
  // The colours requested (after clamping).
  int RequestedColors() const { return m_n; }
  // The palette: at most RequestedColors() entries, never empty.
  const std::vector<TRGB>& Palette() const { return m_palette; }
  int ColorCount() const { return static_cast<int>(m_palette.size()); }

  // The palette index of a colour. Grey ramp: trunc(R N / 256). Exact colours: the colour's
  // own entry (a colour not in the picture gets the nearest entry). Box-split: the box of
  // the colour's cell (0 outside every box). Neural net: the nearest neuron.
  int ColorIndex(TRGB c) const;
  // Replaces each of the n ik24RGB pixels of row by its palette colour.
  void MapRowToColors(uint8_t* row, int n) const;
  // Writes the palette index of each of the n ik24RGB pixels of src to dst. Meant for
  // palettes of at most 256 colours; larger indices are stored modulo 256.
  void MapRowToIndices(const uint8_t* src, uint8_t* dst, int n) const;

private:
  class TIndexCache;
  bool ScanGrey(const TIKBitmap& image) const;
  bool ScanExactColors(const TIKBitmap& image);
  void BuildBoxSplit(const TIKBitmap& image);
  int ExactIndex(TRGB c) const;

  int m_n = 1;
  TKind m_kind = TKind::Exact;
  std::vector<TRGB> m_palette;
  // Exact colours: open-addressing table of (colour key + 1) -> palette index.
  std::vector<uint32_t> m_exactKeys;
  std::vector<uint16_t> m_exactIndex;
  // Box-split: the palette colour of every cell, packed (PackBGR).
  std::unique_ptr<TBoxSplitQuantizer> m_boxes;
  std::vector<uint32_t> m_cellColor;
  std::unique_ptr<TNeuralNetQuantizer> m_net;
};

} // namespace ink
