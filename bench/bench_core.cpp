// Image core and colour adjustments on a 24-megapixel photo.

#include <benchmark/benchmark.h>

#include "ops/ImageProc.h"
#include "support/BenchImages.h"

namespace ink::bench {
namespace {

// Counts every pixel of b as one item per iteration, so the report shows pixels per second; for
// the 6000 x 4000 photo that is 24,000,000 items per iteration.
void SetPixels(benchmark::State& state, const TIKBitmap& b) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.Width()) * b.Height());
}

void BM_Fill24(benchmark::State& state) {
  // A fresh bitmap of the photo's size is enough here, since Fill writes one colour over it and
  // never reads the photo.
  TIKBitmap b(6000, 4000, ik24RGB);
  TImageProc proc;
  proc.SetAttachedBitmap(&b);
  for (auto _ : state) proc.Fill(0x3366CC);
  SetPixels(state, b);
}
BENCHMARK(BM_Fill24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Negative24(benchmark::State& state) {
  TIKBitmap b(Photo24MP());
  TImageProc proc;
  proc.SetAttachedBitmap(&b);
  // There is no fresh copy per iteration: each Negative runs on the previous iteration's output,
  // so the picture flips back and forth between photo and negative.
  for (auto _ : state) proc.Negative();
  SetPixels(state, b);
}
BENCHMARK(BM_Negative24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertToGray(benchmark::State& state) {
  TIKBitmap b(Photo24MP());
  TImageProc proc;
  proc.SetAttachedBitmap(&b);
  // Only the first iteration converts the photo itself; every later one works on its own earlier
  // output.
  for (auto _ : state) proc.ConvertToGray();
  SetPixels(state, b);
}
BENCHMARK(BM_ConvertToGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert24To8g(benchmark::State& state) {
  const TIKBitmap& src = Photo24MP();
  TIKBitmap dst(src.Width(), src.Height(), ik8g);
  // The destination is allocated once, outside the loop, and src is only read, so each iteration
  // converts the same photo into the same 8-bit grey buffer.
  for (auto _ : state) dst.CopyAndConvertFormat(src);
  SetPixels(state, src);
}
BENCHMARK(BM_Convert24To8g)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert24To1g(benchmark::State& state) {
  const TIKBitmap& src = Photo24MP();
  TIKBitmap dst(src.Width(), src.Height(), ik1g);
  // A non-zero argument selects ordered dithering and zero a plain threshold; Arg(0) and Arg(1)
  // run both.
  dst.SetDefaultDitherMethod(state.range(0) ? ikOrdered : ikThreshold);
  for (auto _ : state) dst.CopyAndConvertFormat(src);
  SetPixels(state, src);
}
BENCHMARK(BM_Convert24To1g)->Arg(0)->Arg(1)->ArgName("ordered")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WhiteBalance(benchmark::State& state) {
  TIKBitmap b(Photo24MP());
  TImageProc proc;
  proc.SetAttachedBitmap(&b);
  // Like Negative, this works in place, so iterations after the first balance an already balanced
  // picture.
  for (auto _ : state) proc.WhiteBalance_AutoWhite();
  SetPixels(state, b);
}
BENCHMARK(BM_WhiteBalance)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ink::bench
