// TIFF load and save of the 24-megapixel photo, uncompressed (the default save), LZW with the
// horizontal predictor and Deflate; saves also as JPEG.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

// This only sets the TIFF compression parameter on io, so it has to run before SaveToStream to
// affect the file.
void Compress(TImageIO& io, TIOTIFFCompression compression) { io.Params().TIFF_Compression = compression; }

const std::vector<uint8_t>& Photo24MPAsTiff(TIOTIFFCompression compression) {
  // The map is keyed by the compression value; operator[] inserts an empty vector for a new key,
  // and that empty vector marks an encoding not yet made.
  static std::map<int, std::vector<uint8_t>> files;
  // The reference stays valid after later insertions, since std::map never moves its elements.
  std::vector<uint8_t>& slot = files[compression];
  if (slot.empty()) {
    TIKBitmap photo(bench::Photo24MP());
    TImageIO io;
    io.SetAttachedBitmap(&photo);
    Compress(io, compression);
    TMemoryStream s;
    // The type is given explicitly as ioTIFF, so the stream has no extension or probe to decide
    // the format.
    io.SaveToStream(s, ioTIFF);
    slot = s.Bytes();
  }
  return slot;
}

void BM_LoadTiff24MP(benchmark::State& state, TIOTIFFCompression compression) {
  // Fetched before the loop: the first call for each compression encodes the photo, and that cost
  // stays outside the timing.
  const std::vector<uint8_t>& file = Photo24MPAsTiff(compression);
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  for (auto _ : state) {
    TMemoryReadStream s(file);
    io.LoadFromStream(s, ioTIFF);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
// None uses ioTIFF_UNCOMPRESSED, the default save; Deflate uses ioTIFF_ZIP.
BENCHMARK_CAPTURE(BM_LoadTiff24MP, None, ioTIFF_UNCOMPRESSED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadTiff24MP, Lzw, ioTIFF_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadTiff24MP, Deflate, ioTIFF_ZIP)->Unit(benchmark::kMillisecond);

void BM_SaveTiff24MP(benchmark::State& state, TIOTIFFCompression compression) {
  TIKBitmap photo(bench::Photo24MP());
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  for (auto _ : state) {
    Compress(io, compression);
    // As with the loads, a fresh stream per iteration means its allocation and growth are timed
    // along with the encode.
    TMemoryStream s;
    io.SaveToStream(s, ioTIFF);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(s.Bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK_CAPTURE(BM_SaveTiff24MP, None, ioTIFF_UNCOMPRESSED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveTiff24MP, Lzw, ioTIFF_LZW)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveTiff24MP, Deflate, ioTIFF_ZIP)->Unit(benchmark::kMillisecond);
// JPEG-compressed TIFF is benchmarked only for saving; no load variant is registered for it.
BENCHMARK_CAPTURE(BM_SaveTiff24MP, Jpeg, ioTIFF_JPEG)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ink
