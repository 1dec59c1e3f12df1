// RemoveNoise: k-fill clean-up of a black-and-white image.

#include "ops/NoiseRemoval.h"

#include <algorithm>
#include <cstring>
#include <endian.h>
#include <mutex>
#include <new>
#include <vector>

#include "core/Parallel.h"
#include "ops/ImageProc.h"
#include "ops/KFillRow.h"
#include "ops/RowBands.h"

namespace ink {

namespace {

enum : int { kN = 0, kNE = 1, kE = 2, kSE = 3, kS = 4, kSW = 5, kW = 6, kNW = 7 };

struct RingCounts {
  int white, corners, components;
};

RingCounts CountRing(int pattern) {
  auto on = [&](int bit) { return (pattern >> bit) & 1; };
  RingCounts k{0, 0, 0};
  for (int bit = 0; bit < 8; ++bit) k.white += on(bit);
  k.corners = on(kNE) + on(kSE) + on(kSW) + on(kNW);
  // Edge neighbours in cyclic order; each white one after a black one opens a component.
  const int edges[4] = {kN, kE, kS, kW};
  for (int i = 0; i < 4; ++i)
    if (on(edges[i]) && !on(edges[(i + 3) % 4])) ++k.components;
  // A white corner between two black edge neighbours is a component of its own.
  const int corners[4][3] = {{kNE, kN, kE}, {kSE, kE, kS}, {kSW, kS, kW}, {kNW, kW, kN}};
  for (const auto& c : corners)
    if (on(c[0]) && !on(c[1]) && !on(c[2])) ++k.components;
  return k;
}

// Columns a pass visits in one row: inclusive intervals, increasing and disjoint.
struct Interval {
  int first, last;
};
using RowVisits = std::vector<Interval>;

// Appends [first, last] clipped to the interior columns and to what was not visited yet.
void AddVisit(RowVisits& visits, int first, int last, int width) {
  first = std::max(first, 1);
  last = std::min(last, width - 2);
  if (!visits.empty()) first = std::max(first, visits.back().last + 1);
  if (first > last) return;
  if (!visits.empty() && visits.back().last + 1 == first)
    visits.back().last = last;
  else
    visits.push_back({first, last});
}

// The work grid: one byte per pixel, rows top-down.
struct Grid {
  uint8_t* cells;
  int width, height;
  uint8_t* Row(int y) const { return cells + static_cast<ptrdiff_t>(width) * y; }
};

// A pass of one kind over the interior rows. Every band writes straight into the rows only
// it reads; changes in its first and last row, which the neighbouring bands read too, wait
// until all bands are done. The pass reads the grid as it started either way.
class Pass {
public:
  Pass(const Grid& g, const std::array<bool, 256>& table, bool darken, uint8_t level)
      : m_g(g), m_rule(table, darken, level), m_level(level) {}

  // Visits the columns visitsOf(y) of every interior row; returns the number of changes.
  template <typename VisitsOf>
  int64_t Run(bool parallel, VisitsOf&& visitsOf) {
    const int rows = m_g.height - 2;
    RunRowBands(
        rows, parallel, 16,
        [&](int b0, int b1, auto&&) {
          std::vector<ptrdiff_t> held;
          int64_t changes = 0;
          for (int i = b0; i < b1; ++i) {
            const int y = i + 1;
            const bool shared = i == b0 || i == b1 - 1;
            for (const Interval& iv : visitsOf(y)) changes += VisitRow(y, iv.first, iv.last, shared, held);
          }
          const std::lock_guard<std::mutex> lock(m_merge);
          m_changes += changes;
          m_held.insert(m_held.end(), held.begin(), held.end());
        },
        [](int) {});
    for (ptrdiff_t at : m_held) m_g.cells[at] = m_level;
    return m_changes;
  }

  // The first pass: every interior column, recording each row's white runs on the way.
  int64_t RunRecording(bool parallel, std::vector<RowVisits>& visits) {
    const int w = m_g.width;
    const RowVisits every{Interval{1, w - 2}};
    return Run(parallel, [&](int y) -> const RowVisits& {
      // Runs of white pixels as they were before this pass; a run that starts at most 4
      // columns after the previous one ended continues it. The last run of the row reaches
      // the last column. Later passes visit one column either side of every run.
      // The row's white pixels as bits, walked from one change of colour to the next.
      const int n = w - 2; // bit i is column i + 1
      std::vector<uint64_t> white(static_cast<size_t>(n + 63) / 64, 0);
      MarkAboveLevel(m_g.Row(y) + 1, static_cast<size_t>(n), m_level, reinterpret_cast<uint8_t*>(white.data()));
      std::vector<Interval> runs;
      uint64_t before = 0; // the bit before the word, in its lowest place
      for (size_t k = 0; k < white.size(); ++k) {
        const uint64_t word = le64toh(white[k]);
        for (uint64_t changes = word ^ (word << 1 | before); changes; changes &= changes - 1) {
          const int bit = __builtin_ctzll(changes);
          const int x = static_cast<int>(64 * k) + bit + 1;
          if (x > w - 2) break;
          if ((word >> bit) & 1) {
            if (runs.empty() || x - runs.back().last > 4) runs.push_back({x, x});
          } else {
            runs.back().last = x - 1;
          }
        }
        before = word >> 63;
      }
      if (!runs.empty()) runs.back().last = w - 1;
      RowVisits& v = visits[static_cast<size_t>(y)];
      for (const Interval& r : runs) AddVisit(v, r.first - 1, r.last + 1, w);
      return every;
    });
  }

private:
  // Rows of a band's interior change in place, all lanes of a vector at once. The first and
  // last row of a band are read by the neighbouring band too: their changes are held back.
  int64_t VisitRow(int y, int first, int last, bool shared, std::vector<ptrdiff_t>& held) {
    uint8_t* mid = m_g.Row(y);
    if (!shared) return KFillRowInPlace(mid, m_g.width, first, last, m_rule);
    int64_t changes = 0;
    for (int x = first; x <= last; ++x)
      if (m_rule.Candidate(mid[x]) && m_rule.Fires(m_rule.Pattern(mid, m_g.width, x))) {
        held.push_back(mid + x - m_g.cells);
        ++changes;
      }
    return changes;
  }

  const Grid m_g;
  const TKFillRule m_rule;
  const uint8_t m_level;
  std::mutex m_merge;
  int64_t m_changes = 0;
  std::vector<ptrdiff_t> m_held;
};

// The eight grid cells of a byte of ik1g pixels, most significant bit first: 255 for a
// set bit, 0 for a clear one.
constexpr std::array<std::array<uint8_t, 8>, 256> MakeByteCells() {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k) t[static_cast<size_t>(v)][static_cast<size_t>(k)] = ((v >> (7 - k)) & 1) ? 255 : 0;
  return t;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kByteCells = MakeByteCells();

// Each byte with its bits in the opposite order.
constexpr std::array<uint8_t, 256> MakeReversedBits() {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k)
      if ((v >> k) & 1) t[v] = static_cast<uint8_t>(t[v] | (0x80u >> k));
  return t;
}
constexpr std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

} // namespace

TKFillTables BuildKFillTables() {
  TKFillTables t;
  for (int p = 0; p < 256; ++p) {
    const RingCounts k = CountRing(p);
    const int black = 8 - k.white;
    t.darken[static_cast<size_t>(p)] = k.components <= 1 && (black == 8 || (black == 5 && k.corners == 2));
    t.lighten[static_cast<size_t>(p)] = k.components <= 1 && (k.white > 5 || (k.white == 5 && k.corners == 2));
  }
  return t;
}

bool RemoveNoiseBits(TIKBitmap& bits, int passes, bool invert) {
  const int w = bits.Width(), h = bits.Height();
  passes = std::min(passes, kMaxNoisePasses);
  // Without interior pixels nothing can change (and inverting twice changes nothing).
  if (passes <= 0 || bits.IsEmpty() || w < 3 || h < 3) return true;
  std::vector<uint8_t> cells;
  std::vector<RowVisits> visits;
  try {
    cells.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    visits.resize(static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const Grid g{cells.data(), w, h};
  const bool parallel = bits.IsMemoryResident();
  const uint8_t flip = invert ? 1 : 0;

  // The grid: 255 for white, 0 for black; the outer frame black.
  {
    TAccessGuard readOnly(bits, ikdRead);
    ParallelRows(0, h, parallel, [&](int y) {
      const uint8_t* row = bits.Scanline(y);
      uint8_t* c = g.Row(y);
      const uint8_t flipByte = flip ? 0xFF : 0x00;
      const int whole = w / 8;
      for (int i = 0; i < whole; ++i) std::memcpy(c + 8 * i, kByteCells[row[i] ^ flipByte].data(), 8);
      for (int x = 8 * whole; x < w; ++x) c[x] = (GetBit(row, x) ^ flip) ? 255 : 0;
      c[0] = c[w - 1] = 0;
      if (y == 0 || y == h - 1) std::fill(c, c + w, uint8_t{0});
    }, [](int) {});
  }

  const TKFillTables tables = BuildKFillTables();
  int dark = 1, light = 254;
  Pass first(g, tables.darken, true, static_cast<uint8_t>(dark));
  first.RunRecording(parallel, visits);
  bool darken = false;
  --light;
  int done = 1;
  // The first pass's own count is not consulted: it counts as a change.
  int64_t last = 1, beforeLast = 1;
  while (done < passes && (last > 0 || beforeLast > 0)) {
    Pass pass(g, darken ? tables.darken : tables.lighten, darken, static_cast<uint8_t>(darken ? dark : light));
    const int64_t changes = pass.Run(parallel, [&](int y) -> const RowVisits& { return visits[static_cast<size_t>(y)]; });
    // The mode turns only when the pass before this one changed something; otherwise the
    // same kind of pass runs again. "The pass before" is taken literally: it is `last`, the
    // pass that ran before the one just finished, not that pass's own count. This reading
    // and the looser expectation that a one-pixel-wide vertical line loses one more pixel at
    // each free end in every later lighten pass cannot both hold (a darken pass that changes
    // nothing makes the next turn wait a pass); the rule as stated step by step wins.
    if (darken) {
      --light;
      if (last > 0) darken = false;
    } else {
      ++dark;
      if (last > 0) darken = true;
    }
    beforeLast = last;
    last = changes;
    ++done;
  }

  // Write back the interior: at most D is black.
  {
    ParallelRows(1, h - 1, parallel, [&](int y) {
      uint8_t* row = bits.Scanline(y);
      const uint8_t* c = g.Row(y);
      // Whole bytes first, then the two border pixels get their own bits back.
      const bool left = GetBit(row, 0), right = GetBit(row, w - 1);
      const uint8_t flipByte = flip ? 0xFF : 0x00;
      const int whole = w / 8;
      // The mask comes least significant bit first; pixels go most significant bit first.
      MarkAboveLevel(c, static_cast<size_t>(8 * whole), static_cast<uint8_t>(dark), row);
      for (int i = 0; i < whole; ++i) row[i] = kReversedBits[row[i]] ^ flipByte;
      for (int x = 8 * whole; x < w; ++x) SetBit(row, x, (c[x] > dark) ^ flip);
      SetBit(row, 0, left);
      SetBit(row, w - 1, right);
    }, [](int) {});
  }
  bits.SetFull(false);
  return true;
}

void TImageProc::RemoveNoise(int iterations, bool invertImage) {
  if (!CheckFormat(FormatSet({ik1g}))) return;
  if (iterations <= 0) return;
  TProcessingScope op(*this, FormatSet({ik1g}));
  if (!op) return;
  if (RemoveNoiseBits(op.Bitmap(), iterations, invertImage)) op.Done();
}

} // namespace ink
