/*
 * Packs image buffers into compact exact copies and unpacks them in place. TPackedPixels holds
 * only pixels, as colour indices of 0 to 8 bits or as raw rows, and is shared through shared_ptr.
 * TPackedBitmap adds the size, format, palette, alignment and other attributes, plus a nested
 * packed alpha channel. TPackCache compares each new buffer with those already packed and hands
 * out the existing TPackedPixels on a match. Bytes takes a seen list so that shared pixel blocks
 * are counted once.
 */
#include "styler/PackedBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace ink {

namespace {

constexpr int kMaxColours = 256;

// Bytes of pixel data in one row, without padding: width 10 gives 2 at 1 bit and 30 at 24 bits.
size_t PixelRowBytes(int width, int bitCount) { return (static_cast<size_t>(width) * bitCount + 7) / 8; }

// Little-endian read of a 1-, 3- or 4-byte pixel; any other width reads 4 bytes.
uint32_t ReadPixel(const uint8_t* p, int pixelBytes) {
  switch (pixelBytes) {
  case 1:
    return p[0];
  case 3:
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  default: {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  }
}

void WritePixel(uint8_t* p, int pixelBytes, uint32_t v) {
  switch (pixelBytes) {
  case 1:
    p[0] = static_cast<uint8_t>(v);
    break;
  case 3:
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    break;
  default:
    std::memcpy(p, &v, 4);
    break;
  }
}

// The colours of one buffer, up to kMaxColours, in an open-addressed table.
class TColourTable {
public:
  // Index of v, added when new; -1 when the table is full.
  int IndexOf(uint32_t v) {
    // Multiplicative hash: the top 10 bits of the 32-bit product pick the slot. At most 256 of the
    // 1024 slots are ever used, so probing always reaches a free slot or a match.
    size_t slot = (v * 2654435761u) >> 22; // 10 bits: 1024 slots for at most 256 colours
    while (m_used[slot]) {
      if (m_keys[slot] == v) return m_index[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    // A new colour past the 256th is refused, and the caller then falls back to raw rows.
    if (static_cast<int>(m_colours.size()) == kMaxColours) return -1;
    m_used[slot] = true;
    m_keys[slot] = v;
    m_index[slot] = static_cast<int>(m_colours.size());
    m_colours.push_back(v);
    return m_index[slot];
  }
  const std::vector<uint32_t>& Colours() const { return m_colours; }

private:
  static constexpr size_t kSlots = 1024;
  std::array<bool, kSlots> m_used{};
  std::array<uint32_t, kSlots> m_keys{};
  std::array<int, kSlots> m_index{};
  std::vector<uint32_t> m_colours;
};

// Smallest index width of 0, 1, 2, 4 or 8 bits that holds the count: 3 colours take 2 bits and 5
// take 4. Each width divides 8, so no index spans two bytes.
int IndexBits(size_t colours) {
  if (colours <= 1) return 0;
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

} // namespace

// The pixels of one buffer: colour indices of `bits` bits (0 to 8) per pixel into colours,
// or raw rows when bits is -1.
class TPackedPixels {
public:
  static std::shared_ptr<const TPackedPixels> Pack(const TIKBitmap& b);
  void Unpack(TIKBitmap& b) const;
  size_t Bytes() const { return sizeof(*this) + m_data.capacity() + m_colours.capacity() * sizeof(uint32_t); }

private:
  bool CollectColours(const TIKBitmap& b, TColourTable& table) const;
  void PackIndices(const TIKBitmap& b, TColourTable& table);
  void PackRaw(const TIKBitmap& b);

  int m_width = 0, m_height = 0, m_pixelBytes = 0;
  int m_bits = -1;
  size_t m_rowBytes = 0;
  std::vector<uint32_t> m_colours;
  std::vector<uint8_t> m_data;
};

std::shared_ptr<const TPackedPixels> TPackedPixels::Pack(const TIKBitmap& b) {
  auto p = std::make_shared<TPackedPixels>();
  p->m_width = b.Width();
  p->m_height = b.Height();
  const int bitCount = b.BitCount();
  // Only 8-, 24- and 32-bit pixels can be indexed; other formats get pixelBytes 0 and are stored
  // raw.
  p->m_pixelBytes = (bitCount == 8 || bitCount == 24 || bitCount == 32) ? bitCount / 8 : 0;
  TColourTable table;
  if (p->m_pixelBytes > 0 && p->CollectColours(b, table)) {
    const int bits = IndexBits(table.Colours().size());
    // An 8-bit buffer with more than 16 colours would need 8-bit indices, no smaller than its
    // pixels, so it is stored raw.
    if (bits < 8 || p->m_pixelBytes > 1) {
      p->PackIndices(b, table);
      return p;
    }
  }
  p->PackRaw(b);
  return p;
}

bool TPackedPixels::CollectColours(const TIKBitmap& b, TColourTable& table) const {
  std::vector<uint8_t> scratch(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < m_height; ++y) {
    const uint8_t* row = b.ReadRow(y, scratch.data());
    // The start value is one more than the first pixel, so the first pixel is always looked up.
    // After that only a change of colour is looked up, which skips runs of one colour.
    uint32_t last = ReadPixel(row, m_pixelBytes) + 1; // differs from the first pixel
    for (int x = 0; x < m_width; ++x, row += m_pixelBytes) {
      const uint32_t v = ReadPixel(row, m_pixelBytes);
      if (v == last) continue;
      last = v;
      if (table.IndexOf(v) < 0) return false;
    }
  }
  return true;
}

void TPackedPixels::PackIndices(const TIKBitmap& b, TColourTable& table) {
  m_colours = table.Colours();
  m_bits = IndexBits(m_colours.size());
  m_rowBytes = PixelRowBytes(m_width, m_bits);
  m_data.assign(m_rowBytes * static_cast<size_t>(m_height), 0);
  // A single colour needs no indices: the zero-filled rows stand and Unpack repeats m_colours[0].
  if (m_bits == 0) return;
  const int perByte = 8 / m_bits;
  std::vector<uint8_t> scratch(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < m_height; ++y) {
    const uint8_t* row = b.ReadRow(y, scratch.data());
    uint8_t* out = m_data.data() + m_rowBytes * static_cast<size_t>(y);
    for (int x = 0; x < m_width; ++x, row += m_pixelBytes) {
      // CollectColours already put every colour in the table, so IndexOf returns a valid index
      // here.
      const auto index = static_cast<unsigned>(table.IndexOf(ReadPixel(row, m_pixelBytes)));
      // Indices fill each byte from the high bits down: at 2 bits, x=0 shifts by 6, x=3 by 0, and
      // x=4 starts the next byte.
      const int shift = 8 - m_bits * (x % perByte + 1);
      out[x / perByte] = static_cast<uint8_t>(out[x / perByte] | (index << shift));
    }
  }
}

void TPackedPixels::PackRaw(const TIKBitmap& b) {
  m_bits = -1;
  // Raw rows drop row padding and keep the pixel width of the buffer's own bit count.
  m_rowBytes = PixelRowBytes(m_width, b.BitCount());
  m_data.resize(m_rowBytes * static_cast<size_t>(m_height));
  std::vector<uint8_t> scratch(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < m_height; ++y)
    std::memcpy(m_data.data() + m_rowBytes * static_cast<size_t>(y), b.ReadRow(y, scratch.data()), m_rowBytes);
}

// The target must already be allocated with the packed size and format; UnpackInto does that
// before calling here.
void TPackedPixels::Unpack(TIKBitmap& b) const {
  for (int y = 0; y < m_height; ++y) {
    uint8_t* row = b.Scanline(y);
    const uint8_t* in = m_data.data() + m_rowBytes * static_cast<size_t>(y);
    if (m_bits < 0) {
      std::memcpy(row, in, m_rowBytes);
      continue;
    }
    if (m_bits == 0) {
      for (int x = 0; x < m_width; ++x, row += m_pixelBytes) WritePixel(row, m_pixelBytes, m_colours[0]);
      continue;
    }
    const int perByte = 8 / m_bits;
    const unsigned mask = (1u << m_bits) - 1;
    for (int x = 0; x < m_width; ++x, row += m_pixelBytes) {
      const int shift = 8 - m_bits * (x % perByte + 1);
      WritePixel(row, m_pixelBytes, m_colours[(in[x / perByte] >> shift) & mask]);
    }
  }
}

// ---------------------------------------------------------------------------------------

namespace {
bool SamePixels(const TIKBitmap& a, const TIKBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  // Only the pixel bytes of each row are compared, not the padding.
  const size_t bytes = PixelRowBytes(a.Width(), a.BitCount());
  // Read as they are: a compact buffer keeps its compact pixels.
  std::vector<uint8_t> rowA(static_cast<size_t>(a.RowLen())), rowB(static_cast<size_t>(b.RowLen()));
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ReadRow(y, rowA.data()), b.ReadRow(y, rowB.data()), bytes) != 0) return false;
  return true;
}
} // namespace

std::shared_ptr<const TPackedPixels> TPackCache::Find(const TIKBitmap& b) const {
  // Linear search with one full comparison per packed buffer; the first equal one wins.
  for (const Entry& e : m_entries)
    if (SamePixels(*e.source, b)) return e.pixels;
  return nullptr;
}

void TPackCache::Remember(const TIKBitmap& b, std::shared_ptr<const TPackedPixels> pixels) {
  // Only the address of b is kept, so b must outlive the cache and keep its pixels.
  m_entries.push_back({&b, std::move(pixels)});
}

TPackedBitmap TPackedBitmap::Pack(const TIKBitmap& b, TPackCache& cache) {
  TPackedBitmap p;
  // Alignment, palette-used and dither are kept even for an empty buffer.
  p.m_bitAlignment = b.BitAlignment();
  p.m_paletteUsed = b.PaletteUsed();
  p.m_dither = b.DefaultDitherMethod();
  if (!b.IsEmpty()) {
    p.m_empty = false;
    p.m_width = b.Width();
    p.m_height = b.Height();
    p.m_format = b.PixelFormat();
    p.m_full = b.Full();
    if (const TRGB* pal = b.PaletteBuffer()) p.m_palette.assign(pal, pal + b.PaletteLength());
    // Before packing, any earlier buffer with equal pixels lends its packed copy.
    p.m_pixels = cache.Find(b);
    if (!p.m_pixels) {
      p.m_pixels = TPackedPixels::Pack(b);
      cache.Remember(b, p.m_pixels);
    }
  }
  // The alpha channel is packed recursively with the same cache.
  if (const TIKBitmap* alpha = b.AlphaChannelIfAny())
    p.m_alpha = std::make_shared<const TPackedBitmap>(Pack(*alpha, cache));
  return p;
}

void TPackedBitmap::UnpackInto(TIKBitmap& target) const {
  // Alignment is set before Allocate so that the rows get the stored padding.
  target.SetBitAlignment(m_bitAlignment);
  if (m_empty) {
    target.FreeImage(false);
  } else {
    if (!target.Allocate(m_width, m_height, m_format)) throw std::bad_alloc();
    m_pixels->Unpack(target);
    target.SetPaletteLength(static_cast<int>(m_palette.size()));
    for (size_t i = 0; i < m_palette.size(); ++i) target.SetPaletteEntry(static_cast<int>(i), m_palette[i]);
    target.SetFull(m_full);
  }
  target.SetPaletteUsed(m_paletteUsed);
  target.SetDefaultDitherMethod(m_dither);
  // A buffer that is itself an alpha channel carries no alpha of its own, which also ends the
  // recursion.
  if (target.IsAlpha()) return;
  if (!m_alpha) {
    // No alpha was packed, so any alpha the target has now is dropped.
    target.RemoveAlphaChannel();
    return;
  }
  TIKBitmap* alpha = target.AlphaChannel();
  if (!alpha) throw std::bad_alloc();
  m_alpha->UnpackInto(*alpha);
}

size_t TPackedBitmap::Bytes(std::vector<const void*>& seen) const {
  size_t total = sizeof(*this) + m_palette.capacity() * sizeof(TRGB);
  // Pixel blocks already in seen add nothing.
  if (m_pixels && std::find(seen.begin(), seen.end(), m_pixels.get()) == seen.end()) {
    seen.push_back(m_pixels.get());
    total += m_pixels->Bytes();
  }
  if (m_alpha) total += m_alpha->Bytes(seen);
  return total;
}

} // namespace ink
