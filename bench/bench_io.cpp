// Image file input and output on a 24-megapixel photo: JPEG load and save through the
// adapter, next to bare libjpeg over the same bytes, and the default PNG save.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "core/Stream.h"
#include "io/ImageIO.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

// The 24-megapixel photo as a JPEG with the default save parameters, made once per process.
const std::vector<uint8_t>& Photo24MPJpeg() {
  // The function-local static is built on the first call only, so the JPEG is encoded once and
  // every later call returns the same bytes.
  static const std::vector<uint8_t> bytes = [] {
    // The save works on a local copy that it attaches, instead of on the photo that Photo24MP
    // returns.
    TIKBitmap photo(bench::Photo24MP());
    TImageIO io;
    io.SetAttachedBitmap(&photo);
    TMemoryStream s;
    io.SaveToStreamJpeg(s);
    return s.Bytes();
  }();
  return bytes;
}

void BM_LoadJpeg24MP(benchmark::State& state) {
  // The encoded bytes are fetched before the loop, so the one-time encode is never inside the
  // timing.
  const std::vector<uint8_t>& jpeg = Photo24MPJpeg();
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  for (auto _ : state) {
    // Each iteration makes a new read stream over the same buffer, so every load starts again at
    // its first byte.
    TMemoryReadStream s(jpeg);
    io.LoadFromStreamJpeg(s);
    // On failure the run is marked with the adapter's message, and Google Benchmark ends the loop.
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  // The item count is fixed at 24,000,000, which is 6000 x 4000, rather than read from b.
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_LoadJpeg24MP)->Unit(benchmark::kMillisecond);

// The same bytes decoded by libjpeg alone into one blue-green-red block: the floor.
void BM_LoadJpeg24MP_LibjpegAlone(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Photo24MPJpeg();
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    // Both structs are made and torn down inside the loop, so libjpeg's own set-up is timed, just
    // as it is in the adapter's load.
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&c, TRUE);
    // JCS_EXT_BGR is libjpeg-turbo's extension that emits blue-green-red bytes directly, so no
    // separate channel swap is needed.
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    const size_t stride = static_cast<size_t>(c.output_width) * 3;
    // After the first iteration resize keeps the existing capacity, so the block is not allocated
    // again.
    pixels.resize(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
      JSAMPROW rows[16];
      // Requests go out 16 rows at a time, and pointers past the last row are clamped onto it;
      // with 4000 rows, at scanline 3992 the pointers for 3999 to 4007 all point at row 3999.
      for (int i = 0; i < 16; ++i)
        rows[i] = pixels.data() +
                  stride * std::min<size_t>(c.output_scanline + static_cast<size_t>(i), c.output_height - 1);
      // libjpeg may return fewer rows than asked for; output_scanline advances by the real count,
      // so the next batch starts at the right row.
      jpeg_read_scanlines(&c, rows, 16);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_LoadJpeg24MP_LibjpegAlone)->Unit(benchmark::kMillisecond);

void BM_SaveJpeg24MP(benchmark::State& state) {
  TIKBitmap photo(bench::Photo24MP());
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  TMemoryStream s;
  // Reserving 16 MiB up front keeps vector growth out of the timed saves; SetSize(0) and Seek(0)
  // then rewind the same storage for each save.
  s.Bytes().reserve(16 << 20);
  for (auto _ : state) {
    s.SetSize(0);
    s.Seek(0, TSeekOrigin::Begin);
    io.SaveToStreamJpeg(s);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_SaveJpeg24MP)->Unit(benchmark::kMillisecond);

void BM_SavePng24MP(benchmark::State& state) {
  TIKBitmap photo(bench::Photo24MP());
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  TMemoryStream s;
  s.Bytes().reserve(80 << 20);
  for (auto _ : state) {
    s.SetSize(0);
    s.Seek(0, TSeekOrigin::Begin);
    io.SaveToStreamPNG(s);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
  }
  // The counter reports the size of the last PNG written, the same for every iteration.
  state.counters["bytes"] = static_cast<double>(s.Size());
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_SavePng24MP)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ink
