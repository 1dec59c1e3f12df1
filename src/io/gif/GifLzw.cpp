/*
 * Holds the built-in GIF LZW coder pair and the process-wide default hooks, kept in atomics, that
 * a parameter record falls back on when its own hook is empty. Decoding runs in two steps:
 * ReadImageDataBytes gathers the minimum code size and the sub-block payloads, then
 * DecodeImageDataBytes runs the shared LZW decoder with GIF options and puts interlaced rows back
 * in picture order. Encoding writes the code size, feeds rows in stored order to the LZW encoder
 * and writes out whole sub-blocks as its byte buffer grows. Because the hook signature returns
 * nothing, GifLzwDecode reports refusal by seeking the stream back to where it started.
 */
#include "io/gif/GifLzw.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "io/common/ByteReader.h"
#include "io/common/Lzw.h"
#include "io/gif/GifFormat.h"

namespace ink {

namespace {

// Atomic, so one thread can set a default while another loads it without a data race.
std::atomic<TGifLzwDecompFunc> g_defaultDecoder{GifLzwDecode};
std::atomic<TGifLzwCompFunc> g_defaultEncoder{GifLzwEncode};

io::TLzwOptions GifOptions(int minCodeSize) {
  io::TLzwOptions o;
  o.MinCodeSize = minCodeSize;
  o.BitOrder = io::TLzwBitOrder::LsbFirst;
  o.EarlyChange = false;
  return o;
}

std::string PixelsText(size_t got, size_t total) {
  return std::to_string(got) + " of " + std::to_string(total) + " pixels";
}

// Writes bytes [from, from + n) as sub-blocks of at most 254 bytes.
bool WriteSubBlocks(io::TByteWriter& out, const uint8_t* data, size_t n) {
  while (n > 0) {
    const size_t len = std::min<size_t>(n, gif::kWriteSubBlockSize);
    out.U8(static_cast<uint8_t>(len));
    out.Bytes(data, len);
    data += len;
    n -= len;
  }
  return out.Good();
}

} // namespace

TGifLzwDecompFunc DefaultGifLzwDecoder() { return g_defaultDecoder.load(); }
TGifLzwCompFunc DefaultGifLzwEncoder() { return g_defaultEncoder.load(); }
void SetDefaultGifLzwDecoder(TGifLzwDecompFunc decoder) { g_defaultDecoder.store(decoder); }
void SetDefaultGifLzwEncoder(TGifLzwCompFunc encoder) { g_defaultEncoder.store(encoder); }

TGifLzwDecompFunc ChosenGifLzwDecoder(const TIOParams& params) {
  // An empty hook in the record selects the default, which may itself be null; callers check for
  // that.
  return params.GIF_LZWDecompFunc ? params.GIF_LZWDecompFunc : DefaultGifLzwDecoder();
}
TGifLzwCompFunc ChosenGifLzwEncoder(const TIOParams& params) {
  return params.GIF_LZWCompFunc ? params.GIF_LZWCompFunc : DefaultGifLzwEncoder();
}

void GifLzwDecode(TStream& stream, int height, int width, uint8_t* buffer, bool interlaced) {
  const int64_t start = stream.Position();
  const gif::TImageDataBytes data = gif::ReadImageDataBytes(stream);
  const gif::TImageDataResult r = gif::DecodeImageDataBytes(data, width, height, buffer, interlaced);
  // Only CorruptData rewinds. Truncated data leaves the stream past what was read, so a caller
  // that compares positions sees that the data was accepted.
  if (r.Status == TCodecStatus::CorruptData) stream.Seek(start, TSeekOrigin::Begin);
}

void GifLzwEncode(TStream& stream, int height, int width, int bitsPerPixel, const uint8_t* buffer,
                  bool interlaced) {
  gif::EncodeImageData(stream, width, height, bitsPerPixel, buffer, interlaced);
}

namespace gif {

std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> order;
  order.reserve(static_cast<size_t>(std::max(height, 0)));
  // For example, a height of 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so each row
  // appears exactly once.
  constexpr int kStart[4] = {0, 4, 2, 1};
  constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  return order;
}

TImageDataBytes ReadImageDataBytes(TStream& stream) {
  io::TByteReader in(stream);
  TImageDataBytes data;
  const uint8_t m = in.U8();
  if (!in.Good()) return data;
  data.MinCodeSize = m;
  // An out-of-range size is recorded, but the body is left unread and Terminated stays false, so
  // the decode step reports CorruptData.
  if (m < kMinCodeSizeLow || m > kMinCodeSizeHigh) return data;
  for (;;) {
    const uint8_t len = in.U8();
    if (!in.Good()) return data;
    if (len == 0) break;
    const size_t at = data.Bytes.size();
    data.Bytes.resize(at + len);
    const size_t got = stream.Read(data.Bytes.data() + at, len);
    // A short read keeps the partial payload, and Terminated stays false, which the decode step
    // reports as Truncated.
    if (got < len) {
      data.Bytes.resize(at + got);
      return data;
    }
  }
  data.Terminated = true;
  return data;
}

TImageDataResult DecodeImageDataBytes(const TImageDataBytes& data, int width, int height, uint8_t* buffer,
                                      bool interlaced) {
  TImageDataResult r;
  // Still -1 means not even the code-size byte could be read.
  if (data.MinCodeSize < 0) return {TCodecStatus::Truncated, "no image data", 0};
  if (data.MinCodeSize < kMinCodeSizeLow || data.MinCodeSize > kMinCodeSizeHigh)
    return {TCodecStatus::CorruptData, "LZW minimum code size " + std::to_string(data.MinCodeSize), 0};
  const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> stored; // interlaced images are decoded in stored order first
  uint8_t* out = buffer;
  if (interlaced) {
    // The zero-filled staging buffer means that, after the copy back, interlaced rows the data
    // never reached come out as index 0.
    stored.assign(total, 0);
    out = stored.data();
  }
  const io::TLzwDecodeResult lzw =
      io::LzwDecode(data.Bytes, std::span<uint8_t>(out, total), GifOptions(data.MinCodeSize));
  switch (lzw.Stop) {
  case io::TLzwStop::CodeOutOfRange:
    return {TCodecStatus::CorruptData, "LZW code above the next free code", 0};
  case io::TLzwStop::FullTableNoClear:
    return {TCodecStatus::CorruptData, "full LZW table not followed by a clear code", 0};
  case io::TLzwStop::EndCode:
    // An end code directly after a clear code, followed by more bytes, is refused; other bytes
    // after an end code are accepted.
    if (lzw.EndRightAfterClear && lzw.BytesAfterEnd > 0)
      return {TCodecStatus::CorruptData, "data after a clear code and an end code", 0};
    break;
  case io::TLzwStop::DataUsedUp:
    break;
  }
  if (interlaced) {
    const std::vector<int> order = InterlacedRowOrder(height);
    for (size_t k = 0; k < order.size(); ++k)
      std::memcpy(buffer + static_cast<size_t>(order[k]) * static_cast<size_t>(width),
                  stored.data() + k * static_cast<size_t>(width), static_cast<size_t>(width));
  } else {
    // Only the non-interlaced path needs this, because the interlaced copy already rewrote every
    // row.
    std::memset(buffer + lzw.Written, 0, total - lzw.Written);
  }
  r.Pixels = lzw.Written;
  if (!data.Terminated)
    return {TCodecStatus::Truncated, "image data cut short after " + PixelsText(lzw.Written, total), r.Pixels};
  // An end code before the image is full counts as Ok. For example, 60 of 100 pixels followed by
  // an end code returns Ok with Pixels set to 60.
  if (lzw.Stop == io::TLzwStop::DataUsedUp && lzw.Written < total)
    return {TCodecStatus::Truncated, "LZW data ends after " + PixelsText(lzw.Written, total), r.Pixels};
  return r;
}

bool EncodeImageData(TStream& stream, int width, int height, int bitsPerPixel, const uint8_t* buffer,
                     bool interlaced) {
  io::TByteWriter out(stream);
  // A code size of 1 is not allowed, so 1 bit per pixel is written with code size 2; depths above
  // 8 are limited to 8.
  const int m = std::clamp(bitsPerPixel, kMinCodeSizeLow, 8);
  out.U8(static_cast<uint8_t>(m));
  io::TLzwEncoder encoder(GifOptions(m));
  std::vector<uint8_t>& bytes = encoder.Bytes();
  // Whole sub-blocks go out as rows are coded; the remainder waits for the next rows.
  constexpr size_t kFlushAt = 64 * kWriteSubBlockSize;
  const std::vector<int> order = interlaced ? InterlacedRowOrder(height) : std::vector<int>();
  for (int k = 0; k < height; ++k) {
    const size_t row = static_cast<size_t>(interlaced ? order[static_cast<size_t>(k)] : k);
    encoder.Add(buffer + row * static_cast<size_t>(width), static_cast<size_t>(width));
    // For example, with 254-byte sub-blocks, 16300 pending bytes flush 16256 (64 whole
    // sub-blocks), and 44 wait for the next rows.
    if (bytes.size() >= kFlushAt) {
      const size_t whole = bytes.size() / kWriteSubBlockSize * kWriteSubBlockSize;
      if (!WriteSubBlocks(out, bytes.data(), whole)) return false;
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  }
  encoder.Finish();
  WriteSubBlocks(out, bytes.data(), bytes.size());
  // The zero-length sub-block ends the image data.
  out.U8(0);
  return out.Good();
}

} // namespace gif
} // namespace ink
