#include "core/SystemBlocks.h"

#include <algorithm>
#include <mutex>
#include <sys/mman.h>
#include <vector>

#include "core/BitmapSettings.h"

namespace ink {

namespace {
// Block sizes are whole multiples of this, so buffers of one shape share their blocks.
//
// The blocks get no huge-page advice: with the kernel's usual defrag=madvise setting every
// fault in an advised mapping may first compact memory, which right after another program
// has used a few hundred megabytes made a stylize twice as slow (system time 0.9 to 1.9 s
// against 0.3 s with plain pages). Plain pages cost more faults but each is cheap.
constexpr size_t kBlockGranule = 2u << 20;

struct Cached {
  uint8_t* block;
  size_t size;
};

struct BlockCache {
  std::mutex mutex;
  std::vector<Cached> blocks; // most recently released last
  size_t total = 0;
  size_t limit = 0;
  bool limitSet = false;
};

BlockCache& Cache() {
  static BlockCache cache;
  return cache;
}

size_t DefaultLimit() {
  const uint64_t phys = PhysicalMemoryBytes();
  return static_cast<size_t>(std::min<uint64_t>(phys / 16, uint64_t{1} << 30));
}

size_t LimitLocked(BlockCache& c) {
  if (!c.limitSet) {
    c.limit = DefaultLimit();
    c.limitSet = true;
  }
  return c.limit;
}

void Unmap(uint8_t* block, size_t size) { ::munmap(block, size); }

// Drops the oldest blocks until the cache holds at most limit bytes; returns them for
// unmapping outside the lock.
std::vector<Cached> EvictLocked(BlockCache& c, size_t limit) {
  std::vector<Cached> out;
  size_t i = 0;
  while (c.total > limit && i < c.blocks.size()) {
    c.total -= c.blocks[i].size;
    out.push_back(c.blocks[i]);
    ++i;
  }
  c.blocks.erase(c.blocks.begin(), c.blocks.begin() + static_cast<long>(i));
  return out;
}
} // namespace

uint8_t* AcquireSystemBlock(size_t bytes, size_t& size) {
  if (bytes > SIZE_MAX - kBlockGranule) return nullptr;
  const size_t rounded = (bytes + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
  BlockCache& c = Cache();
  {
    std::lock_guard lock(c.mutex);
    // The smallest cached block that fits and wastes at most a quarter of itself.
    size_t best = c.blocks.size();
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const size_t s = c.blocks[i].size;
      if (s >= rounded && s - rounded <= s / 4 && (best == c.blocks.size() || s < c.blocks[best].size)) best = i;
    }
    if (best != c.blocks.size()) {
      const Cached hit = c.blocks[best];
      c.blocks.erase(c.blocks.begin() + static_cast<long>(best));
      c.total -= hit.size;
      size = hit.size;
      return hit.block;
    }
  }
  void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // Memory may be held by the cache: give it back and try once more.
    TrimSystemBlockCache();
    p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
  }
  size = rounded;
  return static_cast<uint8_t*>(p);
}

void ReleaseSystemBlock(uint8_t* block, size_t size) {
  if (!block) return;
  BlockCache& c = Cache();
  std::vector<Cached> evicted;
  {
    std::lock_guard lock(c.mutex);
    const size_t limit = LimitLocked(c);
    if (size > limit) {
      evicted.push_back({block, size});
    } else {
      c.blocks.push_back({block, size});
      c.total += size;
      evicted = EvictLocked(c, limit);
    }
  }
  for (const Cached& e : evicted) Unmap(e.block, e.size);
}

void SetSystemBlockCacheLimit(size_t bytes) {
  BlockCache& c = Cache();
  std::vector<Cached> evicted;
  {
    std::lock_guard lock(c.mutex);
    c.limit = bytes;
    c.limitSet = true;
    evicted = EvictLocked(c, bytes);
  }
  for (const Cached& e : evicted) Unmap(e.block, e.size);
}

size_t SystemBlockCacheLimit() {
  BlockCache& c = Cache();
  std::lock_guard lock(c.mutex);
  return LimitLocked(c);
}

void TrimSystemBlockCache() {
  BlockCache& c = Cache();
  std::vector<Cached> evicted;
  {
    std::lock_guard lock(c.mutex);
    evicted = EvictLocked(c, 0);
  }
  for (const Cached& e : evicted) Unmap(e.block, e.size);
}

} // namespace ink
