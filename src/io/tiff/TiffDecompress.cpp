/*
 * Turns one compressed strip or tile into a buffer of a known size. DecompressStrip picks a
 * decoder by the TIFF compression code, and every decoder copies at most out.size() bytes and
 * reports whether the output was filled, the data ran short, or the data was malformed. LZW goes
 * through the caller's hook or the built-in coder, which reads codes most significant bit first
 * unless the strip opens with an old-style clear code. ReverseBits and UndoPredictor are separate
 * steps that the caller applies around decompression.
 */
#include "io/tiff/TiffDecompress.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "io/common/Lzw.h"
#include "io/common/PackBits.h"
#include "io/tiff/Tiff.h"
#include "io/tiff/TiffFormat.h"

namespace ink::tiff {

namespace {

// Stored data: a longer strip is cut at the output size, and a shorter one leaves the rest of the
// output untouched and answers Short.
TDecodeOutcome Copy(std::span<const uint8_t> data, std::span<uint8_t> out) {
  const size_t n = std::min(data.size(), out.size());
  if (n > 0) std::memcpy(out.data(), data.data(), n);
  return n == out.size() ? TDecodeOutcome::Complete : TDecodeOutcome::Short;
}

TDecodeOutcome Unpack(std::span<const uint8_t> data, std::span<uint8_t> out) {
  return io::UnpackBits(data, out).Written == out.size() ? TDecodeOutcome::Complete : TDecodeOutcome::Short;
}

TDecodeOutcome Inflate(std::span<const uint8_t> data, std::span<uint8_t> out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TDecodeOutcome::Corrupt;
  z.next_in = const_cast<Bytef*>(data.data());
  // zlib counts in uInt, so both lengths are capped at UINT32_MAX.
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT32_MAX));
  // The whole input and output are at hand, so one call with Z_FINISH does all the work.
  const int rc = inflate(&z, Z_FINISH);
  const size_t written = out.size() - z.avail_out;
  inflateEnd(&z);
  // A filled output is Complete even when zlib reports an error after it. Otherwise a data,
  // dictionary or memory error is Corrupt, and anything else, such as input that ended early, is
  // Short.
  if (written == out.size()) return TDecodeOutcome::Complete;
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) return TDecodeOutcome::Corrupt;
  return TDecodeOutcome::Short;
}

TDecodeOutcome Unlzw(std::span<const uint8_t> data, std::span<uint8_t> out, TTiffLzwDecompFunc hook) {
  std::vector<uint8_t> decoded;
  // The decoder fills its own vector, and only the first out.size() bytes of it are copied. A
  // filled output wins over a false answer.
  const bool ok = (hook ? hook : TiffLzwDecode)(data.data(), data.size(), decoded, out.size());
  const size_t n = std::min(decoded.size(), out.size());
  if (n > 0) std::memcpy(out.data(), decoded.data(), n);
  if (n == out.size()) return TDecodeOutcome::Complete;
  return ok ? TDecodeOutcome::Short : TDecodeOutcome::Corrupt;
}

} // namespace

TDecodeOutcome DecompressStrip(uint32_t compression, std::span<const uint8_t> data, std::span<uint8_t> out,
                               TTiffLzwDecompFunc lzw, const TFaxOptions& fax) {
  switch (compression) {
  case cmpNone:
    return Copy(data, out);
  case cmpPackBits:
    return Unpack(data, out);
  case cmpLzw:
    return Unlzw(data, out, lzw);
  case cmpAdobeDeflate:
  case cmpDeflate:
    return Inflate(data, out);
  case cmpCcittRle:
  case cmpCcittT4:
  case cmpCcittT6:
    switch (DecodeFax(data, out, fax)) {
    case TFaxOutcome::Complete:
      return TDecodeOutcome::Complete;
    case TFaxOutcome::Short:
      return TDecodeOutcome::Short;
    case TFaxOutcome::Corrupt:
      break;
    }
    return TDecodeOutcome::Corrupt;
  default:
    return TDecodeOutcome::Unsupported;
  }
}

void ReverseBits(std::span<uint8_t> data) {
  // Built once on the first call. Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0x06 becomes
  // 0x60.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
    }
    return t;
  }();
  for (uint8_t& b : data) b = table[b];
}

void UndoPredictor(std::span<uint8_t> data, size_t rowBytes, uint32_t samples, uint32_t bits,
                   bool bigEndian) {
  // The bytes of a trailing partial row (when data.size() is not a multiple of rowBytes) are left
  // as they are.
  if (rowBytes == 0 || (bits != 8 && bits != 16)) return;
  const size_t rows = data.size() / rowBytes;
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = data.data() + r * rowBytes;
    if (bits == 8) {
      // This runs left to right, so each sum uses the already restored left neighbour, modulo 256.
      // With samples 3, the row 10 20 30 5 5 5 becomes 10 20 30 15 25 35.
      for (size_t i = samples; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
      continue;
    }
    // stride is the byte distance to the same sample of the left pixel. Sums wrap at 65536:
    // big-endian 0x01FF plus 0x0001 stores 0x02 0x00.
    const size_t stride = 2 * static_cast<size_t>(samples);
    for (size_t i = stride; i + 1 < rowBytes; i += 2) {
      const size_t hi = bigEndian ? i : i + 1, lo = bigEndian ? i + 1 : i;
      const unsigned sum = ((row[hi] << 8) | row[lo]) + ((row[hi - stride] << 8) | row[lo - stride]);
      row[hi] = static_cast<uint8_t>(sum >> 8);
      row[lo] = static_cast<uint8_t>(sum);
    }
  }
}

bool TiffLzwDecodeImpl(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t expectedSize) {
  // The output is preset to zeros so that bytes the data never reaches stay 0, and it is trimmed
  // afterwards to what was written.
  out.assign(expectedSize, 0);
  io::TLzwOptions options{.MinCodeSize = 8, .BitOrder = io::TLzwBitOrder::MsbFirst, .EarlyChange = true};
  // Very old writers packed the codes least significant bit first without the early change;
  // their strips begin with a clear code in that order (bytes 0x00, then bit 0 set).
  if (inSize >= 2 && in[0] == 0 && (in[1] & 1)) {
    options.BitOrder = io::TLzwBitOrder::LsbFirst;
    options.EarlyChange = false;
  }
  const io::TLzwDecodeResult r = io::LzwDecode(std::span<const uint8_t>(in, inSize), out, options);
  out.resize(r.Written);
  return r.ok();
}

} // namespace ink::tiff

namespace ink {

bool TiffLzwDecode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t expectedSize) {
  return tiff::TiffLzwDecodeImpl(in, inSize, out, expectedSize);
}

bool TiffLzwEncode(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out) {
  // These are the same options the built-in decoder uses by default. The encoder always answers
  // true.
  io::TLzwEncoder encoder({.MinCodeSize = 8, .BitOrder = io::TLzwBitOrder::MsbFirst, .EarlyChange = true});
  encoder.Add(in, inSize);
  encoder.Finish();
  out = std::move(encoder.Bytes());
  return true;
}

} // namespace ink
