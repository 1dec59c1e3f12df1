// The neural-net colour quantizer.

#include "core/NeuralNetQuantizer.h"

#include <cmath>
#include <cstdlib>

namespace ink {

namespace {
// Colour channels are held as byte times 16, so 255 is stored as 4080.
constexpr int kBiasShift = 4;           // values are held times 16
constexpr int kInitAlpha = 1024;        // learning rate, fixed point
constexpr int kRadiusBias = 64;         // radius, fixed point
constexpr int kRadiusDecrease = 30;     // radius loses 1/30 per step
constexpr int kRadiusWeightScale = 256; // neighbourhood weights, fixed point
// Equal to 1024 * 256, so a neighbour weight (alpha times a 0..256 share) divided by this scale is
// at most the winner's fraction alpha / 1024.
constexpr int64_t kNeighbourScale = int64_t{1} << 18; // alpha * radius weight scale
// Primes used as the sampling step. Primes other than 3 divide 3 * pixels exactly when they divide
// pixels.
constexpr int kPrimes[4] = {499, 491, 487, 503};

// Neighbourhood radius in neurons: radius / 64 once that is at least 2, else none.
int RadiusNeurons(int64_t radius) { return radius >= 128 ? static_cast<int>(radius / kRadiusBias) : 0; }

// Builds one weight per neuron distance j below rad: alpha * floor((rad² - j²) * 256 / rad²). With
// rad 4 and alpha 1024, j = 1 gives 240 * 1024 and j = 3 gives 112 * 1024.
void RadiusWeights(std::vector<int64_t>& w, int rad, int64_t alpha) {
  w.assign(static_cast<size_t>(rad), 0);
  const int64_t rr = static_cast<int64_t>(rad) * rad;
  for (int j = 0; j < rad; ++j)
    w[static_cast<size_t>(j)] = alpha * (((rr - static_cast<int64_t>(j) * j) * kRadiusWeightScale) / rr);
}
} // namespace

int NeuralNetSamplingFactor(int64_t pixels, int quality) {
  // Quality 100 gives 1, quality 50 gives trunc(14.5) + 1 = 15, and quality 0 gives 30.
  if (quality >= 0 && quality <= 100) return static_cast<int>(std::trunc((100 - quality) / 100.0 * 29)) + 1;
  if (pixels < 2000) return 1;
  // 2000 pixels give 2, and 150 000 pixels give 13 + 2 = 15.
  const double f = std::nearbyint(static_cast<double>(pixels - 2000) * 13 / 148000 + 2);
  return f < 1 ? 1 : (f > 30 ? 30 : static_cast<int>(f));
}

TNeuralNetQuantizer::TNeuralNetQuantizer(const TIKBitmap& image, int numColors, int samplingFactor)
    : m_n(numColors < 1 ? 1 : numColors) {
  m_net.resize(static_cast<size_t>(m_n));
  for (int i = 0; i < m_n; ++i)
    for (auto& v : m_net[static_cast<size_t>(i)].v) v = (static_cast<int64_t>(i) << (kBiasShift + 8)) / m_n;
  // Any other input keeps this grey ramp as the palette.
  if (image.PixelFormat() == ik24RGB && !image.IsEmpty()) Learn(image, samplingFactor < 1 ? 1 : samplingFactor);
  // Back to bytes: (v + 8) >> 4, 255 at most.
  m_palette.resize(static_cast<size_t>(m_n));
  for (int i = 0; i < m_n; ++i) {
    auto& nv = m_net[static_cast<size_t>(i)].v;
    for (auto& v : nv) {
      // Rounds to the nearest byte. For example, 2055 gives 2063 >> 4 = 128.
      v = (v + (1 << (kBiasShift - 1))) >> kBiasShift;
      if (v > 255) v = 255;
    }
    m_palette[static_cast<size_t>(i)] =
        TRGB{static_cast<uint8_t>(nv[0]), static_cast<uint8_t>(nv[1]), static_cast<uint8_t>(nv[2])};
  }
  BuildIndex();
}

void TNeuralNetQuantizer::Learn(const TIKBitmap& image, int f) {
  const int n = m_n;
  const int width = image.Width();
  const int64_t pixels = static_cast<int64_t>(width) * image.Height();
  // Each neuron starts with an equal share of the frequency and with no bias.
  std::vector<int64_t> freq(static_cast<size_t>(n), 65536 / n);
  std::vector<int64_t> bias(static_cast<size_t>(n), 0);

  // The starting neighbourhood is n / 8 neurons in fixed point. For 256 colours that is 2048, so
  // rad is 32. Below 16 colours the radius is under 128, so neighbours are never moved.
  int64_t radius = static_cast<int64_t>(n / 8) * kRadiusBias;
  int rad = RadiusNeurons(radius);
  int64_t alpha = kInitAlpha;
  std::vector<int64_t> radWeights;
  RadiusWeights(radWeights, rad, alpha);
  // The decay divisor for alpha grows with sparser sampling: f = 1 gives 30, and f = 10 gives 33.
  const int alphaDec = 30 + (f - 1) / 3;

  // The factors of 3 cancel, so this is pixels / f samples. Alpha and radius are then shrunk once
  // every delta samples, about 100 times in total.
  const int64_t samples = (3 * pixels) / (3 * static_cast<int64_t>(f));
  int64_t delta = samples / 100;
  if (delta == 0) delta = 1;
  int step = kPrimes[3];
  // Takes the first of 499, 491 and 487 that does not divide 3 * pixels, so that stepping k by it
  // visits every pixel before repeating. 503 is used only when all three divide that number.
  for (int i = 0; i < 3; ++i)
    if ((3 * pixels) % kPrimes[i] != 0) {
      step = kPrimes[i];
      break;
    }

  int64_t k = 0; // pixel index of the next sample
  for (int64_t i = 0; i < samples;) {
    // k is a linear pixel index: the row is k / width, and the column is k % width at 3 bytes per
    // pixel.
    const uint8_t* px = image.Scanline(static_cast<int>(k / width)) + 3 * (k % width);
    const int64_t c[3] = {int64_t{px[0]} << kBiasShift, int64_t{px[1]} << kBiasShift, int64_t{px[2]} << kBiasShift};

    // Contest: the nearest neuron gains frequency; the winner is the nearest after the bias
    // that keeps frequent winners from taking every sample.
    int64_t bestD = INT64_MAX, bestBiasD = INT64_MAX;
    int best = -1, winner = -1;
    for (int j = 0; j < n; ++j) {
      const auto& v = m_net[static_cast<size_t>(j)].v;
      const int64_t dist = std::llabs(v[0] - c[0]) + std::llabs(v[1] - c[1]) + std::llabs(v[2] - c[2]);
      if (dist < bestD) {
        bestD = dist;
        best = j;
      }
      // Shifting by 12 turns the bias from 1/65536 units into the ×16 distance scale.
      const int64_t biasDist = dist - (bias[static_cast<size_t>(j)] >> (16 - kBiasShift));
      if (biasDist < bestBiasD) {
        bestBiasD = biasDist;
        winner = j;
      }
      // Every neuron's frequency decays by 1/1024 while its bias grows by the same amount times
      // 1024. Only the nearest neuron is then charged +64 and -65536, which makes it harder for it
      // to win the biased contest next time.
      const int64_t betaFreq = freq[static_cast<size_t>(j)] >> 10;
      freq[static_cast<size_t>(j)] -= betaFreq;
      bias[static_cast<size_t>(j)] += betaFreq << 10;
    }
    freq[static_cast<size_t>(best)] += 64;
    bias[static_cast<size_t>(best)] -= 65536;

    // The winner moves towards the sample by alpha / 1024, its neighbours by their weight.
    for (int ch = 0; ch < 3; ++ch) {
      int64_t& v = m_net[static_cast<size_t>(winner)].v[ch];
      // At the start alpha is 1024, so the winner jumps onto the sample. With alpha 512, v 1600
      // and c 2000, v moves by 400 * 512 / 1024 = 200 to 1800.
      v -= (v - c[ch]) * alpha / kInitAlpha;
    }
    if (rad > 0) {
      // Neighbours lie strictly less than rad away on either side, clipped to the ends of the net.
      const int hiN = winner + rad < n ? winner + rad : n;
      const int loN = winner - rad > -1 ? winner - rad : -1;
      int up = winner + 1, down = winner - 1, m = 1;
      while (up < hiN || down > loN) {
        // m starts at 1, so each weight index equals the distance from the winner, which stays
        // below rad and inside radWeights.
        const int64_t a = radWeights[static_cast<size_t>(m++)];
        if (up < hiN) {
          for (int ch = 0; ch < 3; ++ch) {
            int64_t& v = m_net[static_cast<size_t>(up)].v[ch];
            v -= (v - c[ch]) * a / kNeighbourScale;
          }
          ++up;
        }
        if (down > loN) {
          for (int ch = 0; ch < 3; ++ch) {
            int64_t& v = m_net[static_cast<size_t>(down)].v[ch];
            v -= (v - c[ch]) * a / kNeighbourScale;
          }
          --down;
        }
      }
    }

    // Steps through the pixels with wrap-around, so consecutive samples are spread across the
    // picture.
    k = (k + step) % pixels;
    ++i;
    if (i % delta == 0) {
      // Radius and alpha decay together, and the weights are rebuilt so that they carry the new
      // alpha.
      alpha -= alpha / alphaDec;
      radius -= radius / kRadiusDecrease;
      rad = RadiusNeurons(radius);
      RadiusWeights(radWeights, rad, alpha);
    }
  }
}

// Selection sort by green (the first smallest wins each position), then the start table:
// for each green value the middle of its run of neurons, and for the values between runs
// the position of the next run.
void TNeuralNetQuantizer::BuildIndex() {
  const int n = m_n;
  m_sorted.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TRGB& c = m_palette[static_cast<size_t>(i)];
    m_sorted[static_cast<size_t>(i)] = Sorted{c.b, c.g, c.r, i};
  }
  int prev = 0, start = 0;
  for (int i = 0; i < n; ++i) {
    int small = i;
    for (int j = i + 1; j < n; ++j)
      if (m_sorted[static_cast<size_t>(j)].g < m_sorted[static_cast<size_t>(small)].g) small = j;
    if (small != i) std::swap(m_sorted[static_cast<size_t>(i)], m_sorted[static_cast<size_t>(small)]);
    const int v = m_sorted[static_cast<size_t>(i)].g;
    if (v != prev) {
      // For example, greens 10, 10, 10, 20 give start[10] = (0 + 3) / 2 = 1, entries 11 to 19
      // point to 3, and the final run sets start[20] = 3.
      m_start[static_cast<size_t>(prev)] = (start + i) / 2;
      for (int j = prev + 1; j < v; ++j) m_start[static_cast<size_t>(j)] = i;
      prev = v;
      start = i;
    }
  }
  m_start[static_cast<size_t>(prev)] = (start + n - 1) / 2;
  for (int j = prev + 1; j < 256; ++j) m_start[static_cast<size_t>(j)] = n - 1;
}

int TNeuralNetQuantizer::ColorIndex(uint8_t b, uint8_t g, uint8_t r) const {
  const int n = m_n;
  // 1000 is above the largest possible distance of 765, so the first neuron examined is always
  // taken.
  int bestD = 1000, best = -1;
  // Walks outwards from the start entry in both directions at once, upwards from it and downwards
  // from the neuron just below it.
  int up = m_start[g], down = up - 1;
  auto consider = [&](const Sorted& s, int dg) {
    const int d = dg + std::abs(s.b - b) + std::abs(s.r - r);
    if (d < bestD) {
      bestD = d;
      best = s.index;
    }
  };
  while (up < n || down >= 0) {
    if (up < n) {
      const Sorted& s = m_sorted[static_cast<size_t>(up)];
      const int dg = s.g - g;
      // The neurons are sorted by green, so once the green difference alone reaches the best
      // distance, nothing further in this direction can be nearer. That direction stops. Ties keep
      // the neuron found first.
      if (dg >= bestD) {
        up = n;
      } else {
        ++up;
        consider(s, std::abs(dg));
      }
    }
    if (down >= 0) {
      const Sorted& s = m_sorted[static_cast<size_t>(down)];
      const int dg = g - s.g;
      if (dg >= bestD) {
        down = -1;
      } else {
        --down;
        consider(s, std::abs(dg));
      }
    }
  }
  return best < 0 ? 0 : best;
}

} // namespace ink
