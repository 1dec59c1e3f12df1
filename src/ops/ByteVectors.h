#pragma once
// Element-wise loops over byte and 16-bit arrays, sixteen bytes at a time where the
// processor has SSE2 (every x86-64 does), else one element at a time with the same result.
// The build does not auto-vectorise, so the hot loops of the window kernels call these.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ink::vec {

#ifdef __SSE2__
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
#endif

// mn[i] = min(mn[i], g[i]), mx[i] = max(mx[i], g[i]).
inline void AccumulateMinMax(uint8_t* mn, uint8_t* mx, const uint8_t* g, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i v = Load(g + i);
    Store(mn + i, _mm_min_epu8(Load(mn + i), v));
    Store(mx + i, _mm_max_epu8(Load(mx + i), v));
  }
#endif
  for (; i < n; ++i) {
    mn[i] = std::min(mn[i], g[i]);
    mx[i] = std::max(mx[i], g[i]);
  }
}

// mn[i] = min(a[i], b[i]), mx[i] = max(c[i], d[i]). Outputs may alias inputs element for element.
inline void MinMaxOf(uint8_t* mn, uint8_t* mx, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                     size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i lo = _mm_min_epu8(Load(a + i), Load(b + i));
    const __m128i hi = _mm_max_epu8(Load(c + i), Load(d + i));
    Store(mn + i, lo);
    Store(mx + i, hi);
  }
#endif
  for (; i < n; ++i) {
    const uint8_t lo = std::min(a[i], b[i]), hi = std::max(c[i], d[i]);
    mn[i] = lo;
    mx[i] = hi;
  }
}

// d[i] = (a[i] + b[i]) div 2.
inline void FloorAverage(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= n; i += 16) {
    const __m128i va = Load(a + i), vb = Load(b + i);
    // The rounded-up average, less one where the sum is odd.
    Store(d + i, _mm_sub_epi8(_mm_avg_epu8(va, vb), _mm_and_si128(_mm_xor_si128(va, vb), one)));
  }
#endif
  for (; i < n; ++i) d[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
}

// acc[i] += c[i] and acc[i] -= c[i] for 16-bit counts (wrapping).
inline void Add16(uint16_t* acc, const uint16_t* c, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8) Store(acc + i, _mm_add_epi16(Load(acc + i), Load(c + i)));
#endif
  for (; i < n; ++i) acc[i] = static_cast<uint16_t>(acc[i] + c[i]);
}
inline void Sub16(uint16_t* acc, const uint16_t* c, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 8 <= n; i += 8) Store(acc + i, _mm_sub_epi16(Load(acc + i), Load(c + i)));
#endif
  for (; i < n; ++i) acc[i] = static_cast<uint16_t>(acc[i] - c[i]);
}

// Sixteen 16-bit counts c[0..15] whose sum exceeds t: returns the first index i with
// c[0] + ... + c[i] > t and adds c[0] + ... + c[i-1] to below. The sum must fit in 16 bits.
inline int FindRank16(const uint16_t* c, uint32_t t, uint64_t& below) {
#ifdef __SSE2__
  // Running sums within each half, then the first half's total carried into the second.
  __m128i lo = Load(c), hi = Load(c + 8);
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
  lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
  hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
  const __m128i last = _mm_shufflehi_epi16(lo, 0xFF); // lane 7 in lanes 4..7
  hi = _mm_add_epi16(hi, _mm_unpackhi_epi64(last, last));
  // Unsigned 16-bit "running sum <= t" through the signed compare, both sides biased.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i limit = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(t) ^ 0x8000));
  const unsigned above = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(
      _mm_cmpgt_epi16(_mm_xor_si128(lo, bias), limit), _mm_cmpgt_epi16(_mm_xor_si128(hi, bias), limit))));
  const int i = __builtin_ctz(above | 0x10000u);
  if (i > 0) {
    alignas(16) uint16_t sums[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 8), hi);
    below += sums[i - 1];
  }
  return i;
#else
  int i = 0;
  uint32_t run = 0;
  while (run + c[i] <= t) run += c[i++];
  below += run;
  return i;
#endif
}

} // namespace ink::vec
