#pragma once
// The GIF coder pair behind the GIF_LZWDecompFunc and GIF_LZWCompFunc hooks, the
// process-wide defaults used when a parameter record leaves its hook empty, and the
// interlaced row order.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

// The built-in decoder: reads the minimum code size and the data sub-blocks of one image
// and writes width x height indices to buffer in row order (interlaced images are put back
// into row order). Refused data (code size outside 2..9, a code above the next free code, a
// full table not followed by a clear code, data left after a clear-then-end) leaves the
// stream where it was: that is how a hook reports failure.
void GifLzwDecode(TStream& stream, int height, int width, uint8_t* buffer, bool interlaced);
// The built-in encoder: writes the minimum code size max(bitsPerPixel, 2), the data in
// sub-blocks of 254 bytes and the terminator.
void GifLzwEncode(TStream& stream, int height, int width, int bitsPerPixel, const uint8_t* buffer,
                  bool interlaced);

// Process-wide defaults, GifLzwDecode and GifLzwEncode until changed; null means none.
TGifLzwDecompFunc DefaultGifLzwDecoder();
TGifLzwCompFunc DefaultGifLzwEncoder();
void SetDefaultGifLzwDecoder(TGifLzwDecompFunc decoder);
void SetDefaultGifLzwEncoder(TGifLzwCompFunc encoder);
// The record's hook, else the process-wide default.
TGifLzwDecompFunc ChosenGifLzwDecoder(const TIOParams& params);
TGifLzwCompFunc ChosenGifLzwEncoder(const TIOParams& params);

namespace gif {

// What the built-in decoder found, for the reader's message.
struct TImageDataResult {
  TCodecStatus Status = TCodecStatus::Ok;
  std::string Detail;
  size_t Pixels = 0; // indices decoded (at most width x height)
};

// The image data's bytes: the minimum code size, then the sub-blocks up to the terminator.
// Terminated is false when the stream ended first.
struct TImageDataBytes {
  int MinCodeSize = -1;
  std::vector<uint8_t> Bytes;
  bool Terminated = false;
};
TImageDataBytes ReadImageDataBytes(TStream& stream);
// The built-in decoder with its reasons, over bytes already read. The index buffer holds
// width x height bytes; positions the data does not reach keep their value. Data that ends
// before the image is full without an end code is Truncated (the indices so far stay);
// refused data is CorruptData.
TImageDataResult DecodeImageDataBytes(const TImageDataBytes& data, int width, int height, uint8_t* buffer,
                                      bool interlaced);
// The built-in encoder; false when the stream refused bytes.
bool EncodeImageData(TStream& stream, int width, int height, int bitsPerPixel, const uint8_t* buffer,
                     bool interlaced);

// Stored row k of an interlaced image is picture row InterlacedRow(k): rows 0, 8, 16, ...,
// then 4, 12, ..., then 2, 6, ..., then 1, 3, 5, ...
std::vector<int> InterlacedRowOrder(int height);

// Most pixels LZW data can describe per byte: a table cycle of about 4093 codes of at most
// 12 bits gives at most 4093 x 4094 / 2 pixels, about 1365 per byte.
inline constexpr int64_t kMaxPixelsPerDataByte = 1400;

} // namespace gif
} // namespace ink
