// The box-splitting colour quantizer.

#include "core/BoxSplitQuantizer.h"

#include <cmath>

namespace ink {

namespace {
double RoundHalfEven(double v) { return std::nearbyint(v); }
} // namespace

TBoxSplitQuantizer::TBoxSplitQuantizer(const THistogram& histogram, int numColors)
    : m_lut(kCells, 0) {
  if (histogram.size() != static_cast<size_t>(kCells)) return;
  const int wanted = numColors < 1 ? 1 : (numColors > kMaxBoxes ? kMaxBoxes : numColors);

  // Box 0 covers the whole cube; its projections are the histogram's.
  std::vector<Box> boxes;
  boxes.reserve(static_cast<size_t>(wanted));
  boxes.emplace_back();
  ProjectFromHistogram(histogram, boxes[0]);
  for (int j = 0; j < 32; ++j) boxes[0].count += boxes[0].hist[0][j];
  m_pixels = static_cast<double>(boxes[0].count);
  ComputeStatistics(boxes[0]);

  while (static_cast<int>(boxes.size()) < wanted) {
    // The box with the largest error above 0; the lowest number wins a tie.
    int pick = -1;
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].error > 0 && (pick < 0 || boxes[i].error > boxes[static_cast<size_t>(pick)].error))
        pick = static_cast<int>(i);
    if (pick < 0) break;
    Box a, b;
    if (Split(histogram, boxes[static_cast<size_t>(pick)], a, b)) {
      boxes[static_cast<size_t>(pick)] = a;
      boxes.push_back(b);
    } else {
      boxes[static_cast<size_t>(pick)].error = 0;
    }
  }

  m_palette.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& box = boxes[i];
    auto component = [&](int axis) { return static_cast<uint8_t>(RoundHalfEven(box.mean[axis]) * 8); };
    m_palette.push_back(TRGB{component(2), component(1), component(0)});
    for (int r = box.lo[0]; r < box.hi[0]; ++r)
      for (int g = box.lo[1]; g < box.hi[1]; ++g)
        for (int bl = box.lo[2]; bl < box.hi[2]; ++bl)
          m_lut[static_cast<size_t>((r << 10) | (g << 5) | bl)] = static_cast<uint8_t>(i);
  }
}

// Per axis S1 = sum j h(j), S2 = sum j^2 h(j) over the box's bins; mean = S1 / C; the error is
// the sum over the axes of S2 - mean^2 C, divided by the total pixel count P.
void TBoxSplitQuantizer::ComputeStatistics(Box& box) const {
  if (box.count == 0) {
    box.error = 0;
    return;
  }
  const double c = static_cast<double>(box.count);
  double error = 0;
  for (int axis = 0; axis < 3; ++axis) {
    double s1 = 0, s2 = 0;
    for (int j = box.lo[axis]; j < box.hi[axis]; ++j) {
      s1 += static_cast<double>(j * box.hist[axis][j]);
      s2 += static_cast<double>(j * j * box.hist[axis][j]);
    }
    const double mean = s1 / c;
    box.mean[axis] = mean;
    error += s2 - mean * mean * c;
  }
  box.error = error / m_pixels;
}

// The three projections of the cells inside the box's bounds.
void TBoxSplitQuantizer::ProjectFromHistogram(const THistogram& h, Box& box) {
  for (auto& axis : box.hist)
    for (auto& bin : axis) bin = 0;
  for (int r = box.lo[0]; r < box.hi[0]; ++r)
    for (int g = box.lo[1]; g < box.hi[1]; ++g) {
      const int64_t* row = h.data() + ((r << 10) | (g << 5));
      for (int b = box.lo[2]; b < box.hi[2]; ++b) {
        const int64_t n = row[b];
        box.hist[0][r] += n;
        box.hist[1][g] += n;
        box.hist[2][b] += n;
      }
    }
}

// Bounds narrowed to the occupied bins of each projection.
void TBoxSplitQuantizer::Shrink(Box& box) {
  for (int axis = 0; axis < 3; ++axis) {
    int lo = box.lo[axis], hi = box.hi[axis];
    while (lo < hi && box.hist[axis][lo] == 0) ++lo;
    while (hi > lo && box.hist[axis][hi - 1] == 0) --hi;
    box.lo[axis] = lo;
    box.hi[axis] = hi;
  }
}

// The cut along one axis: over the positions t from Round((lo + m) / 2) to Round((hi + m) / 2),
// the one that maximises the between-class term n / (C - n) * (m - T)^2, where n counts the
// pixels up to t and T accumulates t h(t) / C from the first position only.
bool TBoxSplitQuantizer::TrialSplit(const THistogram& h, const Box& box, int axis, Box& a, Box& b) const {
  const int lo = box.lo[axis], hi = box.hi[axis];
  if (hi == lo + 1) return false;
  const int64_t* bins = box.hist[axis];
  const double m = box.mean[axis];
  const int64_t c = box.count;
  const int s = static_cast<int>(RoundHalfEven((lo + m) / 2));
  const int e = static_cast<int>(RoundHalfEven((hi + m) / 2));
  int64_t n = 0;
  for (int j = lo; j < s; ++j) n += bins[j];
  double t = 0, best = -1;
  int cut = s;
  int64_t nA = c;
  // Every pixel of the box lies below hi, so n reaches C by t = hi - 1 at the latest; the
  // bound on t only guards the bins array.
  for (int pos = s; pos <= e && pos < 32; ++pos) {
    n += bins[pos];
    if (n == c) break;
    t += static_cast<double>(pos * bins[pos]) / static_cast<double>(c);
    const double d = m - t;
    const double v = static_cast<double>(n) / static_cast<double>(c - n) * (d * d);
    if (v > best) {
      best = v;
      cut = pos;
      nA = n;
    }
  }
  const int p = cut + 1;
  if (nA == 0 || nA == c) return false;
  a = box;
  a.count = nA;
  a.hi[axis] = p;
  b = box;
  b.count = c - nA;
  b.lo[axis] = p;
  ProjectFromHistogram(h, a);
  for (int ax = 0; ax < 3; ++ax)
    for (int j = 0; j < 32; ++j) b.hist[ax][j] = box.hist[ax][j] - a.hist[ax][j];
  Shrink(a);
  Shrink(b);
  ComputeStatistics(a);
  ComputeStatistics(b);
  return true;
}

// The best of the trial splits along red, green and blue: the lowest sum of the halves'
// errors, red before green before blue on equal sums.
bool TBoxSplitQuantizer::Split(const THistogram& h, const Box& box, Box& a, Box& b) const {
  if (box.error == 0 || box.count == 0) return false;
  bool found = false;
  double bestScore = 0;
  for (int axis = 0; axis < 3; ++axis) {
    Box ta, tb;
    if (!TrialSplit(h, box, axis, ta, tb)) continue;
    const double score = ta.error + tb.error;
    if (!found || score < bestScore) {
      found = true;
      bestScore = score;
      a = ta;
      b = tb;
    }
  }
  return found;
}

} // namespace ink
