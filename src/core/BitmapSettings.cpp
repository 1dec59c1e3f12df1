/*
 * Keeps the process-wide buffer settings in atomics that are read and written without locks; only
 * the temporary folder string is guarded by a mutex. The getters derive a default when a setting
 * is unset.
 */
#include "core/BitmapSettings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace ink {

namespace {
// -1 marks the threshold as unset, so DefaultMinFileSize derives it instead.
std::atomic<int64_t> g_minFileSize{-1};
std::atomic<bool> g_fragmentation{true};
std::atomic<bool> g_fileFallback{true};
std::atomic<uint64_t> g_maxBlock{0};
std::mutex g_folderMutex;
std::string g_tempFolder;
} // namespace

void SetDefaultMinFileSize(int64_t bytes) { g_minFileSize = bytes; }

int64_t DefaultMinFileSize() {
  const int64_t v = g_minFileSize;
  if (v >= 0) return v;
  const uint64_t phys = PhysicalMemoryBytes();
  if (phys == 0) return 0x2000000;
  // For example, 13,000,000,000 bytes of physical memory give a 10,000,000,000-byte threshold.
  return static_cast<int64_t>(static_cast<double>(phys) / 1.3);
}

void SetTempFolder(const std::string& folder) {
  std::lock_guard lock(g_folderMutex);
  g_tempFolder = folder;
}

std::string TempFolder() {
  {
    std::lock_guard lock(g_folderMutex);
    // The string is copied out while the lock is held; an empty folder counts as unset.
    if (!g_tempFolder.empty()) return g_tempFolder;
  }
  const char* env = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one both give /tmp.
  return env && *env ? std::string(env) : std::string("/tmp");
}

void SetFragmentationEnabled(bool on) { g_fragmentation = on; }
bool FragmentationEnabled() { return g_fragmentation; }
void SetFileFallbackEnabled(bool on) { g_fileFallback = on; }
bool FileFallbackEnabled() { return g_fileFallback; }
void SetMaxMemoryBlock(uint64_t bytes) { g_maxBlock = bytes; }
uint64_t MaxMemoryBlock() { return g_maxBlock; }

uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, which here gives 0.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

} // namespace ink
