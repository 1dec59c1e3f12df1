/*
 * Decodes and encodes BMP-style RLE8 and RLE4 palette indices. DecodeRle reads (count, value)
 * pairs into one zeroed row buffer and hands each finished row to the sink in file order before
 * zeroing it again; escape pairs end a row, end the bitmap or skip by a delta. EncodeRleRow codes
 * one row, sending literal stretches through FlushStretch and runs through RunValue, and closes it
 * with the end-of-line pair.
 */
#include "io/common/Rle.h"

#include <algorithm>
#include <cstring>

namespace ink::io {

TRleDecodeResult DecodeRle(TRleKind kind, std::span<const uint8_t> data, int width, int height,
                           const TRleRowSink& sink) {
  TRleDecodeResult res;
  if (width <= 0 || height <= 0) return res;
  std::vector<uint8_t> row(static_cast<size_t>(width), 0);
  int y = 0, x = 0;
  size_t p = 0;
  const size_t n = data.size();

  // Emits the current row and moves to the next one; false when decoding must stop.
  auto nextRow = [&]() -> bool {
    if (y >= height) return false;
    ++res.RowsEmitted;
    if (!sink(y, row.data())) {
      res.Stopped = true;
      return false;
    }
    std::fill(row.begin(), row.end(), uint8_t{0});
    ++y;
    x = 0;
    return y < height;
  };
  auto put = [&](uint8_t v) {
    // x never passes width, so long rows cannot overflow it.
    if (x < width) row[static_cast<size_t>(x++)] = v;
  };

  bool more = true;
  while (more) {
    // Every code needs two bytes, so a single leftover byte counts as the data ending.
    if (n - p < 2) {
      res.DataEnded = true;
      break;
    }
    const uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count > 0) {
      if (kind == TRleKind::Rle8) {
        // The run is clipped to the room left in the row: width 10, x 8 and count 5 write 2 bytes
        // and leave x at 10.
        const int k = std::min<int>(count, std::max(0, width - x));
        if (k > 0) std::memset(row.data() + x, value, static_cast<size_t>(k));
        x = std::min(x + count, width);
      } else {
        // RLE4 runs alternate the high and low nibble: count 3 with value 0x12 gives indices 1, 2,
        // 1.
        for (int i = 0; i < count; ++i) put((i & 1) ? (value & 0x0F) : (value >> 4));
      }
      continue;
    }
    switch (value) {
    case 0: // end of line
      more = nextRow();
      break;
    case 1: // end of bitmap
      more = false;
      break;
    case 2: { // delta
      if (n - p < 2) {
        res.DataEnded = true;
        more = false;
        break;
      }
      const int dx = data[p], dy = data[p + 1];
      p += 2;
      for (int i = 0; i < dy && more; ++i) {
        // A delta keeps the column across the rows it skips, then moves right by dx.
        const int keepX = x;
        more = nextRow();
        x = keepX;
      }
      x = std::min(x + dx, width);
      break;
    }
    default: { // absolute stretch of `value` indices
      const size_t bytes = kind == TRleKind::Rle8 ? value : (value + 1u) / 2u;
      // Absolute stretches are padded to an even byte count: RLE4 with 5 indices takes 3 bytes,
      // padded to 4.
      const size_t padded = bytes + (bytes & 1u);
      if (n - p < bytes) {
        res.DataEnded = true;
        more = false;
        break;
      }
      if (kind == TRleKind::Rle8) {
        for (size_t i = 0; i < bytes; ++i) put(data[p + i]);
      } else {
        for (int i = 0; i < value; ++i) {
          const uint8_t b = data[p + static_cast<size_t>(i / 2)];
          put((i & 1) ? (b & 0x0F) : (b >> 4));
        }
      }
      // The padding may be missing at the very end, so p never passes n.
      p += std::min(padded, n - p);
      break;
    }
    }
  }
  res.RowReached = y;
  res.LastPixelReached = y >= height || (y == height - 1 && x >= width);
  // Rows never reached are emitted too, so the whole image is defined.
  while (!res.Stopped && y < height) nextRow();
  return res;
}

namespace {

uint8_t RunValue(TRleKind kind, uint8_t v) {
  // An RLE4 run repeats the index in both nibbles (5 becomes 0x55), so the alternating decode
  // yields 5 every time.
  return kind == TRleKind::Rle8 ? v : static_cast<uint8_t>(((v & 0x0F) << 4) | (v & 0x0F));
}

// Writes a literal stretch in pieces of at most 255 pixels.
void FlushStretch(TRleKind kind, const uint8_t* px, int a, std::vector<uint8_t>& out) {
  while (a > 0) {
    const int k = std::min(a, 255);
    // Stretches of 1 or 2 pixels go out as runs of count 1, because an absolute stretch of 1 or 2
    // would read as the end-of-bitmap or delta escape.
    if (k == 1) {
      out.insert(out.end(), {1, RunValue(kind, px[0])});
    } else if (k == 2) {
      out.insert(out.end(), {1, RunValue(kind, px[0]), 1, RunValue(kind, px[1])});
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(k));
      size_t bytes;
      if (kind == TRleKind::Rle8) {
        out.insert(out.end(), px, px + k);
        bytes = static_cast<size_t>(k);
      } else {
        bytes = static_cast<size_t>((k + 1) / 2);
        for (int i = 0; i < k; i += 2) {
          const uint8_t hi = px[i] & 0x0F, lo = i + 1 < k ? (px[i + 1] & 0x0F) : 0;
          out.push_back(static_cast<uint8_t>((hi << 4) | lo));
        }
      }
      if (bytes & 1u) out.push_back(0);
    }
    px += k;
    a -= k;
  }
}

} // namespace

void EncodeRleRow(TRleKind kind, const uint8_t* px, int width, std::vector<uint8_t>& out) {
  int i = 0, stretch = 0;
  while (i < width) {
    // Two equal neighbours start a run; a pixel that differs from the next one, or the last pixel,
    // joins the pending stretch.
    if (i == width - 1 || px[i] != px[i + 1]) {
      ++i;
      continue;
    }
    FlushStretch(kind, px + stretch, i - stretch, out);
    int run = 1;
    while (i + run < width && run < 255 && px[i + run] == px[i]) ++run;
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(RunValue(kind, px[i]));
    i += run;
    stretch = i;
  }
  FlushStretch(kind, px + stretch, width - stretch, out);
  out.push_back(0);
  out.push_back(0);
}

} // namespace ink::io
