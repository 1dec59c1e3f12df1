// Thresholds, noise removal and sharpening on the 24-megapixel photo, with the Apply
// pipeline's arguments and with the largest local-threshold window in each mode.

#include <benchmark/benchmark.h>

#include <functional>

#include "ops/ImageProc.h"
#include "support/BenchImages.h"

namespace ink::bench {
namespace {

// Runs op on a fresh copy of input per iteration; only op is timed.
void RunOn(benchmark::State& state, const TIKBitmap& input, const std::function<void(TImageProc&)>& op) {
  for (auto _ : state) {
    state.PauseTiming();
    TIKBitmap b(input);
    TImageProc proc;
    proc.SetAttachedBitmap(&b);
    state.ResumeTiming();
    op(proc);
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.Width()) * input.Height());
}

// The outline layer before noise removal: the photo after the pipeline's local threshold.
const TIKBitmap& OutlineBits() {
  static const TIKBitmap bits = [] {
    TIKBitmap b(Photo24MP());
    TImageProc proc;
    proc.SetAttachedBitmap(&b);
    proc.ConvertToBWLocalThreshold(100, iktMean, 4);
    return b;
  }();
  return bits;
}

void BM_ConvertToBWThreshold(benchmark::State& state) {
  RunOn(state, Photo24MP(), [](TImageProc& p) { p.ConvertToBWThreshold(128); });
}
BENCHMARK(BM_ConvertToBWThreshold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ConvertToBWThresholdOtsu(benchmark::State& state) {
  RunOn(state, Photo24MP(), [](TImageProc& p) { p.ConvertToBWThreshold(-2); });
}
BENCHMARK(BM_ConvertToBWThresholdOtsu)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Window 100 is both the pipeline's window for this photo (6000 div 55, clamped to 100) and
// the largest the pipeline passes.
void BM_ConvertToBWLocalThreshold(benchmark::State& state) {
  const auto mode = static_cast<TIKThreshMode>(state.range(0));
  const int window = static_cast<int>(state.range(1));
  RunOn(state, Photo24MP(), [&](TImageProc& p) { p.ConvertToBWLocalThreshold(window, mode, 4); });
}
BENCHMARK(BM_ConvertToBWLocalThreshold)
    ->ArgNames({"mode", "window"})
    ->Args({iktMean, 2})
    ->Args({iktMean, 100})
    ->Args({iktMedian, 100})
    ->Args({iktMeanMinMax, 100})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ConvertTo24Bit(benchmark::State& state) {
  RunOn(state, OutlineBits(), [](TImageProc& p) { p.ConvertTo24Bit(); });
}
BENCHMARK(BM_ConvertTo24Bit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RemoveNoise(benchmark::State& state) {
  RunOn(state, OutlineBits(), [](TImageProc& p) { p.RemoveNoise(10, false); });
}
BENCHMARK(BM_RemoveNoise)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Sharpen(benchmark::State& state) {
  const int intensity = static_cast<int>(state.range(0));
  RunOn(state, Photo24MP(), [&](TImageProc& p) { p.Sharpen(intensity, 2); });
}
BENCHMARK(BM_Sharpen)->ArgName("intensity")->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SharpenWideNeighbourhood(benchmark::State& state) {
  RunOn(state, Photo24MP(), [](TImageProc& p) { p.Sharpen(3, 20); });
}
BENCHMARK(BM_SharpenWideNeighbourhood)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
} // namespace ink::bench
