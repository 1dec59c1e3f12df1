// What undo costs on a 24-megapixel stylized document: taking the snapshot Apply and the
// transforms take before they run, and putting it back (undo, or a cancelled Apply).

#include <benchmark/benchmark.h>

#include <memory>

#include "styler/DocumentSnapshot.h"
#include "styler/StylizeDocument.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

// The sample photo stylized with the default settings, made once per process.
TStylizeDocument& StylizedDocument24MP() {
  static TStylizeDocument* doc = [] {
    auto* d = new TStylizeDocument;
    d->History().SetBudget(0); // the benchmarks take their own snapshots
    d->OpenPicture(bench::Photo24MP(), "photo", 72, 72);
    d->Apply();
    return d;
  }();
  return *doc;
}

constexpr TDocumentParts kWholeStack{.Stack = true, .LayerSettings = true};

void BM_SnapshotStylized24MP(benchmark::State& state) {
  TStylizeDocument& doc = StylizedDocument24MP();
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<TDocumentSnapshot> s = TDocumentSnapshot::Capture(doc, kWholeStack);
    bytes = s->Bytes();
    benchmark::DoNotOptimize(s);
  }
  // Raw, the five layers and three alpha channels would take 6000 x 4000 x 18 bytes (412 MiB).
  state.counters["held_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SnapshotStylized24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RestoreStylized24MP(benchmark::State& state) {
  TStylizeDocument& doc = StylizedDocument24MP();
  const std::unique_ptr<TDocumentSnapshot> s = TDocumentSnapshot::Capture(doc, kWholeStack);
  for (auto _ : state) s->Restore(doc);
}
BENCHMARK(BM_RestoreStylized24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
} // namespace ink
