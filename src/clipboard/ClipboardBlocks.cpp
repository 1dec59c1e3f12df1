/*
 * Serializes a bitmap into clipboard blocks and reads such blocks back. BuildDIBBlock writes a
 * standard bitmap info header, a palette for 1-bit and 8-bit images, and rows bottom first with
 * each row padded to a multiple of 4 bytes, followed by a zeroed trailer. Images in any other
 * pixel format are first converted to 24-bit RGB. BuildRAWBlock wraps the bitmap's own raw
 * serialization. BMPFileFromDIB turns a DIB block into a BMP file by prepending the file header
 * and dropping the trailer, and BMPFileResolution reads the resolution back from such a file.
 * Every multi-byte field is little-endian, and each block is capped at the largest int32_t size.
 */
#include "clipboard/ClipboardBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Checked.h"

namespace ink {

namespace {

// A clipboard block is one memory block addressed with 32-bit sizes.
constexpr int64_t kMaxBlockSize = std::numeric_limits<int32_t>::max();

// Little-endian: the low byte goes first, as the bitmap headers require.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// p[3] is widened to uint32_t before the 24-bit shift so that its top bit does not shift into the
// sign bit of an int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Only ik1g, ik8g, ik8p and ik24RGB reach this switch, because BuildDIBBlock converts every other
// format to ik24RGB first.
int BitsPerPixel(TIKPixelFormat f) {
  switch (f) {
  case ik1g: return 1;
  case ik8g:
  case ik8p: return 8;
  default: return 24;
  }
}

// A 1-bit image has 2 palette entries and an 8-bit image 256; 24-bit images have none.
int PaletteEntries(int bits) { return bits == 24 ? 0 : 1 << bits; }

// Palette entries as blue, green, red, 0: black and white for one bit, a grey ramp for
// grey images, the image's own palette (unused entries black) for palette images.
void WritePalette(uint8_t* out, const TIKBitmap& image, int bits) {
  const int n = PaletteEntries(bits);
  for (int i = 0; i < n; ++i) {
    uint8_t* e = out + 4 * i;
    if (bits == 1) {
      const uint8_t v = i ? 255 : 0;
      e[0] = e[1] = e[2] = v;
    } else if (image.PixelFormat() == ik8g) {
      e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
    } else if (i < image.PaletteLength()) {
      const TRGB c = image.PaletteEntry(i);
      e[0] = c.b;
      e[1] = c.g;
      e[2] = c.r;
    }
  }
}

// The rows bottom first; the bytes past the last pixel (row padding, unused bits of a
// one-bit row) are zero whatever the buffer holds there.
void WriteRows(uint8_t* out, const TIKBitmap& image, int bits, int rowLen) {
  // The const_cast is needed because the access guard and Scanline work on a non-const bitmap; the
  // guard opens it for reading only.
  auto& source = const_cast<TIKBitmap&>(image);
  TAccessGuard readOnly(source, ikdRead);
  const int64_t pixelBits = static_cast<int64_t>(image.Width()) * bits;
  const size_t used = static_cast<size_t>((pixelBits + 7) / 8);
  // A row 10 pixels wide at 1 bit has 10 pixel bits, so 2 bytes are used and 6 bits are spare; the
  // mask 0xFF << 6 = 0xC0 keeps the 2 pixel bits of the last byte.
  const int spareBits = static_cast<int>(used * 8 - pixelBits);
  for (int i = 0; i < image.Height(); ++i) {
    uint8_t* row = out + static_cast<size_t>(i) * static_cast<size_t>(rowLen);
    // Output row i takes image row Height-1-i, which makes the block bottom first; the padding
    // past the used bytes keeps the block's zero fill.
    std::memcpy(row, source.Scanline(image.Height() - 1 - i), used);
    if (spareBits) row[used - 1] &= static_cast<uint8_t>(0xFF << spareBits);
  }
}

} // namespace

// The fractional part is cut off toward zero.
int32_t PixelsPerMetre(int dpi) { return static_cast<int32_t>(dpi * kInchesPerMetre); }

std::optional<std::vector<uint8_t>> BuildDIBBlock(const TIKBitmap& image, int dpiX, int dpiY) {
  if (image.IsEmpty()) return std::nullopt;
  const TIKPixelFormat f = image.PixelFormat();
  if (f != ik1g && f != ik8g && f != ik8p && f != ik24RGB) {
    TIKBitmap colour(image.Width(), image.Height(), ik24RGB);
    if (colour.IsEmpty()) return std::nullopt;
    colour.CopyAndConvertFormat(image);
    return BuildDIBBlock(colour, dpiX, dpiY);
  }
  const int bits = BitsPerPixel(f);
  const auto rowLen = checked_mul<int64_t>(image.Width(), bits);
  if (!rowLen) return std::nullopt;
  // Rows round up to whole 32-bit words: 10 pixels at 24 bits is 240 bits, and (240+31)/32*4 gives
  // 32 bytes, of which 30 hold pixels.
  const int64_t paddedRow = (*rowLen + 31) / 32 * 4;
  const int64_t paletteBytes = 4 * PaletteEntries(bits);
  const auto rows = checked_mul<int64_t>(paddedRow, image.Height());
  if (!rows || *rows > kMaxBlockSize) return std::nullopt;
  // The trailer is counted in the size but never written, so it stays zero.
  const int64_t size = kDIBHeaderSize + kDIBTrailerSize + paletteBytes + *rows;
  if (size > kMaxBlockSize) return std::nullopt;

  std::vector<uint8_t> block(static_cast<size_t>(size), 0);
  uint8_t* h = block.data();
  Put32(h + 0, kDIBHeaderSize);
  Put32(h + 4, static_cast<uint32_t>(image.Width()));
  // A positive height marks the rows as stored bottom first, matching WriteRows.
  Put32(h + 8, static_cast<uint32_t>(image.Height()));
  Put16(h + 12, 1);
  Put16(h + 14, static_cast<uint16_t>(bits));
  // compression, image size, colours used and important colours stay 0
  Put32(h + 24, static_cast<uint32_t>(PixelsPerMetre(dpiX)));
  Put32(h + 28, static_cast<uint32_t>(PixelsPerMetre(dpiY)));
  WritePalette(h + kDIBHeaderSize, image, bits);
  WriteRows(h + kDIBHeaderSize + paletteBytes, image, bits, static_cast<int>(paddedRow));
  return block;
}

std::optional<std::vector<uint8_t>> BuildRAWBlock(const TIKBitmap& image) {
  // A size of zero or less means the raw form could not be sized, and no block is made.
  const int64_t size = image.CalcRAWSize();
  if (size <= 0 || size > kMaxBlockSize) return std::nullopt;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  if (!image.SaveRAWToBufferOrStream(block, nullptr)) return std::nullopt;
  return block;
}

std::optional<std::vector<uint8_t>> BMPFileFromDIB(const std::vector<uint8_t>& dib) {
  // The header-size field must equal kDIBHeaderSize exactly; a block that is too short or has
  // another header size gives nullopt.
  if (dib.size() < kDIBHeaderSize + kDIBTrailerSize || Get32(dib.data()) != kDIBHeaderSize) return std::nullopt;
  const int bits = dib[14] | (dib[15] << 8);
  // The pixels start after the file header, the info header and the palette. With bits other than
  // 1 or 8 the palette counts as empty.
  const size_t offBits = kBMPFileHeaderSize + kDIBHeaderSize + 4 * static_cast<size_t>(PaletteEntries(bits));
  const size_t fileSize = kBMPFileHeaderSize + dib.size() - kDIBTrailerSize;
  // A palette that would reach past the end of the file, or a file larger than a block may be,
  // gives nullopt.
  if (fileSize < offBits || fileSize > static_cast<size_t>(kMaxBlockSize)) return std::nullopt;
  std::vector<uint8_t> file(fileSize);
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file[2], static_cast<uint32_t>(fileSize));
  // two reserved words stay 0
  Put32(&file[10], static_cast<uint32_t>(offBits));
  std::copy(dib.begin(), dib.end() - kDIBTrailerSize, file.begin() + kBMPFileHeaderSize);
  return file;
}

std::optional<TResolution> BMPFileResolution(std::span<const uint8_t> file) {
  // The header-size field may be larger than kDIBHeaderSize, since both resolution fields lie at
  // the same offsets in larger headers.
  if (file.size() < kBMPFileHeaderSize + kDIBHeaderSize || file[0] != 'B' || file[1] != 'M' ||
      Get32(&file[kBMPFileHeaderSize]) < kDIBHeaderSize)
    return std::nullopt;
  auto dpi = [&](size_t offset) {
    const auto ppm = static_cast<int32_t>(Get32(&file[kBMPFileHeaderSize + offset]));
    // A stored resolution of zero or less reads as 0 dpi; any other value is rounded to the
    // nearest whole dpi.
    return ppm <= 0 ? 0 : static_cast<int>(std::lround(ppm / kInchesPerMetre));
  };
  return TResolution{dpi(24), dpi(28)};
}

} // namespace ink
