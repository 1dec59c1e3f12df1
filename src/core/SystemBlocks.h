#pragma once
// Large pixel blocks taken straight from the system (anonymous mappings in plain pages), with
// a small cache of recently released blocks.
//
// A fresh mapping costs a page fault and the kernel's zeroing of every page when it is first
// touched; for 24-megapixel layers that is a large share of an operation's time. Operations
// often release a buffer and allocate one of the same size right after (a format change, a
// new layer), so released blocks are kept for reuse up to a process-wide byte limit. Pixel
// memory is never expected to be initialised, so a reused block is handed out as it is.

#include <cstddef>
#include <cstdint>

namespace ink {

// A block of at least bytes; size receives its real size (to be passed back to
// ReleaseSystemBlock). Null when the system refuses.
uint8_t* AcquireSystemBlock(size_t bytes, size_t& size);
void ReleaseSystemBlock(uint8_t* block, size_t size);

// Largest total size of released blocks kept for reuse (default: physical memory / 16, at
// most 1 GiB); 0 releases every block at once.
void SetSystemBlockCacheLimit(size_t bytes);
size_t SystemBlockCacheLimit();
// Returns every cached block to the system.
void TrimSystemBlockCache();

} // namespace ink
