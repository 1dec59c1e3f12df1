/*
 * Keeps the worker-thread setting in an atomic variable shared by all threads. A setting of 0
 * falls back to the number of online processors, or 1 if that query fails.
 */
#include "core/Parallel.h"

#include <atomic>
#include <unistd.h>

namespace ink {

namespace {
std::atomic<int> g_threads{0};
}

int WorkerThreadCount() {
  const int n = g_threads;
  if (n > 0) return n;
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

void SetWorkerThreadCount(int n) { g_threads = n < 0 ? 0 : n; }

} // namespace ink
