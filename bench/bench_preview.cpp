// The live preview on a 24-megapixel photo: making the proxy (once per picture and view
// size) and one preview per slider change with the proxy cached, at the window's designed
// view size (634 x 667) and at a large one (1600 x 1000).

#include <benchmark/benchmark.h>

#include <memory>

#include "styler/ApplyPreview.h"
#include "styler/StylizeDocument.h"
#include "support/BenchImages.h"

namespace ink::bench {
namespace {

// A document holding the 24-megapixel photo as if it had been opened.
TStylizeDocument& Document() {
  static const std::unique_ptr<TStylizeDocument> doc = [] {
    auto d = std::make_unique<TStylizeDocument>();
    d->OpenPicture(Photo24MP(), "photo", 300, 300);
    return d;
  }();
  return *doc;
}

void BM_PreviewProxy(benchmark::State& state) {
  const TIKBitmap& photo = Photo24MP();
  for (auto _ : state) {
    auto source = TPreviewSource::Make(photo, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(source.get());
  }
}
BENCHMARK(BM_PreviewProxy)->ArgNames({"w", "h"})->Args({634, 667})->Args({1600, 1000})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One slider step: the job (cached proxy, the mask at proxy size) and the render. Case 0
// moves "Toon Smooth" with the other settings at their start values (the outline width as
// Open chooses it for 6000 pixels: 100); case 1 has every chain on at large radii.
void BM_PreviewPerSliderChange(benchmark::State& state) {
  TStylizeDocument& doc = Document();
  const TApplySettings start = StartSettings();
  for (const TSliderDecl& d : kSliderDecls) doc.Slider(d.id).SetPosition(start[d.id]);
  doc.OutlineTrackBar.SetPosition(AutoOutlineWidth(6000, 4000));
  if (state.range(2) == 1) {
    doc.OutlineBlur.SetPosition(5);
    doc.OutlineStylize.SetPosition(10);
    doc.ShadingBlur.SetPosition(10);
    doc.ToonColours.SetPosition(32);
    doc.WhiteBalance.Checked = true;
  }
  TApplyPreview preview(doc);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  benchmark::DoNotOptimize(preview.Job(w, h).Source.get()); // the proxy, made once
  int step = 0;
  for (auto _ : state) {
    doc.ToonBlur.SetPosition(++step % 11);
    const TIKBitmap shown = RenderPreview(preview.Job(w, h));
    benchmark::DoNotOptimize(shown.Width());
  }
  doc.WhiteBalance.Checked = false;
}
BENCHMARK(BM_PreviewPerSliderChange)
    ->ArgNames({"w", "h", "case"})
    ->ArgsProduct({{634}, {667}, {0, 1}})
    ->Args({1600, 1000, 0})
    ->Args({1600, 1000, 1})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ink::bench
