// Blur, colour reduction and the HSL shift on the 24-megapixel photo, with the pipeline's
// default settings (blur 2, 5 colours, saturation +10) and the costliest ones the sliders
// allow (blur 10, 32 colours). The last argument is the number of worker threads (0: one per
// logical processor).

#include <benchmark/benchmark.h>

#include "core/Parallel.h"
#include "ops/ImageProc.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

class ThreadsFor {
public:
  explicit ThreadsFor(int64_t n) : m_old(WorkerThreadCount()) { SetWorkerThreadCount(static_cast<int>(n)); }
  ~ThreadsFor() { SetWorkerThreadCount(m_old); }
  ThreadsFor(const ThreadsFor&) = delete;
  ThreadsFor& operator=(const ThreadsFor&) = delete;

private:
  int m_old;
};

// Runs op on a fresh copy of source per iteration; the copy is not timed.
template <typename Op>
void RunOn(benchmark::State& state, const TIKBitmap& source, int64_t threads, Op&& op) {
  const ThreadsFor t(threads);
  for (auto _ : state) {
    state.PauseTiming();
    TIKBitmap b(source);
    TImageProc proc;
    proc.SetAttachedBitmap(&b);
    state.ResumeTiming();
    op(proc);
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.Width()) * source.Height());
}

void BM_Blur(benchmark::State& state) {
  const double radius = static_cast<double>(state.range(0));
  RunOn(state, bench::Photo24MP(), state.range(1), [&](TImageProc& p) { p.Blur(radius); });
}
BENCHMARK(BM_Blur)->ArgNames({"radius", "threads"})->ArgsProduct({{2, 10}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertTo(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  RunOn(state, bench::Photo24MP(), state.range(1), [&](TImageProc& p) { p.ConvertTo(colours, ikOrdered); });
}
BENCHMARK(BM_ConvertTo)->ArgNames({"colours", "threads"})->ArgsProduct({{5, 32}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline's order: the colour layer is blurred and reduced before the saturation
// shift, so the shift sees few colours.
const TIKBitmap& ReducedPhoto() {
  static const TIKBitmap reduced = [] {
    TIKBitmap b(bench::Photo24MP());
    TImageProc proc;
    proc.SetAttachedBitmap(&b);
    proc.Blur(2);
    proc.ConvertTo(5, ikOrdered);
    return b;
  }();
  return reduced;
}

void BM_HSLvarAfterReduction(benchmark::State& state) {
  RunOn(state, ReducedPhoto(), state.range(0), [](TImageProc& p) { p.HSLvar(0, 10, 0); });
}
BENCHMARK(BM_HSLvarAfterReduction)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst case: every pixel of the unreduced photo.
void BM_HSLvarPhoto(benchmark::State& state) {
  RunOn(state, bench::Photo24MP(), state.range(0), [](TImageProc& p) { p.HSLvar(0, 10, 0); });
}
BENCHMARK(BM_HSLvarPhoto)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ink
