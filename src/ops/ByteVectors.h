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

} // namespace ink::vec
