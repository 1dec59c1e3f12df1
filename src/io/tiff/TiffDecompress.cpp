#include "io/tiff/TiffDecompress.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "io/common/Lzw.h"
#include "io/tiff/Tiff.h"
#include "io/tiff/TiffFormat.h"

namespace ink::tiff {

namespace {

TDecodeOutcome Copy(std::span<const uint8_t> data, std::span<uint8_t> out) {
  const size_t n = std::min(data.size(), out.size());
  std::memcpy(out.data(), data.data(), n);
  return n == out.size() ? TDecodeOutcome::Complete : TDecodeOutcome::Short;
}

// A count byte n of 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n times,
// -128 is skipped.
TDecodeOutcome UnpackBits(std::span<const uint8_t> data, std::span<uint8_t> out) {
  size_t in = 0, done = 0;
  while (done < out.size()) {
    if (in >= data.size()) return TDecodeOutcome::Short;
    const int n = static_cast<int8_t>(data[in++]);
    if (n >= 0) {
      const size_t k = std::min<size_t>({static_cast<size_t>(n) + 1, out.size() - done, data.size() - in});
      std::memcpy(out.data() + done, data.data() + in, k);
      done += k;
      in += k;
      if (k < static_cast<size_t>(n) + 1 && done < out.size()) return TDecodeOutcome::Short;
    } else if (n != -128) {
      if (in >= data.size()) return TDecodeOutcome::Short;
      const size_t k = std::min<size_t>(static_cast<size_t>(1 - n), out.size() - done);
      std::memset(out.data() + done, data[in++], k);
      done += k;
    }
  }
  return TDecodeOutcome::Complete;
}

TDecodeOutcome Inflate(std::span<const uint8_t> data, std::span<uint8_t> out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TDecodeOutcome::Corrupt;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT32_MAX));
  const int rc = inflate(&z, Z_FINISH);
  const size_t written = out.size() - z.avail_out;
  inflateEnd(&z);
  if (written == out.size()) return TDecodeOutcome::Complete;
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) return TDecodeOutcome::Corrupt;
  return TDecodeOutcome::Short;
}

TDecodeOutcome Unlzw(std::span<const uint8_t> data, std::span<uint8_t> out, TTiffLzwDecompFunc hook) {
  std::vector<uint8_t> decoded;
  const bool ok = (hook ? hook : TiffLzwDecode)(data.data(), data.size(), decoded, out.size());
  const size_t n = std::min(decoded.size(), out.size());
  std::memcpy(out.data(), decoded.data(), n);
  if (n == out.size()) return TDecodeOutcome::Complete;
  return ok ? TDecodeOutcome::Short : TDecodeOutcome::Corrupt;
}

} // namespace

TDecodeOutcome DecompressStrip(uint32_t compression, std::span<const uint8_t> data, std::span<uint8_t> out,
                               TTiffLzwDecompFunc lzw) {
  TDecodeOutcome outcome = TDecodeOutcome::Unsupported;
  switch (compression) {
  case cmpNone: outcome = Copy(data, out); break;
  case cmpPackBits: outcome = UnpackBits(data, out); break;
  case cmpLzw: outcome = Unlzw(data, out, lzw); break;
  case cmpAdobeDeflate:
  case cmpDeflate: outcome = Inflate(data, out); break;
  default: return TDecodeOutcome::Unsupported;
  }
  return outcome;
}

void ReverseBits(std::span<uint8_t> data) {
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

void UndoPredictor(std::span<uint8_t> data, size_t rowBytes, uint32_t samples, uint32_t bits, bool bigEndian) {
  if (rowBytes == 0 || (bits != 8 && bits != 16)) return;
  const size_t rows = data.size() / rowBytes;
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = data.data() + r * rowBytes;
    if (bits == 8) {
      for (size_t i = samples; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
      continue;
    }
    const size_t stride = 2 * static_cast<size_t>(samples);
    for (size_t i = stride; i + 1 < rowBytes; i += 2) {
      const size_t hi = bigEndian ? i : i + 1, lo = bigEndian ? i + 1 : i;
      const unsigned sum = ((row[hi] << 8) | row[lo]) + ((row[hi - stride] << 8) | row[lo - stride]);
      row[hi] = static_cast<uint8_t>(sum >> 8);
      row[lo] = static_cast<uint8_t>(sum);
    }
  }
}

void PackBitsEncode(const uint8_t* row, size_t n, std::vector<uint8_t>& out) {
  size_t literalStart = 0, i = 0;
  auto flushLiterals = [&](size_t end) {
    while (literalStart < end) {
      const size_t k = std::min<size_t>(128, end - literalStart);
      out.push_back(static_cast<uint8_t>(k - 1));
      out.insert(out.end(), row + literalStart, row + literalStart + k);
      literalStart += k;
    }
  };
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flushLiterals(i);
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiterals(n);
}

bool TiffLzwDecodeImpl(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t expectedSize) {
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
  io::TLzwEncoder encoder({.MinCodeSize = 8, .BitOrder = io::TLzwBitOrder::MsbFirst, .EarlyChange = true});
  encoder.Add(in, inSize);
  encoder.Finish();
  out = std::move(encoder.Bytes());
  return true;
}

} // namespace ink
