#include "io/Codecs.h"

#include <array>

#include "io/FormatRegistry.h"

namespace ink {

namespace {

// JPEG and TIFF decoders read in small pieces, so their file loads go through a buffer.
constexpr size_t kJpegReadBuffer = 65536;
constexpr size_t kTiffReadBuffer = 8192;

constexpr std::array<TBuiltinCodec, 8> kCodecs{{
    {ioTIFF, "TIFF", kTiffReadBuffer, LoadTiffStream, SaveTiffStream},
    {ioGIF, "GIF", 0, LoadGifStream, SaveGifStream},
    {ioJPEG, "JPEG", kJpegReadBuffer, LoadJpegStream, SaveJpegStream},
    {ioPCX, "PCX", 0, LoadPcxStream, SavePcxStream},
    {ioBMP, "BMP", 0, LoadBmpStream, SaveBmpStream},
    {ioPNG, "PNG", 0, LoadPngStream, SavePngStream},
    {ioTGA, "Targa", 0, LoadTgaStream, SaveTgaStream},
    {ioPSD, "PSD", 0, LoadPsdStream, SavePsdStream},
}};

} // namespace

std::span<const TBuiltinCodec> BuiltinCodecs() { return kCodecs; }

const TBuiltinCodec* FindBuiltinCodec(int fileType) {
  for (const TBuiltinCodec& c : kCodecs)
    if (c.FileType == fileType) return &c;
  return nullptr;
}

} // namespace ink
