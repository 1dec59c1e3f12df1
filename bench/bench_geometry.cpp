// Geometry benchmarks: Lanczos-3 scaling both ways, the fast linear mask thumbnail and a
// quarter turn, all on the 24-megapixel photo.

#include <benchmark/benchmark.h>

#include "ops/ImageProc.h"
#include "ops/Resample.h"
#include "ops/Rotation.h"
#include "support/BenchImages.h"

namespace ink::bench {
namespace {

// About 2 megapixels with the photo's 3:2 shape.
const TIKBitmap& Photo2MP() {
  static const TIKBitmap photo = UpscaledPhoto(1732, 1155);
  return photo;
}

const TIKBitmap& Mask24MP1Bit() {
  static const TIKBitmap mask = [] {
    TIKBitmap m(Photo24MP());
    m.SetPixelFormat(ik1g);
    return m;
  }();
  return mask;
}

void BM_Lanczos3_24MP_ToHalf(benchmark::State& state) {
  const TIKBitmap& src = Photo24MP();
  for (auto _ : state) {
    TIKBitmap dst;
    ResampleBitmap(src, dst, src.Width() / 2, src.Height() / 2, rfLanczos3, TProgressRec{});
    benchmark::DoNotOptimize(dst.Scanline(0));
  }
}
BENCHMARK(BM_Lanczos3_24MP_ToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lanczos3_2MP_To24MP(benchmark::State& state) {
  const TIKBitmap& src = Photo2MP();
  for (auto _ : state) {
    TIKBitmap dst;
    ResampleBitmap(src, dst, 6000, 4000, rfLanczos3, TProgressRec{});
    benchmark::DoNotOptimize(dst.Scanline(0));
  }
}
BENCHMARK(BM_Lanczos3_2MP_To24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 62 x 62 mask thumbnail (aspect kept: 62 x 41), from a colour and from a 1-bit mask.
void BM_FastLinearThumbnail_24MP(benchmark::State& state) {
  TIKBitmap mask(state.range(0) ? Mask24MP1Bit() : Photo24MP());
  TImageProc proc;
  proc.SetAttachedBitmap(&mask);
  for (auto _ : state) {
    TIKBitmap thumbnail;
    proc.ResampleTo(thumbnail, 62, 62, rfFastLinear, true);
    benchmark::DoNotOptimize(thumbnail.Scanline(0));
  }
}
BENCHMARK(BM_FastLinearThumbnail_24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuarterTurn_24MP(benchmark::State& state) {
  TIKBitmap b(state.range(0) ? Mask24MP1Bit() : Photo24MP());
  for (auto _ : state) {
    RotateBitmap(b, 90, false, ikrFast, TRGB{}, TProgressRec{});
    benchmark::DoNotOptimize(b.Scanline(0));
  }
}
BENCHMARK(BM_QuarterTurn_24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ink::bench
