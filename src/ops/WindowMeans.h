#pragma once
// Means of windows read from prefix sums, vectorised for the processor they run on. Every
// target gives the integer quotient exactly.

#include <cstddef>
#include <cstdint>

namespace ink {

// The largest window sum WindowMeans accepts (exclusive).
inline constexpr uint32_t kWindowMeansSumLimit = uint32_t{1} << 24;

// stat[i] = (pre[i + span] - pre[i]) div divisor for i < count, the difference taken modulo
// 2^32. Each difference must be below kWindowMeansSumLimit and each quotient at most 255;
// divisor is at least 1.
void WindowMeans(const uint32_t* pre, size_t span, size_t count, uint32_t divisor, uint8_t* stat);

} // namespace ink
