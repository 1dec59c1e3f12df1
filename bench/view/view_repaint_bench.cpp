// inkvale_view_bench: what the main view costs on screen for a 24-megapixel five-layer
// document. One repaint of a 1600 x 1000 viewport, at fit and at 100 %, and the composite
// rebuild a layer change asks for. Runs on Qt's offscreen platform: no display needed.

#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/BitmapImage.h"
#include "app/ImageViewWidget.h"
#include "layers/ImageView.h"
#include "support/BenchImages.h"

namespace {

using namespace ink;

// The stylized document's shape: photo, background, colours and two minimum-blended layers.
TImageView& FiveLayerDocument() {
  static TImageView* view = [] {
    auto* v = new TImageView(1, 1, 8421504);
    v->IKBitmap()->Assign(bench::Photo24MP());
    for (int i = 1; i <= 4; ++i) {
      v->SetLayersCurrent(0);
      v->LayersCreateFromSelection();
      v->CurrentLayer().Transparency = 200;
      if (i >= 3) v->CurrentLayer().Operation = iklMIN;
    }
    return v;
  }();
  return *view;
}

const QImage& Composite() {
  static const QImage image = [] {
    TIKBitmap flat;
    FiveLayerDocument().LayersDrawTo(flat);
    return ToQImage(flat);
  }();
  return image;
}

void Repaint(benchmark::State& state, bool fit) {
  TImageViewWidget view;
  view.SetShowScrollBars(true);
  view.SetSoftShadow(true);
  view.resize(1600, 1000);
  view.SetComposite(Composite());
  view.SetZoom(fit ? view.FitZoom() : 100);
  // Paints into an image of the viewport's size, as the backing store would.
  QImage target(view.viewport()->size(), QImage::Format_RGB32);
  view.viewport()->render(&target); // the first paint at a small zoom makes the halved copies
  for (auto _ : state) {
    view.viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["zoom"] = view.Zoom();
}

void BM_ViewRepaintFit(benchmark::State& state) { Repaint(state, true); }
void BM_ViewRepaint100(benchmark::State& state) { Repaint(state, false); }
BENCHMARK(BM_ViewRepaintFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaint100)->Unit(benchmark::kMillisecond);

// A layer check box or opacity slider: flatten the five layers and hand the picture over.
void BM_ViewCompositeRebuild(benchmark::State& state) {
  TImageView& doc = FiveLayerDocument();
  TImageViewWidget view;
  view.resize(1600, 1000);
  for (auto _ : state) {
    TIKBitmap flat;
    doc.LayersDrawTo(flat);
    view.SetComposite(ToQImage(flat));
  }
}
BENCHMARK(BM_ViewCompositeRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
