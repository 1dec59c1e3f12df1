#pragma once
// Look-ups in a direct-mapped cache of per-colour results over a row, vectorised for the
// processor it runs on (gathers where the target has them).
//
// The cache has kColourCacheSlots slots; a colour (packed blue | green << 8 | red << 16)
// lives in slot ColourCacheSlot(key), whose key entry holds the colour and whose value entry
// the packed result. A slot whose key is kColourCacheEmpty holds nothing.

#include <cstddef>
#include <cstdint>

namespace ink {

inline constexpr int kColourCacheBits = 12;
inline constexpr size_t kColourCacheSlots = size_t{1} << kColourCacheBits;
inline constexpr uint32_t kColourCacheEmpty = 0xFFFFFFFFu; // no colour has this key

constexpr uint32_t ColourCacheSlot(uint32_t key) { return (key * 2654435761u) >> (32 - kColourCacheBits); }

// Replaces the pixels at bgr (blue, green, red) by their cached results, whole vectors at a
// time, from the start of the row up to the first vector that holds a colour not in the
// cache or that would reach past count. Returns the number of pixels replaced; the pixels
// after them are untouched.
size_t MapCachedColours(uint8_t* bgr, size_t count, const uint32_t* keys, const uint32_t* values);

} // namespace ink
