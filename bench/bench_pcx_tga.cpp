// PCX and Targa load and save of the 24-megapixel photo with the default save parameters
// (run-length coded 24 bits: three planes for PCX, per-row packets for Targa).

#include <benchmark/benchmark.h>

#include <vector>

#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

// There are two cached encodings: slot 0 holds PCX and slot 1 any other type, here only Targa. An
// empty slot means it has not been made yet.
const std::vector<uint8_t>& Photo24MPAs(int fileType) {
  static std::vector<uint8_t> bytes[2];
  std::vector<uint8_t>& slot = bytes[fileType == ioPCX ? 0 : 1];
  if (slot.empty()) {
    TIKBitmap photo(bench::Photo24MP());
    TImageIO io;
    io.SetAttachedBitmap(&photo);
    TMemoryStream s;
    io.SaveToStream(s, fileType);
    // The stream's bytes are copied into the static slot, which outlives this call.
    slot = s.Bytes();
  }
  return slot;
}

void BM_Load24MP(benchmark::State& state, int fileType) {
  // The file is made before the loop, so encoding is never timed.
  const std::vector<uint8_t>& file = Photo24MPAs(fileType);
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  for (auto _ : state) {
    TMemoryReadStream s(file);
    io.LoadFromStream(s, fileType);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
// BENCHMARK_CAPTURE registers the variants BM_Load24MP/Pcx and /Tga, passing the file type as the
// extra argument.
BENCHMARK_CAPTURE(BM_Load24MP, Pcx, ioPCX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load24MP, Tga, ioTGA)->Unit(benchmark::kMillisecond);

void BM_Save24MP(benchmark::State& state, int fileType) {
  TIKBitmap photo(bench::Photo24MP());
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  for (auto _ : state) {
    // A new stream is made every iteration, so its buffer growth is part of the measured save
    // time.
    TMemoryStream s;
    io.SaveToStream(s, fileType);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(s.Bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK_CAPTURE(BM_Save24MP, Pcx, ioPCX)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save24MP, Tga, ioTGA)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ink
