// Layer compositing on 24-megapixel layers: flattening a five-layer document the way the
// styliser builds it, and single layers on each drawing path.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Parallel.h"
#include "layers/ImageView.h"
#include "layers/Render.h"
#include "support/BenchImages.h"

namespace ink::bench {
namespace {

// Reports nanoseconds per destination pixel (shown with an SI prefix: "1.5n" is 1.5 ns).
void SetPixels(benchmark::State& state, const TIKBitmap& b) {
  const double pixels = static_cast<double>(b.Width()) * b.Height();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
  state.counters["time_per_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A black-and-white picture from the photo: black where a channel is below limit.
TIKBitmap BlackWhere(const TIKBitmap& photo, int channel, int limit) {
  TIKBitmap b(photo.Width(), photo.Height(), ik24RGB);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* s = photo.Scanline(y);
    uint8_t* d = b.Scanline(y);
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t v = s[3 * x + channel] < limit ? 0 : 255;
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
    }
  }
  return b;
}

// An alpha channel that is not Full: a soft vertical ramp, opaque over most of the picture.
void GiveMask(TIKBitmap& b) {
  TIKBitmap* a = b.AlphaChannel();
  for (int y = 0; y < a->Height(); ++y) {
    uint8_t* row = a->Scanline(y);
    for (int x = 0; x < a->Width(); ++x)
      row[x] = static_cast<uint8_t>(x < a->Width() / 4 ? x * 255 / (a->Width() / 4) : 255);
  }
  a->SetFull(false);
}

// Layers as after Apply: 0 photo, 1 background at an opacity, 2 colours, 3 shading and
// 4 outline (iklMIN), layers 2 to 4 restricted by a mask.
std::unique_ptr<TImageView> FiveLayerDocument() {
  const TIKBitmap& photo = Photo24MP();
  auto view = std::make_unique<TImageView>(1, 1, clGray);
  *view->IKBitmap() = TIKBitmap(photo);
  auto add = [&](TIKBitmap b, int opacity, TIKRenderOperation op, bool mask) {
    if (mask) GiveMask(b);
    view->LayersAdd(std::make_unique<TIKBitmap>(std::move(b)));
    view->CurrentLayer().Transparency = opacity;
    view->CurrentLayer().Operation = op;
  };
  TIKBitmap background(photo.Width(), photo.Height(), ik24RGB);
  background.Fill(0xF0E8E0);
  add(std::move(background), 128, iklNormal, false);
  add(TIKBitmap(photo), 230, iklNormal, true);
  add(BlackWhere(photo, 1, 60), 180, iklMIN, true);
  add(BlackWhere(photo, 2, 30), 255, iklMIN, true);
  return view;
}

void BM_FlattenFiveLayers24MP(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  SetWorkerThreadCount(threads);
  auto view = FiveLayerDocument();
  TIKBitmap dest(1, 1, ik24RGB);
  view->LayersDrawTo(dest); // sized once
  for (auto _ : state) view->LayersDrawTo(dest);
  SetWorkerThreadCount(0);
  SetPixels(state, dest);
}
BENCHMARK(BM_FlattenFiveLayers24MP)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One 24-megapixel layer drawn over another: 0 opaque iklNormal (row spans), 1 iklMIN
// with an alpha that is not Full, 2 iklScreen (table) at an opacity, 3 iklNormal enlarged
// from a quarter-size source (nearest sampling).
void BM_DrawLayer24MP(benchmark::State& state) {
  const TIKBitmap& photo = Photo24MP();
  TIKBitmap dest(photo);
  TIKBitmap src = BlackWhere(photo, 1, 90);
  TRenderArgs a;
  a.dxDst = a.dxSrc = photo.Width();
  a.dyDst = a.dySrc = photo.Height();
  switch (state.range(0)) {
  case 1:
    GiveMask(src);
    a.RenderOperation = iklMIN;
    break;
  case 2:
    a.RenderOperation = iklScreen;
    a.Transparency = 200;
    break;
  case 3:
    src = TIKBitmap(photo.Width() / 2, photo.Height() / 2, ik24RGB);
    src.Fill(0x102030);
    a.dxSrc = src.Width();
    a.dySrc = src.Height();
    break;
  default:
    break;
  }
  for (auto _ : state) RenderToTIKBitmap(src, dest, a);
  SetPixels(state, dest);
}
BENCHMARK(BM_DrawLayer24MP)->DenseRange(0, 3)->ArgName("case")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ink::bench
