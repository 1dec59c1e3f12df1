// TIKQuantizer: choice of the palette and mapping of colours.

#include "core/Quantizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <mutex>

#include "core/BoxSplitQuantizer.h"
#include "core/CellColourRow.h"
#include "core/NeuralNetQuantizer.h"
#include "core/Parallel.h"

namespace ink {

namespace {
// Packs the three bytes into the low 24 bits with the top byte zero, so a key never exceeds
// 0xFFFFFF; this is why adding 1 to it cannot wrap or give 0, and why kEmpty never matches.
uint32_t KeyOf(uint8_t b, uint8_t g, uint8_t r) {
  return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16);
}
// A multiplicative hash masked to the table; mask must be a power of two minus one for the probing
// below to cover every slot.
uint32_t HashSlot(uint32_t key, uint32_t mask) { return (key * 2654435761u >> 8) & mask; }

// Index of the nearest palette entry (squared distance; the first one on ties).
int NearestEntry(const std::vector<TRGB>& palette, TRGB c) {
  // An empty palette returns 0; the strict comparison below keeps the earliest of equally near
  // entries.
  int best = 0;
  long bestD = LONG_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const long db = palette[i].b - c.b, dg = palette[i].g - c.g, dr = palette[i].r - c.r;
    const long d = db * db + dg * dg + dr * dr;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Runs fn(y0, y1) over the rows, in bands when the image is memory-resident.
template <typename F>
void ForRowBands(const TIKBitmap& image, F&& fn) {
  // fn must cope with running on disjoint row ranges at once; an image that is not memory-resident
  // is scanned in a single call over all rows.
  if (image.IsMemoryResident())
    ParallelBands(image.Height(), 16, fn);
  else
    fn(0, image.Height());
}
} // namespace

// The indices of the colours met lately, for the quantizers whose look-up is a search. The
// index depends on the colour alone, and neighbouring pixels repeat their colours.
class TIKQuantizer::TIndexCache {
public:
  // Filling with kEmpty makes every slot a miss until a real colour is stored there.
  TIndexCache() { m_keys.fill(kEmpty); }
  int Get(const TIKQuantizer& q, const uint8_t* p) {
    const uint32_t key = KeyOf(p[0], p[1], p[2]);
    // Keeps the top kBits bits of the product, giving a slot in 0..1023. Each slot holds only the
    // latest colour hashed to it, so a collision just recomputes through ColorIndex.
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      m_index[slot] = static_cast<uint16_t>(q.ColorIndex(TRGB{p[0], p[1], p[2]}));
    }
    return m_index[slot];
  }

private:
  static constexpr int kBits = 10;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu; // no colour has this key
  std::array<uint32_t, 1u << kBits> m_keys;
  std::array<uint16_t, 1u << kBits> m_index;
};

TIKQuantizer::TIKQuantizer(const TIKBitmap& image, int numColors, int method, int quality)
    : m_n(numColors < 1 ? 1 : (numColors > kMaxColors ? kMaxColors : numColors)) {
  // Leaves m_exactKeys empty, so ExactIndex falls back to NearestEntry, which returns 0 for every
  // colour.
  if (image.PixelFormat() != ik24RGB || image.IsEmpty()) {
    m_kind = TKind::Exact;
    m_palette.assign(1, TRGB{});
    return;
  }
  if (ScanGrey(image)) {
    m_kind = TKind::Grey;
    m_palette.resize(static_cast<size_t>(m_n));
    for (int i = 0; i < m_n; ++i) {
      // For example, N = 4 gives the ramp 0, 64, 128, 192.
      const auto v = static_cast<uint8_t>(256 * i / m_n);
      m_palette[static_cast<size_t>(i)] = TRGB{v, v, v};
    }
    return;
  }
  if (ScanExactColors(image)) {
    m_kind = TKind::Exact;
    return;
  }
  // Any method other than the two named ones is treated as automatic: for example, N = 64 gives
  // box-split and N = 256 gives the neural net.
  const bool boxSplit = method == kMethodBoxSplit || (method != kMethodNeuralNet && m_n < 128);
  if (boxSplit) {
    BuildBoxSplit(image);
    return;
  }
  m_kind = TKind::NeuralNet;
  // The product is formed in 64 bits so that large sides do not overflow int.
  const int64_t pixels = static_cast<int64_t>(image.Width()) * image.Height();
  m_net = std::make_unique<TNeuralNetQuantizer>(image, m_n, NeuralNetSamplingFactor(pixels, quality));
  m_palette = m_net->Palette();
}

TIKQuantizer::~TIKQuantizer() = default;

bool TIKQuantizer::ScanGrey(const TIKBitmap& image) const {
  const int w = image.Width();
  // Shared by all bands, so each band stops scanning rows once any band has met a coloured pixel.
  std::atomic<bool> colour{false};
  ForRowBands(image, [&](int y0, int y1) {
    for (int y = y0; y < y1 && !colour.load(std::memory_order_relaxed); ++y) {
      const uint8_t* p = image.Scanline(y);
      bool grey = true;
      // Folds the whole row without branching; the flag is checked only once per row.
      for (int x = 0; x < w; ++x, p += 3) grey &= (p[0] == p[1]) & (p[1] == p[2]);
      if (!grey) colour.store(true, std::memory_order_relaxed);
    }
  });
  return !colour.load();
}

// Collects the distinct colours row by row; gives up as soon as there are more than N.
bool TIKQuantizer::ScanExactColors(const TIKBitmap& image) {
  // Smallest power of two of at least 4(N + 1), which keeps the table at most a quarter full. For
  // example, N = 256 needs 1028, giving 2048.
  uint32_t size = 1;
  while (size < 4u * static_cast<uint32_t>(m_n + 1)) size <<= 1;
  const uint32_t mask = size - 1;
  m_exactKeys.assign(size, 0);
  m_exactIndex.assign(size, 0);
  m_palette.clear();
  const int w = image.Width(), h = image.Height();
  // Keys are stored plus 1 so that 0 can mark an empty slot even for black. UINT32_MAX is never
  // reached by a key plus 1, so the first pixel is always looked up.
  uint32_t last = UINT32_MAX; // key + 1 of the previous pixel
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = image.Scanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const uint32_t key = KeyOf(p[0], p[1], p[2]) + 1;
      // A run of equal pixels costs one lookup.
      if (key == last) continue;
      last = key;
      uint32_t slot = HashSlot(key, mask);
      while (m_exactKeys[slot] != 0 && m_exactKeys[slot] != key) slot = (slot + 1) & mask;
      if (m_exactKeys[slot] == key) continue;
      // Meeting a new colour when N are already held means more than N exist. The tables are
      // emptied, and the caller picks another quantizer.
      if (static_cast<int>(m_palette.size()) == m_n) {
        m_palette.clear();
        m_exactKeys.clear();
        m_exactIndex.clear();
        return false;
      }
      m_exactKeys[slot] = key;
      // The index fits 16 bits because N is at most 1024.
      m_exactIndex[slot] = static_cast<uint16_t>(m_palette.size());
      m_palette.push_back(TRGB{p[0], p[1], p[2]});
    }
  }
  return true;
}

void TIKQuantizer::BuildBoxSplit(const TIKBitmap& image) {
  m_kind = TKind::BoxSplit;
  const int w = image.Width();
  // Counts are whole numbers, so per-band histograms added in any order give the one-pass
  // histogram.
  TBoxSplitQuantizer::THistogram total(TBoxSplitQuantizer::kCells, 0);
  std::mutex merge;
  ForRowBands(image, [&](int y0, int y1) {
    // 32-bit counts keep the band's table small; they are added into the total before they
    // could overflow.
    std::vector<uint32_t> hist(TBoxSplitQuantizer::kCells, 0);
    std::vector<uint16_t> cells(static_cast<size_t>(w));
    int64_t pending = 0;
    auto flush = [&] {
      std::lock_guard<std::mutex> lock(merge);
      for (size_t i = 0; i < hist.size(); ++i) total[i] += hist[i];
      std::fill(hist.begin(), hist.end(), 0u);
      pending = 0;
    };
    for (int y = y0; y < y1; ++y) {
      // No single cell count can exceed pending, so flushing before pending could pass UINT32_MAX
      // keeps every 32-bit count from wrapping.
      if (pending + w > int64_t{UINT32_MAX}) flush();
      CellRow(image.Scanline(y), cells.size(), cells.data());
      for (const uint16_t cell : cells) ++hist[cell];
      pending += w;
    }
    // Adds whatever the band counted since its last flush.
    flush();
  });
  m_boxes = std::make_unique<TBoxSplitQuantizer>(total, m_n);
  m_palette = m_boxes->Palette();
  // Precomputes each cell's packed palette colour, so mapping a row is a table lookup per pixel.
  m_cellColor.resize(TBoxSplitQuantizer::kCells);
  for (int i = 0; i < TBoxSplitQuantizer::kCells; ++i) {
    const TRGB c = m_palette[m_boxes->BoxOfCell(i)];
    m_cellColor[static_cast<size_t>(i)] = PackBGR(c.b, c.g, c.r);
  }
}

int TIKQuantizer::ExactIndex(TRGB c) const {
  if (m_exactKeys.empty()) return NearestEntry(m_palette, c);
  const uint32_t key = KeyOf(c.b, c.g, c.r) + 1;
  const uint32_t mask = static_cast<uint32_t>(m_exactKeys.size()) - 1;
  // The loop ends because the table is at most a quarter full and so always has an empty slot.
  for (uint32_t slot = HashSlot(key, mask);; slot = (slot + 1) & mask) {
    if (m_exactKeys[slot] == key) return m_exactIndex[slot];
    if (m_exactKeys[slot] == 0) return NearestEntry(m_palette, c);
  }
}

int TIKQuantizer::ColorIndex(TRGB c) const {
  switch (m_kind) {
  // Reads red only; in a grey picture it equals green and blue. For example, with N = 4, red 200
  // gives 800 / 256 = 3.
  case TKind::Grey: return c.r * m_n / 256;
  case TKind::Exact: return ExactIndex(c);
  // CellOf takes red, green, blue, the reverse of KeyOf's byte order.
  case TKind::BoxSplit: return m_boxes->BoxOfCell(TBoxSplitQuantizer::CellOf(c.r, c.g, c.b));
  case TKind::NeuralNet: return m_net->ColorIndex(c.b, c.g, c.r);
  }
  return 0;
}

void TIKQuantizer::MapRowToColors(uint8_t* row, int n) const {
  uint8_t* p = row;
  switch (m_kind) {
  case TKind::BoxSplit:
    // A negative n maps no pixels.
    MapCellColourRow(row, static_cast<size_t>(std::max(n, 0)), m_cellColor.data());
    return;
  case TKind::Grey: {
    TRGB ramp[256];
    // Same formula as ColorIndex's grey case, computed once for all 256 red values; byte 2 of each
    // pixel is its red.
    for (int v = 0; v < 256; ++v) ramp[v] = m_palette[static_cast<size_t>(v * m_n / 256)];
    for (int x = 0; x < n; ++x, p += 3) {
      const TRGB c = ramp[p[2]];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
    return;
  }
  case TKind::Exact:
  case TKind::NeuralNet: {
    // The cache is local to each call, so each row starts empty and concurrent calls share no
    // state.
    TIndexCache cache;
    for (int x = 0; x < n; ++x, p += 3) {
      const TRGB c = m_palette[static_cast<size_t>(cache.Get(*this, p))];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
    return;
  }
  }
}

void TIKQuantizer::MapRowToIndices(const uint8_t* src, uint8_t* dst, int n) const {
  const uint8_t* p = src;
  if (m_kind == TKind::BoxSplit) {
    for (int x = 0; x < n; ++x, p += 3) dst[x] = m_boxes->BoxOfCell(TBoxSplitQuantizer::CellOf(p[2], p[1], p[0]));
    return;
  }
  TIndexCache cache;
  // The cast keeps the low 8 bits: for example, index 300 is stored as 44.
  for (int x = 0; x < n; ++x, p += 3) dst[x] = static_cast<uint8_t>(cache.Get(*this, p));
}

} // namespace ink
