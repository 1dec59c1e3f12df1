// GIF on a 24-megapixel 256-colour picture: load (LZW decoding and colour lookup), save of a
// picture that already has at most 256 colours (exact palette, mapping, LZW encoding), save
// of the photo itself (the neural-net quantizer included), and the bare LZW coder over the
// picture's indices.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/Stream.h"
#include "io/ImageIO.h"
#include "io/common/Lzw.h"
#include "io/gif/GifLzw.h"
#include "support/BenchImages.h"

namespace ink {
namespace {

// The 24-megapixel photo saved as GIF once per process: 256 colours.
const std::vector<uint8_t>& Photo24MPGif() {
  static const std::vector<uint8_t> bytes = [] {
    TIKBitmap photo(bench::Photo24MP());
    TImageIO io;
    io.SetAttachedBitmap(&photo);
    TMemoryStream s;
    io.SaveToStreamGIF(s);
    return s.Bytes();
  }();
  return bytes;
}

// The same picture decoded: 24 bits with at most 256 colours.
const TIKBitmap& Picture256() {
  static const TIKBitmap picture = [] {
    TIKBitmap b;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    TMemoryReadStream s(Photo24MPGif());
    io.LoadFromStreamGIF(s);
    return b;
  }();
  return picture;
}

// The picture's LZW data (minimum code size 8) and its indices.
struct TIndexData {
  std::vector<uint8_t> indices;
  std::vector<uint8_t> lzw;
};
const TIndexData& Indices24MP() {
  static const TIndexData data = [] {
    TIndexData d;
    TMemoryReadStream s(Photo24MPGif());
    s.Seek(13 + 768 + 8 + 10, TSeekOrigin::Begin); // header, table, control, descriptor
    const gif::TImageDataBytes bytes = gif::ReadImageDataBytes(s);
    d.lzw = bytes.Bytes;
    d.indices.resize(24'000'000);
    io::LzwDecode(d.lzw, d.indices, {8, io::TLzwBitOrder::LsbFirst, false});
    return d;
  }();
  return data;
}

void BM_LoadGif24MP(benchmark::State& state) {
  const std::vector<uint8_t>& gif = Photo24MPGif();
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  for (auto _ : state) {
    TMemoryReadStream s(gif);
    io.LoadFromStreamGIF(s);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(b.Scanline(0));
  }
  state.counters["bytes"] = static_cast<double>(gif.size());
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_LoadGif24MP)->Unit(benchmark::kMillisecond);

void SaveLoop(benchmark::State& state, const TIKBitmap& source) {
  TIKBitmap picture(source);
  TImageIO io;
  io.SetAttachedBitmap(&picture);
  TMemoryStream s;
  s.Bytes().reserve(40 << 20);
  for (auto _ : state) {
    s.SetSize(0);
    s.Seek(0, TSeekOrigin::Begin);
    io.SaveToStreamGIF(s);
    if (io.Aborting()) state.SkipWithError(io.LastError().c_str());
  }
  state.counters["bytes"] = static_cast<double>(s.Size());
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}

void BM_SaveGif24MP_256Colours(benchmark::State& state) { SaveLoop(state, Picture256()); }
BENCHMARK(BM_SaveGif24MP_256Colours)->Unit(benchmark::kMillisecond);

void BM_SaveGif24MP_Photo(benchmark::State& state) { SaveLoop(state, bench::Photo24MP()); }
BENCHMARK(BM_SaveGif24MP_Photo)->Unit(benchmark::kMillisecond);

void BM_LzwDecode24MP(benchmark::State& state) {
  const TIndexData& d = Indices24MP();
  std::vector<uint8_t> out(d.indices.size());
  for (auto _ : state) {
    io::LzwDecode(d.lzw, out, {8, io::TLzwBitOrder::LsbFirst, false});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_LzwDecode24MP)->Unit(benchmark::kMillisecond);

void BM_LzwEncode24MP(benchmark::State& state) {
  const TIndexData& d = Indices24MP();
  for (auto _ : state) {
    io::TLzwEncoder e({8, io::TLzwBitOrder::LsbFirst, false});
    e.Add(d.indices.data(), d.indices.size());
    e.Finish();
    benchmark::DoNotOptimize(e.Bytes().data());
  }
  state.SetItemsProcessed(state.iterations() * 24'000'000);
}
BENCHMARK(BM_LzwEncode24MP)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ink
