/*
 * Keeps the pixels of a TIKBitmap and everything that reads or rewrites them. AllocateStorage
 * decides where the rows live: in one 64-byte-aligned block, in several heap fragments, or in a
 * temporary file (TFileRows). When memory holds them, m_rows gives the address of row y; otherwise
 * row access goes to the file or to compact pixels. Compact pixels stand in for rows that no write
 * has touched yet: one solid row, rows shared with another buffer, or a 1-bit picture read as 8 or
 * 24 bits. MakeOwnRows turns them into real rows. Copies, fills, resizing and alpha handling all
 * work row by row through these accessors, under TAccessGuard access modes.
 */
#include "core/Bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "core/BitmapSettings.h"
#include "core/Checked.h"
#include "core/ColorSpaces.h"
#include "core/SystemBlocks.h"

namespace ink {

namespace {
// Added to every block request, because AlignUp can move the start forward by up to 63 bytes and
// the rows must still fit after that.
constexpr size_t kBlockSlack = 128;
// Must be a power of two, since AlignUp rounds with the mask ~(kBlockAlign - 1).
constexpr uintptr_t kBlockAlign = 64;
// AllocateFragments always makes its first try with four parts. After that, it gives up as soon as
// the blocks it would need fall below this size.
constexpr int64_t kMinFragmentBytes = 0xA00000; // 10 MiB

// ikmaAuto takes large blocks straight from the system (core/SystemBlocks.h: plain pages,
// released blocks reused); small ones come from the runtime heap. Sanitizer builds keep
// every block on the checked runtime heap.
[[maybe_unused]] constexpr size_t kSystemBlockThreshold = 8u << 20; // unused in sanitizer builds

// GCC says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define INK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INK_ADDRESS_SANITIZER 1
#endif
#endif

// Picks the heap a block comes from. In sanitizer builds, an ikmaAuto request becomes ikmaRuntime
// and only an explicit ikmaSystem request is kept. Otherwise ikmaAuto is decided by size. For
// example, a 4000x3000 ik24RGB image needs 36,000,000 + 128 bytes, which is at least 8 MiB, so it
// goes to ikmaSystem.
TIKMemoryAllocator ChooseHeap(TIKMemoryAllocator requested, size_t bytes) {
#if defined(INK_ADDRESS_SANITIZER)
  (void)bytes;
  return requested == ikmaSystem ? ikmaSystem : ikmaRuntime;
#else
  if (requested == ikmaAuto) return bytes >= kSystemBlockThreshold ? ikmaSystem : ikmaRuntime;
  return requested;
#endif
}

// Rounds p up to the next multiple of 64. For example, 0x1005 + 63 = 0x1044, and masking off the
// low six bits gives 0x1040.
uint8_t* AlignUp(uint8_t* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<uint8_t*>((v + kBlockAlign - 1) & ~(kBlockAlign - 1));
}

// Converts a fill value to the integer the formats store, without undefined behaviour on
// NaN or huge values.
int64_t TruncValue(double v) {
  if (!std::isfinite(v)) return 0;
  // 9.2e18 lies just below INT64_MAX (about 9.223e18), so the cast below is only reached for
  // values that fit and never overflows.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Bytes of one row that hold pixel data (no padding).
size_t PixelBytes(int width, int bitCount) {
  // Rounds bits up to whole bytes. For example, width 10 at 1 bit gives (10 + 7) / 8 = 2 bytes.
  return static_cast<size_t>((static_cast<int64_t>(width) * bitCount + 7) / 8);
}

// Writes one pixel of format f at p. v is the truncated fill, read as a grey level or as a TColor;
// value is kept only for ik32f. Any format not listed here, ik1g among them, leaves p untouched.
void FillPixel(uint8_t* p, TIKPixelFormat f, double value, int64_t v) {
  switch (f) {
  case ik8p:
  case ik8g: p[0] = static_cast<uint8_t>(v); break;
  case ik16g: {
    // Only the low 16 bits of v are kept, copied in host byte order.
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
    break;
  }
  case ik24RGB: {
    const TRGB c = ColorToRGB(static_cast<TColor>(v));
    p[0] = c.b; p[1] = c.g; p[2] = c.r;
    break;
  }
  case ik32f: {
    const float fv = static_cast<float>(value);
    std::memcpy(p, &fv, 4);
    break;
  }
  case ikCMYK: {
    const TRGB c = ColorToRGB(static_cast<TColor>(v));
    RGBToCMYK(c, p);
    break;
  }
  case ik48RGB: {
    const TRGB c = ColorToRGB(static_cast<TColor>(v));
    // Multiplying by 257 stretches 0..255 onto 0..65535. For example, 255 * 257 = 65535 and 128 *
    // 257 = 32896.
    const uint16_t w[3] = {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                           static_cast<uint16_t>(c.b * 257)};
    std::memcpy(p, w, 6);
    break;
  }
  case ikCIELab: RGBToLab(ColorToRGB(static_cast<TColor>(v)), p); break;
  case ik32RGB: {
    const TRGB c = ColorToRGB(static_cast<TColor>(v));
    p[0] = c.b; p[1] = c.g; p[2] = c.r; // the fourth byte is left alone
    break;
  }
  default: break;
  }
}

bool IsWhiteValue(int64_t v) { return ResolveColor(static_cast<TColor>(v)) == clWhite; }

// Quirk: pixel memory is refused outright when it is larger than the physical memory, as
// the heap of an overcommitting kernel would grant it and fail only when it is used.
bool ExceedsPhysicalMemory(int64_t bytes) {
  // When PhysicalMemoryBytes reports 0, the size is taken as unknown and nothing is refused.
  const uint64_t phys = PhysicalMemoryBytes();
  return phys != 0 && static_cast<uint64_t>(bytes) > phys;
}
} // namespace

// Compact pixels (see Bitmap.h): what a buffer without rows of its own reads. Never changed
// once made, so any number of buffers may hold the same one.
struct TCompactPixels {
  // Solid rows need only `row`. Bits and Shared need only `image`.
  enum class Kind : uint8_t { Solid, Bits, Shared };
  Kind kind = Kind::Solid;
  std::vector<uint8_t> row; // Solid: the one row, RowLen bytes with its padding
  TIKBitmap image;          // Bits: the ik1g picture; Shared: the rows (memory-resident)
};

namespace {
// Buffers smaller than this keep plain rows: holding them compact would save nothing worth having.
constexpr int64_t kCompactMinBytes = 64 * 1024;

// Bytes of the eight pixels of one byte of a one-bit row, white 255 and black 0: three
// bytes a pixel for ik24RGB, one for ik8g.
template <int BytesPerPixel>
constexpr std::array<std::array<uint8_t, 8 * BytesPerPixel>, 256> MakeBitExpansion() {
  // Entry v holds the eight pixels of byte v, with the most significant bit first. For example, v
  // = 0x80 gives a first pixel of 255 and seven pixels of 0. With three bytes per pixel, each
  // pixel's byte value is repeated three times.
  std::array<std::array<uint8_t, 8 * BytesPerPixel>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit)
      for (int c = 0; c < BytesPerPixel; ++c)
        t[static_cast<size_t>(v)][static_cast<size_t>(bit * BytesPerPixel + c)] = (v >> (7 - bit)) & 1 ? 255 : 0;
  return t;
}
constexpr auto kBitsTo24 = MakeBitExpansion<3>();
constexpr auto kBitsTo8 = MakeBitExpansion<1>();

// One row of a one-bit picture in a whole-byte format, its padding 0.
template <int BytesPerPixel>
void ExpandBitRow(const std::array<std::array<uint8_t, 8 * BytesPerPixel>, 256>& table, const uint8_t* bits,
                  int width, size_t rowLen, uint8_t* out) {
  // Copies whole bytes of eight pixels, then only `rest` pixels from the last partial byte. For
  // example, width 13 at 24 bits takes 8 pixels from bits[0] and 5 from bits[1], giving 39 bytes.
  // The remaining 1 byte of a 40-byte row is set to zero.
  const int whole = width / 8;
  uint8_t* d = out;
  for (int i = 0; i < whole; ++i, d += 8 * BytesPerPixel) std::memcpy(d, table[bits[i]].data(), 8 * BytesPerPixel);
  if (const int rest = width % 8) std::memcpy(d, table[bits[whole]].data(), static_cast<size_t>(rest) * BytesPerPixel);
  const size_t used = static_cast<size_t>(width) * BytesPerPixel;
  std::memset(out + used, 0, rowLen - used);
}

// Row y of compact pixels standing for a buffer of the given shape; scratch (rowLen bytes)
// receives a black-and-white row.
const uint8_t* CompactRowOf(const TCompactPixels& p, int y, int width, int bitCount, int rowLen, uint8_t* scratch) {
  // Solid returns its single row for every y, and Shared returns the held image's row. Neither
  // uses scratch, so scratch may be null for them. Bits expands into scratch, which must hold
  // rowLen bytes. Any bit count other than 24 is expanded as 8-bit grey.
  switch (p.kind) {
  case TCompactPixels::Kind::Solid: return p.row.data();
  // Scanline needs a non-const image. The held images never change after they are made, and only
  // their bytes are read through these pointers.
  case TCompactPixels::Kind::Shared: return const_cast<TIKBitmap&>(p.image).Scanline(y);
  case TCompactPixels::Kind::Bits: break;
  }
  const uint8_t* bits = const_cast<TIKBitmap&>(p.image).Scanline(y);
  if (bitCount == 24)
    ExpandBitRow<3>(kBitsTo24, bits, width, static_cast<size_t>(rowLen), scratch);
  else
    ExpandBitRow<1>(kBitsTo8, bits, width, static_cast<size_t>(rowLen), scratch);
  return scratch;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Creation

TIKBitmap::TIKBitmap() : m_minFileSize(DefaultMinFileSize()) {}

// Delegates to the default constructor first, so m_minFileSize is set before Allocate uses it to
// choose a location.
TIKBitmap::TIKBitmap(int width, int height, TIKPixelFormat format) : TIKBitmap() {
  Allocate(width, height, format);
}

TIKBitmap::TIKBitmap(const TIKBitmap& source) : TIKBitmap() { Assign(source); }

// SwitchTo hands every field over and leaves the source empty with default attributes.
TIKBitmap::TIKBitmap(TIKBitmap&& source) : TIKBitmap() { source.SwitchTo(*this); }

TIKBitmap& TIKBitmap::operator=(TIKBitmap&& source) {
  source.SwitchTo(*this);
  return *this;
}

TIKBitmap::~TIKBitmap() { ReleaseStorage(); }

// Returns 0 for invalid input, and callers treat 0 as failure. For example, width 10 at 24 bits is
// 240 bits. With 32-bit alignment that gives (240 + 31) >> 5 = 8 words, or 32 bytes; with 16-bit
// alignment it gives 15 * 2 = 30 bytes. A length above INT32_MAX also gives 0.
int TIKBitmap::CalcRowLen(int width, int bitCount, int alignment) {
  if (width <= 0 || bitCount <= 0 || alignment < 8 || alignment % 8 != 0) return 0;
  const int64_t bits = static_cast<int64_t>(width) * bitCount;
  int64_t len;
  if (alignment == 32)
    len = ((bits + 31) >> 5) * 4;
  else
    len = ((bits + alignment - 1) / alignment) * (alignment / 8);
  return len > INT32_MAX ? 0 : static_cast<int>(len);
}

// Keeps m_bitCount and m_channelCount consistent with the format; every format change goes through
// here.
void TIKBitmap::SetFormatFields(TIKPixelFormat f) {
  m_format = f;
  m_bitCount = BitCountOf(f);
  m_channelCount = ChannelCountOf(f);
}

// Returns the attributes to their defaults, which is what SwitchTo leaves in the emptied source.
// m_location = ikFile lets AllocateStorage choose memory or file purely by size.
void TIKBitmap::ResetAttributes() {
  m_access = ikdReadWrite;
  m_full = false;
  m_bitAlignment = 32;
  m_paletteUsed = 256;
  m_defaultDither = ikThreshold;
  m_blackValue = m_whiteValue = 0;
  std::fill(std::begin(m_channelOffset), std::end(m_channelOffset), 0);
  m_enableChannelOffset = false;
  m_contrast = 0;
  m_minFileSize = DefaultMinFileSize();
  m_memoryAllocator = ikmaAuto;
  m_fullReallocate = true;
  m_canvasCurrentAlpha = -1;
  m_location = ikFile;
}

// ---------------------------------------------------------------------------------------
// Storage

bool TIKBitmap::Allocate(int width, int height, TIKPixelFormat format) {
  // When m_fullReallocate is false and the shape is unchanged, the existing rows are kept as they
  // are, pixels included. Clearing the flag below makes the next same-shape call take this path.
  if (!m_fullReallocate && width == m_width && height == m_height && format == m_format &&
      !IsEmpty())
    return true;
  FreeImage(true);
  m_fullReallocate = false;
  m_full = false;
  // Reached after FreeImage, so a refused shape leaves the image empty, and the alpha channel has
  // been dropped too.
  if (width <= 0 || height <= 0 || format == iknull || format >= ikVirtual) return false;
  const int rowLen = CalcRowLen(width, BitCountOf(format), m_bitAlignment);
  if (rowLen <= 0) return false;
  // An ik8p image starts with 256 entries of TRGB{}; the palette is assigned before storage is
  // allocated.
  if (format == ik8p) {
    try {
      m_palette.assign(256, TRGB{});
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  m_width = width;
  m_height = height;
  m_rowLen = rowLen;
  SetFormatFields(format);
  if (!AllocateStorage()) {
    FreeImage(true);
    return false;
  }
  ClearRowPadding();
  return true;
}

// The pixels of a new image are not initialised, but the padding after each row's pixels
// is set to 0, so that whatever copies whole rows (the raw byte form, file writers) never
// carries leftover memory along. File-located rows start as zeros anyway.
void TIKBitmap::ClearRowPadding() {
  // For example, width 10 at 24 bits uses 30 bytes of a 32-byte row, so 2 bytes per row are
  // zeroed.
  const size_t used = PixelBytes(m_width, m_bitCount);
  const size_t pad = static_cast<size_t>(m_rowLen) - used;
  // File-located and compact images have an empty m_rows, so nothing is done for them.
  if (pad == 0 || m_rows.empty()) return;
  for (uint8_t* row : m_rows) std::memset(row + used, 0, pad);
}

// The location follows size: sizes up to m_minFileSize go to memory and larger ones go to a file,
// whichever of the two was set before. The tries run in order: the file (if chosen), one block,
// fragments (if enabled), and finally a file fallback (if enabled). A bad_alloc thrown along the
// way releases whatever was partly built. Rows are always laid out bottom-left first, so row 0
// sits at the end of the block.
bool TIKBitmap::AllocateStorage() {
  const int64_t size = static_cast<int64_t>(m_rowLen) * m_height;
  if (m_location == ikTBitmap) m_location = ikMemory;
  if (m_location == ikFile && size <= m_minFileSize)
    m_location = ikMemory;
  else if (m_location == ikMemory && size > m_minFileSize)
    m_location = ikFile;
  m_origin = ikboBOTTOMLEFT;
  m_ownsMemory = true;
  try {
    if (m_location == ikFile) {
      if (AllocateFile()) return true;
      m_location = ikMemory;
    }
    if (ExceedsPhysicalMemory(size)) {
      // Never promise more memory than the machine has: with overcommit the heap would
      // grant it and the process would be killed when the pixels are touched.
    } else {
      if (AllocateOneBlock(static_cast<uint64_t>(size))) return true;
      if (FragmentationEnabled() && AllocateFragments()) return true;
    }
    if (FileFallbackEnabled() && AllocateFile()) {
      m_location = ikFile;
      return true;
    }
  } catch (const std::bad_alloc&) {
    ReleaseStorage();
  }
  return false;
}

bool TIKBitmap::AllocateOneBlock(uint64_t bytes) {
  // Guards the size_t addition of the slack against wrapping.
  if (bytes > SIZE_MAX - kBlockSlack) return false;
  const size_t total = static_cast<size_t>(bytes) + kBlockSlack;
  const uint64_t maxBlock = MaxMemoryBlock();
  // A MaxMemoryBlock of 0 means no limit.
  if (maxBlock != 0 && total > maxBlock) return false;
  Block b;
  b.size = total;
  // Both the allocator and the size are kept in the Block, so ReleaseBlock can later return it to
  // the heap it came from.
  b.allocator = ChooseHeap(m_memoryAllocator, total);
  b.raw = b.allocator == ikmaSystem ? AcquireSystemBlock(total, b.size) : static_cast<uint8_t*>(std::malloc(total));
  if (!b.raw) return false;
  m_fragments.assign(1, b);
  m_fragmentRows = m_height;
  BuildRowTable(AlignUp(b.raw));
  return true;
}

// Splits the rows over n equal blocks, with n = 4, 8, 16 and so on while n is below the height.
// Block y / k holds row y at offset (y % k) * rowLen, in top-to-bottom order. For example, height
// 1000 and rowLen 40000 give k = 250 for n = 4, so four blocks of 10,000,000 bytes are tried. If
// that fails, n = 8 would need 5,000,000-byte blocks, which is below kMinFragmentBytes, so the
// method returns false.
bool TIKBitmap::AllocateFragments() {
  const uint64_t maxBlock = MaxMemoryBlock();
  for (int64_t n = 4; n < m_height; n *= 2) {
    const int64_t k = (m_height + n - 1) / n;
    const int64_t blockBytes = k * m_rowLen;
    if (blockBytes < kMinFragmentBytes && n > 4) return false;
    const int64_t blocks = (m_height + k - 1) / k;
    std::vector<Block> got;
    bool ok = true;
    for (int64_t i = 0; i < blocks && ok; ++i) {
      const size_t total = static_cast<size_t>(blockBytes) + kBlockSlack;
      Block b;
      b.size = total;
      // Fragments always come from the runtime heap, whatever m_memoryAllocator asks for.
      b.allocator = ikmaRuntime;
      b.raw = (maxBlock != 0 && total > maxBlock) ? nullptr : static_cast<uint8_t*>(std::malloc(total));
      if (!b.raw) ok = false;
      else got.push_back(b);
    }
    if (ok) {
      m_fragments = std::move(got);
      m_fragmentRows = static_cast<int>(k);
      m_rows.resize(static_cast<size_t>(m_height));
      for (int y = 0; y < m_height; ++y)
        m_rows[static_cast<size_t>(y)] = AlignUp(m_fragments[static_cast<size_t>(y / k)].raw) +
                                         static_cast<int64_t>(y % k) * m_rowLen;
      return true;
    }
    // A failed attempt frees every block it got before the next, smaller split is tried.
    for (auto& b : got) ReleaseBlock(b);
  }
  return false;
}

bool TIKBitmap::AllocateFile() {
  m_file = TFileRows::Create(m_rowLen, m_height);
  // Clearing m_rows sends GetRow and MapFileRow to the file instead of a row table.
  m_rows.clear();
  return m_file != nullptr;
}

void TIKBitmap::BuildRowTable(uint8_t* base) {
  m_rows.resize(static_cast<size_t>(m_height));
  for (int y = 0; y < m_height; ++y) {
    // With a bottom-left origin, row 0 is the last row in memory. For example, with height 3, row
    // y = 0 maps to index 2.
    const int64_t index = m_origin == ikboBOTTOMLEFT ? (m_height - 1 - y) : y;
    m_rows[static_cast<size_t>(y)] = base + index * m_rowLen;
  }
}

void TIKBitmap::ReleaseBlock(Block& b) {
  if (!b.raw) return;
  if (b.allocator == ikmaSystem)
    ReleaseSystemBlock(b.raw, b.size);
  else
    std::free(b.raw);
  // Clearing raw makes a second release of the same Block a no-op.
  b.raw = nullptr;
}

void TIKBitmap::ReleaseStorage() {
  // Memory given by EncapsulateMemory has m_ownsMemory false and is never freed here. Resetting
  // the flag to true afterwards means the next storage is owned again.
  if (m_ownsMemory)
    for (auto& b : m_fragments) ReleaseBlock(b);
  m_fragments.clear();
  m_fragmentRows = 0;
  m_rows.clear();
  m_file.reset();
  m_compact.reset();
  m_ownsMemory = true;
}

// Leaves the image empty with format iknull. The alpha channel survives unless freeAlpha is set.
void TIKBitmap::FreeImage(bool freeAlpha) {
  ReleaseStorage();
  m_palette.clear();
  m_width = m_height = m_rowLen = 0;
  SetFormatFields(iknull);
  m_origin = ikboBOTTOMLEFT;
  m_full = false;
  if (freeAlpha) m_alpha.reset();
}

// Takes every storage field of o and leaves o empty with format iknull. Palette and attributes are
// not moved; SwitchTo copies those itself.
void TIKBitmap::MoveStorageFrom(TIKBitmap& o) {
  ReleaseStorage();
  m_width = o.m_width;
  m_height = o.m_height;
  SetFormatFields(o.m_format);
  m_rowLen = o.m_rowLen;
  m_origin = o.m_origin;
  m_location = o.m_location;
  m_fragments = std::move(o.m_fragments);
  m_fragmentRows = o.m_fragmentRows;
  m_ownsMemory = o.m_ownsMemory;
  m_rows = std::move(o.m_rows);
  m_file = std::move(o.m_file);
  m_compact = std::move(o.m_compact);
  o.m_compact.reset();
  o.m_fragments.clear();
  o.m_rows.clear();
  o.m_ownsMemory = true;
  o.m_width = o.m_height = o.m_rowLen = 0;
  o.SetFormatFields(iknull);
}

uint8_t* TIKBitmap::MapFileRow(int y) {
  if (m_compact) return MapCompactRow(y);
  if (!m_file) return nullptr;
  return m_file->MapCurrent(y, m_access);
}

// The row table wins, then compact pixels, then an extra file mapping, which FreeRow gives back.
uint8_t* TIKBitmap::GetRow(int y) {
  assert(y >= 0 && y < m_height);
  if (!m_rows.empty()) return m_rows[static_cast<size_t>(y)];
  if (m_compact) return MapCompactRow(y);
  return m_file ? m_file->MapExtra(y, m_access) : nullptr;
}

void TIKBitmap::FreeRow(int y) {
  if (m_file) m_file->FreeExtra(y);
}

void TIKBitmap::FlushFileRows() const {
  if (m_file) m_file->UnmapAll();
}

const std::string& TIKBitmap::TempFileName() const {
  // Being static, the empty name gives callers a reference that stays valid.
  static const std::string kNone;
  return m_file ? m_file->Name() : kNone;
}

// Compact pixels become real rows first, which may throw bad_alloc. Without any storage, only the
// wanted location is recorded. Otherwise a buffer of the same shape is allocated at the new place,
// the pixels are copied and flushed, and the storage is moved in. If the allocation fails, the
// image stays exactly where it was.
void TIKBitmap::SetLocation(TIKLocation loc) {
  if (loc == ikTBitmap || loc == m_location) return;
  if (m_compact) MakeOwnRows();
  if (IsEmpty() || (m_rows.empty() && !m_file)) {
    m_location = loc;
    return;
  }
  TIKBitmap moved;
  moved.m_bitAlignment = m_bitAlignment;
  moved.m_width = m_width;
  moved.m_height = m_height;
  moved.m_rowLen = m_rowLen;
  moved.SetFormatFields(m_format);
  moved.m_memoryAllocator = m_memoryAllocator;
  bool ok = false;
  try {
    ok = loc == ikFile ? moved.AllocateFile()
                       : (moved.AllocateOneBlock(static_cast<uint64_t>(m_rowLen) * m_height) ||
                          moved.AllocateFragments());
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) return;
  moved.m_location = loc;
  moved.CopyPixelsFrom(*this);
  moved.FlushFileRows();
  MoveStorageFrom(moved);
}

// ---------------------------------------------------------------------------------------
// Palette

TRGB TIKBitmap::PaletteEntry(int index) const {
  // An index outside the palette reads as TRGB{}, and SetPaletteEntry ignores such an index.
  if (index < 0 || index >= PaletteLength()) return TRGB{};
  return m_palette[static_cast<size_t>(index)];
}

void TIKBitmap::SetPaletteEntry(int index, TRGB c) {
  if (index < 0 || index >= PaletteLength()) return;
  m_palette[static_cast<size_t>(index)] = c;
}

void TIKBitmap::SetPaletteLength(int n) { m_palette.resize(static_cast<size_t>(std::max(0, n))); }

void TIKBitmap::CopyPaletteTo(TIKBaseBitmap& dest) const {
  auto* d = dynamic_cast<TIKBitmap*>(&dest);
  if (!d || d == this) return;
  d->m_palette = m_palette;
  // An empty palette reports 256 used entries, the same default that ResetAttributes uses.
  d->m_paletteUsed = m_palette.empty() ? 256 : m_paletteUsed;
}

// ---------------------------------------------------------------------------------------
// Copies

void TIKBitmap::CopyPixelsFrom(const TIKBitmap& src) {
  // Copies the overlapping part: the smaller height and the smaller row length of the two. When
  // both images are file-backed with equal row lengths, the copy happens file to file. The
  // source's mapped rows are flushed first so the file holds their latest bytes, and the
  // destination's mapped rows are discarded.
  if (src.IsEmpty() || IsEmpty()) return;
  const int rows = std::min(m_height, src.m_height);
  const size_t len = static_cast<size_t>(std::min(m_rowLen, src.m_rowLen));
  if (m_file && src.m_file && m_rowLen == src.m_rowLen) {
    src.FlushFileRows();
    m_file->DiscardAll();
    m_file->CopyFrom(*src.m_file);
    return;
  }
  auto& s = const_cast<TIKBitmap&>(src);
  TAccessGuard readOnly(s, ikdRead);
  TAccessGuard writeOnly(*this, ikdWrite);
  // A compact source is read through ReadRow into this scratch row, so reading it never creates
  // real rows in the source.
  std::vector<uint8_t> scratch(src.m_compact ? static_cast<size_t>(src.m_rowLen) : 0);
  for (int y = 0; y < rows; ++y)
    std::memcpy(Scanline(y), src.m_compact ? src.ReadRow(y, scratch.data()) : s.Scanline(y), len);
}

// Setting m_fullReallocate first makes Allocate always reallocate, even for the same shape. A
// compact source is shared rather than copied when this buffer owns its memory and has no file.
// The alpha channel is copied or removed to match the source, except when this buffer is itself an
// alpha channel.
void TIKBitmap::Assign(const TIKBaseBitmap& source) {
  const auto* src = dynamic_cast<const TIKBitmap*>(&source);
  if (!src || src == this) return;
  m_fullReallocate = true;
  m_bitAlignment = src->m_bitAlignment;
  if (src->m_compact && !src->IsEmpty() && !m_file && m_ownsMemory) {
    // Compact pixels never change, so the copy holds the same ones.
    FreeImage(false);
    SetCompact(src->m_compact, src->m_width, src->m_height, src->m_format);
    m_fullReallocate = false;
    m_palette = src->m_palette;
    m_full = src->m_full;
  } else if (src->IsEmpty() || !Allocate(src->m_width, src->m_height, src->m_format)) {
    FreeImage(true);
  } else {
    CopyPixelsFrom(*src);
    m_palette = src->m_palette;
    m_full = src->m_full;
  }
  m_paletteUsed = src->m_paletteUsed;
  m_defaultDither = src->m_defaultDither;
  if (m_isAlpha) return;
  if (src->m_alpha)
    SetAlphaChannelFrom(src->m_alpha.get());
  else
    m_alpha.reset();
}

void TIKBitmap::AssignImage(const TIKBitmap& source) {
  if (source.IsEmpty() || &source == this) return;
  // Allocate calls FreeImage(true), which would drop the alpha channel. Moving the alpha out first
  // keeps it, even if the allocation fails.
  std::unique_ptr<TIKBitmap> keepAlpha = std::move(m_alpha);
  if (Allocate(source.m_width, source.m_height, source.m_format)) {
    CopyPixelsFrom(source);
    m_palette = source.m_palette;
    m_paletteUsed = source.m_paletteUsed;
  }
  m_full = false;
  m_alpha = std::move(keepAlpha);
}

// target receives the storage, palette, alpha and every attribute. This buffer is then emptied and
// reset to defaults.
void TIKBitmap::SwitchTo(TIKBitmap& target) {
  if (&target == this) return;
  target.FreeImage(true);
  target.MoveStorageFrom(*this);
  target.m_palette = std::move(m_palette);
  target.m_alpha = std::move(m_alpha);
  target.m_access = m_access;
  target.m_full = m_full;
  target.m_bitAlignment = m_bitAlignment;
  target.m_paletteUsed = m_paletteUsed;
  target.m_defaultDither = m_defaultDither;
  target.m_blackValue = m_blackValue;
  target.m_whiteValue = m_whiteValue;
  std::copy(std::begin(m_channelOffset), std::end(m_channelOffset), target.m_channelOffset);
  target.m_enableChannelOffset = m_enableChannelOffset;
  target.m_contrast = m_contrast;
  target.m_minFileSize = m_minFileSize;
  target.m_memoryAllocator = m_memoryAllocator;
  target.m_fullReallocate = m_fullReallocate;
  target.m_canvasCurrentAlpha = m_canvasCurrentAlpha;
  FreeImage(true);
  ResetAttributes();
}

// Wraps caller memory without copying it. The memory must hold CalcRowLen(width) * height bytes at
// this buffer's alignment. The image is freed before the arguments are checked, so a refused call
// leaves it empty. Because m_ownsMemory is false, the memory is never released here.
bool TIKBitmap::EncapsulateMemory(void* mem, int width, int height, TIKPixelFormat format,
                                  bool doFreeImage, TIKBitmapOrigin origin) {
  FreeImage(doFreeImage);
  const int rowLen = CalcRowLen(width, BitCountOf(format), m_bitAlignment);
  if (!mem || width <= 0 || height <= 0 || rowLen <= 0 || format >= ikVirtual) return false;
  m_width = width;
  m_height = height;
  m_rowLen = rowLen;
  SetFormatFields(format);
  m_origin = origin;
  m_location = ikMemory;
  m_ownsMemory = false;
  m_fragments.assign(1, Block{static_cast<uint8_t*>(mem), 0, ikmaRuntime});
  m_fragmentRows = height;
  if (format == ik8p) m_palette.assign(256, TRGB{});
  BuildRowTable(static_cast<uint8_t*>(mem));
  m_full = false;
  return true;
}

bool TIKBitmap::CopyFromMemory(const void* src, int width, int height, TIKPixelFormat format,
                               TIKBitmapOrigin origin, int srcRowLen) {
  if (!src) return false;
  // A row length of 0 or below means rows padded to 32 bits.
  if (srcRowLen <= 0) srcRowLen = CalcRowLen(width, BitCountOf(format), 32);
  if (!Allocate(width, height, format)) return false;
  const auto* bytes = static_cast<const uint8_t*>(src);
  const size_t len = static_cast<size_t>(std::min(srcRowLen, m_rowLen));
  TAccessGuard writeOnly(*this, ikdWrite);
  for (int y = 0; y < height; ++y) {
    // With a bottom-left source, row y is read from the end. For example, with height 3, row y = 0
    // comes from source row 2.
    const int64_t index = origin == ikboTOPLEFT ? y : height - 1 - y;
    std::memcpy(Scanline(y), bytes + index * srcRowLen, len);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Size

void TIKBitmap::ReallocateKeeping(int newWidth, int newHeight) {
  // The new buffer keeps this one's alignment, location and heap settings. Only the overlapping
  // top-left part is copied, and pixels in any added area are left uninitialised.
  TIKBitmap resized;
  resized.m_bitAlignment = m_bitAlignment;
  resized.m_minFileSize = m_minFileSize;
  resized.m_location = m_location;
  resized.m_memoryAllocator = m_memoryAllocator;
  if (!resized.Allocate(newWidth, newHeight, m_format)) return; // keep the old image
  const int rows = std::min(m_height, newHeight);
  const size_t len = static_cast<size_t>(std::min(m_rowLen, resized.m_rowLen));
  {
    TAccessGuard readOnly(*this, ikdRead);
    TAccessGuard writeOnly(resized, ikdWrite);
    for (int y = 0; y < rows; ++y) std::memcpy(resized.Scanline(y), Scanline(y), len);
    resized.FlushFileRows();
  }
  MoveStorageFrom(resized);
  m_full = false;
}

// The alpha channel is resized first. Without an image, only the number is stored, with negative
// widths stored as 0; with an image, a width of 0 or below is ignored.
void TIKBitmap::SetWidth(int w) {
  if (m_alpha) m_alpha->SetWidth(w);
  const bool hasImage = m_format != iknull && m_width > 0 && m_height > 0 && (!m_rows.empty() || m_file || m_compact);
  if (!hasImage) {
    m_width = std::max(0, w);
    return;
  }
  if (w == m_width || w <= 0) return;
  ReallocateKeeping(w, m_height);
}

void TIKBitmap::SetHeight(int h) {
  if (m_alpha) m_alpha->SetHeight(h);
  const bool hasImage = m_format != iknull && m_width > 0 && m_height > 0 && (!m_rows.empty() || m_file || m_compact);
  if (!hasImage) {
    m_height = std::max(0, h);
    return;
  }
  if (h == m_height || h <= 0) return;
  ReallocateKeeping(m_width, h);
}

namespace {
// Shrinking steps of Resize: moves the kept part to the top-left corner.
void MoveKeptPart(TIKBitmap& b, int newWidth, int newHeight, double fill, TIKHAlign ha, TIKVAlign va) {
  // Runs before the size shrinks. It shifts the part to keep into the top-left corner, because
  // reallocation keeps only that corner. For example, w = 100, newWidth = 60, centred: start = 20,
  // so columns 20..79 move to 0..59.
  const int w = b.Width(), h = b.Height();
  if (newWidth < w && ha != ikhLeft) {
    const int start = ha == ikhCenter ? (w - newWidth) / 2 : w - newWidth;
    b.MoveRegion(start, 0, start + newWidth - 1, h - 1, 0, 0, fill, true);
  }
  if (newHeight < h && va != ikvTop) {
    const int start = va == ikvCenter ? (h - newHeight) / 2 : h - newHeight;
    b.MoveRegion(0, start, w - 1, start + newHeight - 1, 0, 0, fill, true);
  }
}

// Growing steps of Resize: fills the new area and moves the old block into place.
void FillNewArea(TIKBitmap& b, int oldWidth, int oldHeight, double fill, TIKHAlign ha, TIKVAlign va) {
  // Runs after the size grows. It fills the new columns and rows, then shifts the old block into
  // place. For example, oldWidth = 60, nw = 100, centred: shift = 20. MoveRegion fills columns
  // 0..59 and then pastes the old block at 20..79, so columns 0..19 end up as background.
  const int nw = b.Width(), nh = b.Height();
  if (oldWidth < nw) {
    b.FillRect(oldWidth, 0, nw - 1, nh - 1, fill);
    if (ha != ikhLeft) {
      const int shift = ha == ikhCenter ? (nw - oldWidth) / 2 : nw - oldWidth;
      b.MoveRegion(0, 0, oldWidth - 1, oldHeight - 1, shift, 0, fill, true);
    }
  }
  if (oldHeight < nh) {
    b.FillRect(0, oldHeight, nw - 1, nh - 1, fill);
    if (va != ikvTop) {
      const int shift = va == ikvCenter ? (nh - oldHeight) / 2 : nh - oldHeight;
      b.MoveRegion(0, 0, nw - 1, oldHeight - 1, 0, shift, fill, true);
    }
  }
}
} // namespace

// The shrink moves must happen before SetWidth and SetHeight, and the fills after them. The alpha
// channel gets the same steps with alphaValue as its fill.
void TIKBitmap::Resize(int newWidth, int newHeight, double backgroundValue, int alphaValue,
                       TIKHAlign hAlign, TIKVAlign vAlign) {
  if (newWidth <= 0 || newHeight <= 0) return;
  const int w = m_width, h = m_height;
  if (IsEmpty()) {
    SetWidth(newWidth);
    SetHeight(newHeight);
    return;
  }
  MoveKeptPart(*this, newWidth, newHeight, backgroundValue, hAlign, vAlign);
  if (m_alpha) MoveKeptPart(*m_alpha, newWidth, newHeight, alphaValue, hAlign, vAlign);
  SetWidth(newWidth);
  SetHeight(newHeight);
  if (m_width != newWidth || m_height != newHeight) return; // reallocation failed
  FillNewArea(*this, w, h, backgroundValue, hAlign, vAlign);
  if (m_alpha) FillNewArea(*m_alpha, w, h, alphaValue, hAlign, vAlign);
}

// ---------------------------------------------------------------------------------------
// Fill

void TIKBitmap::FillRow24(uint8_t* row, TRGB c) const {
  for (int x = 0; x < m_width; ++x) {
    row[3 * x] = c.b;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.r;
  }
}

void TIKBitmap::Fill(double value) {
  if (IsEmpty()) return;
  // The truncated value is written to the row as well as the fill value. For example, filling ik8g
  // with 255 makes m_full true, while 254 leaves it false.
  const int64_t v = TruncValue(value);
  const size_t len = static_cast<size_t>(m_rowLen);
  // ik32RGB keeps its fourth bytes, so its rows must be read first.
  TAccessGuard access(*this, m_format == ik32RGB ? ikdReadWrite : TIKDataAccess{ikdWrite});
  std::vector<uint8_t> row(len, 0);
  switch (m_format) {
  // A non-zero ik1g fill sets whole bytes to 0xFF, row padding included.
  case ik1g: std::memset(row.data(), v != 0 ? 0xFF : 0, len); break;
  case ik24RGB: FillRow24(row.data(), ColorToRGB(static_cast<TColor>(v))); break;
  case ik32RGB: break;
  default: {
    const int bpp = m_bitCount / 8;
    for (int x = 0; x < m_width; ++x) FillPixel(row.data() + x * bpp, m_format, value, v);
    break;
  }
  }
  if (m_format == ik32RGB) {
    for (int y = 0; y < m_height; ++y) {
      uint8_t* p = Scanline(y);
      for (int x = 0; x < m_width; ++x) FillPixel(p + 4 * x, m_format, value, v);
    }
  } else if (CanBeCompact()) {
    auto compact = std::make_shared<TCompactPixels>();
    compact->row = std::move(row);
    SetCompact(std::move(compact), m_width, m_height, m_format);
  } else {
    for (int y = 0; y < m_height; ++y) std::memcpy(Scanline(y), row.data(), len);
  }
  switch (m_format) {
  case ik1g: m_full = v != 0; break;
  case ik8p:
  case ik8g: m_full = (v & 0xFF) == 0xFF; break;
  case ik16g: m_full = (v & 0xFFFF) == 0xFFFF; break;
  case ik32f: m_full = value == 1.0; break;
  case ik24RGB:
  case ikCMYK:
  case ik48RGB: m_full = IsWhiteValue(v); break;
  // Formats not listed above, such as ik32RGB and ikCIELab, decide m_full by scanning every pixel
  // byte.
  default: SyncFull(); break;
  }
}

namespace {
// Sets bits x1..x2 of a 1-bit row (most significant bit first) to on: whole bytes at once.
void FillBitSpan(uint8_t* row, int x1, int x2, bool on) {
  const uint8_t value = on ? 0xFF : 0x00;
  int x = x1;
  for (; x <= x2 && (x & 7) != 0; ++x) SetBit(row, x, on);
  const int wholeBytes = (x2 + 1 - x) / 8;
  if (wholeBytes > 0) {
    std::memset(row + x / 8, value, static_cast<size_t>(wholeBytes));
    x += wholeBytes * 8;
  }
  for (; x <= x2; ++x) SetBit(row, x, on);
}
} // namespace

// Corners are inclusive and clipped to the image. m_full is cleared whatever value is filled.
void TIKBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, m_width - 1);
  y2 = std::min(y2, m_height - 1);
  if (y2 < y1 || x2 < x1) return;
  const int64_t v = TruncValue(value);
  m_full = false;
  if (m_format == ik1g) {
    for (int y = y1; y <= y2; ++y) FillBitSpan(Scanline(y), x1, x2, v != 0);
    return;
  }
  const int bpp = m_bitCount / 8;
  // Formats below 8 bits, other than ik1g, are left unchanged.
  if (bpp == 0) return;
  if (m_format == ik32RGB) { // the fourth byte of every pixel stays
    for (int y = y1; y <= y2; ++y) {
      uint8_t* p = Scanline(y);
      for (int x = x1; x <= x2; ++x) FillPixel(p + 4 * x, m_format, static_cast<double>(v), v);
    }
    return;
  }
  // One span of the row is made once and copied into every row.
  const size_t pixels = static_cast<size_t>(x2 - x1 + 1);
  std::vector<uint8_t> span(pixels * static_cast<size_t>(bpp));
  // FillRect stores the truncated value, also for floating-point pixels.
  FillPixel(span.data(), m_format, static_cast<double>(v), v);
  // Doubles the filled prefix on each pass. For 5 pixels: 1 becomes 2, 2 becomes 4, and then
  // min(4, 1) = 1 more pixel is copied.
  for (size_t done = 1; done < pixels; done *= 2) // doubling copies of the first pixel
    std::memcpy(span.data() + done * bpp, span.data(), std::min(done, pixels - done) * bpp);
  const size_t offset = static_cast<size_t>(x1) * static_cast<size_t>(bpp);
  for (int y = y1; y <= y2; ++y) std::memcpy(Scanline(y) + offset, span.data(), span.size());
}

void TIKBitmap::CopyRectTo(TIKBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                           int rectHeight) const {
  if (IsEmpty() || dest.IsEmpty()) return;
  // A copy within one image goes through a separate buffer, so overlapping source and destination
  // rectangles cannot overwrite pixels before they are read.
  if (&dest == this) {
    TIKBitmap aside(rectWidth, rectHeight, m_format);
    if (aside.IsEmpty()) return;
    CopyRectTo(aside, srcX, srcY, 0, 0, rectWidth, rectHeight);
    aside.CopyRectTo(dest, 0, 0, dstX, dstY, rectWidth, rectHeight);
    return;
  }
  int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = rectWidth, h = rectHeight;
  // A negative corner shifts the other corner and shortens the size. For example, srcX = -5 with
  // width 20 gives dx += 5, w = 15 and sx = 0.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min({w, m_width - sx, dest.m_width - dx});
  h = std::min({h, m_height - sy, dest.m_height - dy});
  if (w <= 0 || h <= 0) return;

  const TIKPixelFormat sf = m_format, df = dest.m_format;
  int bpp = 0;
  // Only equal whole-byte formats, 1-bit to 1-bit, and 1-bit to ik24RGB are copied. Any other pair
  // copies nothing.
  if (sf == df) {
    switch (sf) {
    case ik8p: case ik8g: bpp = 1; break;
    case ik16g: bpp = 2; break;
    case ik24RGB: case ikCIELab: bpp = 3; break;
    case ik32f: case ikCMYK: case ik32RGB: bpp = 4; break;
    case ik48RGB: bpp = 6; break;
    default: break;
    }
  }
  const bool bits = sf == ik1g && df == ik1g;
  const bool bitsTo24 = sf == ik1g && df == ik24RGB;
  if (bpp == 0 && !bits && !bitsTo24) return;

  auto& src = const_cast<TIKBitmap&>(*this);
  TAccessGuard readOnly(src, ikdRead);
  for (int64_t r = 0; r < h; ++r) {
    const uint8_t* s = src.Scanline(static_cast<int>(sy + r));
    uint8_t* d = dest.Scanline(static_cast<int>(dy + r));
    if (bpp) {
      std::memcpy(d + dx * bpp, s + sx * bpp, static_cast<size_t>(w * bpp));
    } else if (bits) {
      // When both starts fall on byte boundaries, whole bytes are copied directly and only the
      // trailing bits go one by one.
      if (sx % 8 == 0 && dx % 8 == 0) {
        const int64_t whole = w / 8;
        std::memcpy(d + dx / 8, s + sx / 8, static_cast<size_t>(whole));
        for (int64_t x = whole * 8; x < w; ++x)
          SetBit(d, static_cast<int>(dx + x), GetBit(s, static_cast<int>(sx + x)));
      } else {
        for (int64_t x = 0; x < w; ++x)
          SetBit(d, static_cast<int>(dx + x), GetBit(s, static_cast<int>(sx + x)));
      }
    } else {
      for (int64_t x = 0; x < w; ++x) {
        // A set bit becomes 255 in all three channels, matching the expansion tables.
        const uint8_t v = GetBit(s, static_cast<int>(sx + x)) ? 255 : 0;
        uint8_t* p = d + (dx + x) * 3;
        p[0] = p[1] = p[2] = v;
      }
    }
  }
}

// Reversed corners are swapped and then clipped. The destination is offset by however much was
// clipped, so the visible part lands where it would have landed unclipped. The part is set aside
// before the source is filled and pasted afterwards, so overlapping source and destination end
// with the moved pixels on top.
void TIKBitmap::MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY,
                           double backgroundValue, bool fillSource) {
  if (IsEmpty()) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
  const int cx2 = std::min(x2, m_width - 1), cy2 = std::min(y2, m_height - 1);
  if (cx2 < cx1 || cy2 < cy1) return;
  // Where the visible part lands; in 64 bits, since the asked-for corner may be anywhere.
  const int64_t toX = int64_t{dstX} + cx1 - x1, toY = int64_t{dstY} + cy1 - y1;
  // True when at least part of the moved rectangle overlaps the image. When it does not, only the
  // source fill can happen.
  const bool lands = toX > -int64_t{m_width} && toX < m_width && toY > -int64_t{m_height} && toY < m_height;
  TIKBitmap aside;
  if (lands) {
    aside.Allocate(cx2 - cx1 + 1, cy2 - cy1 + 1, m_format);
    if (aside.IsEmpty()) return;
    CopyRectTo(aside, cx1, cy1, 0, 0, aside.Width(), aside.Height());
  }
  if (fillSource) FillRect(cx1, cy1, cx2, cy2, backgroundValue);
  if (lands)
    aside.CopyRectTo(*this, 0, 0, static_cast<int>(toX), static_cast<int>(toY), aside.Width(), aside.Height());
  m_full = false;
}

// ---------------------------------------------------------------------------------------
// Alpha

TIKBitmap* TIKBitmap::AlphaChannel() {
  // Created on first request as ik8g filled with 255, matching the image's size when the image has
  // one. An alpha channel has no alpha of its own and returns nullptr.
  if (m_isAlpha) return nullptr;
  if (!m_alpha) {
    auto a = std::make_unique<TIKBitmap>();
    a->m_isAlpha = true;
    a->m_minFileSize = m_minFileSize;
    a->m_location = m_location == ikTBitmap ? ikMemory : m_location;
    if (m_width > 0 && m_height > 0 && a->Allocate(m_width, m_height, ik8g)) a->Fill(255);
    m_alpha = std::move(a);
  }
  return m_alpha.get();
}

void TIKBitmap::SetAlphaChannelFrom(const TIKBitmap* src) {
  if (m_isAlpha) return;
  if (!src) {
    m_alpha.reset();
    return;
  }
  if (src == m_alpha.get()) return;
  auto a = std::make_unique<TIKBitmap>();
  a->m_isAlpha = true;
  a->m_minFileSize = m_minFileSize;
  a->m_location = m_location == ikTBitmap ? ikMemory : m_location;
  // Assign may make the new alpha share the source's compact pixels instead of copying them.
  a->Assign(*src);
  m_alpha = std::move(a);
}

// Blending happens only for ik24RGB with an alpha channel of the same size; in every other case
// the alpha is simply dropped.
void TIKBitmap::RemoveAlphaChannel(bool merge, TColor backgroundColor) {
  if (m_isAlpha || !m_alpha) return;
  if (merge && m_format == ik24RGB && m_alpha->m_width == m_width && m_alpha->m_height == m_height) {
    const TRGB k = ColorToRGB(backgroundColor);
    const int kb[3] = {k.b, k.g, k.r};
    for (int y = 0; y < m_height; ++y) {
      const uint8_t* a = m_alpha->GetRow(y);
      uint8_t* p = Scanline(y);
      for (int x = 0; x < m_width; ++x) {
        const int aa = a[x] << 10;
        for (int c = 0; c < 3; ++c) {
          const int d = p[3 * x + c] - kb[c];
          // (d * (a << 10)) >> 18 equals d * a / 256. For example, pixel 200, background 0 and
          // alpha 128 give 200 * 131072 >> 18 = 100, while alpha 255 gives 199.
          p[3 * x + c] = static_cast<uint8_t>(kb[c] + ((d * aa) >> 18));
        }
      }
      m_alpha->FreeRow(y);
    }
  }
  m_alpha.reset();
}

// ---------------------------------------------------------------------------------------
// Queries

namespace {
// True when every pixel byte equals value (ik1g: the bits inside the width only).
bool AllPixelBytes(const TIKBitmap& b, uint8_t value) {
  // An empty image gives false. Row padding is never compared.
  if (b.IsEmpty()) return false;
  auto& bm = const_cast<TIKBitmap&>(b);
  TAccessGuard readOnly(bm, ikdRead);
  const size_t whole = b.PixelFormat() == ik1g ? static_cast<size_t>(b.Width() / 8)
                                               : PixelBytes(b.Width(), b.BitCount());
  const int tailBits = b.PixelFormat() == ik1g ? b.Width() % 8 : 0;
  // Keeps the leading tailBits bits of the last byte. For example, width 13 gives whole = 1 and
  // tailBits = 5, so 0xFF00 >> 5 = 0x7F8 is truncated to the mask 0xF8.
  const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> tailBits);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = bm.Scanline(y);
    for (size_t i = 0; i < whole; ++i)
      if (p[i] != value) return false;
    if (tailBits && (p[whole] & tailMask) != (value & tailMask)) return false;
  }
  return true;
}
} // namespace

// m_full means every pixel byte is 0xFF, so white for the RGB formats.
void TIKBitmap::SyncFull() { m_full = AllPixelBytes(*this, 0xFF); }

bool TIKBitmap::IsAllBlack() const { return AllPixelBytes(*this, 0x00); }

bool TIKBitmap::IsGrayScale() const {
  switch (m_format) {
  case ik1g:
  case ik8g:
  case ik16g:
  case ik32f: return true;
  case ik8p: {
    // Only the used entries that actually exist are checked.
    const int n = std::min(PaletteLength(), m_paletteUsed);
    for (int i = 0; i < n; ++i) {
      const TRGB c = m_palette[static_cast<size_t>(i)];
      if (c.r != c.g || c.g != c.b) return false;
    }
    return true;
  }
  case ik24RGB:
  case ik32RGB:
  case ik48RGB: {
    auto& bm = const_cast<TIKBitmap&>(*this);
    TAccessGuard readOnly(bm, ikdRead);
    const int step = m_bitCount / 8;
    // ik48RGB compares 2-byte channels. ik32RGB steps 4 bytes but compares only the first three.
    const int cs = m_format == ik48RGB ? 2 : 1;
    for (int y = 0; y < m_height; ++y) {
      const uint8_t* p = bm.Scanline(y);
      for (int x = 0; x < m_width; ++x, p += step)
        if (std::memcmp(p, p + cs, static_cast<size_t>(cs)) != 0 ||
            std::memcmp(p + cs, p + 2 * cs, static_cast<size_t>(cs)) != 0)
          return false;
    }
    return true;
  }
  default: return false;
  }
}

// ---------------------------------------------------------------------------------------
// Compact pixels

bool TIKBitmap::CanBeCompact() const {
  // For example, a 256x256 ik8g image holds 256 * 256 = 65536 bytes, which just qualifies.
  return m_ownsMemory && !m_file && !IsEmpty() && int64_t{m_rowLen} * m_height >= kCompactMinBytes;
}

// Releases any owned rows and records the shape. The row length is recomputed with this buffer's
// own alignment.
void TIKBitmap::SetCompact(std::shared_ptr<TCompactPixels> compact, int width, int height, TIKPixelFormat format) {
  ReleaseStorage();
  m_width = width;
  m_height = height;
  SetFormatFields(format);
  m_rowLen = CalcRowLen(width, m_bitCount, m_bitAlignment);
  m_origin = ikboBOTTOMLEFT;
  m_compact = std::move(compact);
  // The location is the one the rows will get when they are made.
  const int64_t size = int64_t{m_rowLen} * m_height;
  if (m_location == ikTBitmap || (m_location == ikFile && size <= m_minFileSize)) m_location = ikMemory;
  else if (m_location == ikMemory && size > m_minFileSize) m_location = ikFile;
}

const uint8_t* TIKBitmap::CompactRow(int y, uint8_t* scratch) const {
  return CompactRowOf(*m_compact, y, m_width, m_bitCount, m_rowLen, scratch);
}

uint8_t* TIKBitmap::MapCompactRow(int y) {
  // A reader of one colour or of shared rows reads them where they are; every other
  // access gets rows of the buffer's own.
  if (!(m_access & ikdWrite) && m_compact->kind != TCompactPixels::Kind::Bits)
    return const_cast<uint8_t*>(CompactRow(y, nullptr));
  // MakeOwnRows may throw bad_alloc, and then the compact pixels stay in place.
  MakeOwnRows();
  if (!m_rows.empty()) return m_rows[static_cast<size_t>(y)];
  return m_file ? m_file->MapCurrent(y, m_access) : nullptr;
}

// For Bits compact pixels, scratch must hold m_rowLen bytes; other kinds of storage ignore it.
const uint8_t* TIKBitmap::ReadRow(int y, uint8_t* scratch) const {
  assert(y >= 0 && y < m_height);
  if (!m_rows.empty()) return m_rows[static_cast<size_t>(y)];
  if (m_compact) return CompactRow(y, scratch);
  return const_cast<TIKBitmap*>(this)->MapFileRow(y);
}

// True when ReadRow needs no file mapping: either the row table or compact pixels serve the rows.
bool TIKBitmap::CanReadRowsInParallel() const { return !m_rows.empty() || m_compact != nullptr; }

void TIKBitmap::MakeOwnRows() {
  if (!m_compact) return;
  std::shared_ptr<TCompactPixels> compact = std::move(m_compact);
  m_compact.reset();
  // The local copy holds one reference, so a count of 1 means no other buffer reads these rows.
  // The rows are then taken back without being copied.
  if (compact->kind == TCompactPixels::Kind::Shared && compact.use_count() == 1) {
    // Nobody else reads these rows any more: they become this buffer's own again.
    TIKBitmap& image = compact->image;
    m_fragments = std::move(image.m_fragments);
    m_fragmentRows = image.m_fragmentRows;
    m_rows = std::move(image.m_rows);
    m_origin = image.m_origin;
    m_location = image.m_location;
    m_ownsMemory = true;
    image.m_fragments.clear();
    image.m_rows.clear();
    return;
  }
  // On failure the compact pixels are restored before the throw, so the buffer can still be read.
  if (!AllocateStorage()) {
    ReleaseStorage();
    m_compact = std::move(compact);
    throw std::bad_alloc();
  }
  std::vector<uint8_t> scratch(static_cast<size_t>(m_rowLen));
  TAccessGuard writeOnly(*this, ikdWrite);
  for (int y = 0; y < m_height; ++y)
    std::memcpy(Scanline(y), CompactRowOf(*compact, y, m_width, m_bitCount, m_rowLen, scratch.data()),
                static_cast<size_t>(m_rowLen));
  FlushFileRows();
}

bool TIKBitmap::ShareImage(TIKBitmap& source) {
  // A buffer with a palette, a different alignment, a file or fewer than kCompactMinBytes is never
  // shared. This buffer must also own its memory.
  if (&source == this || source.IsEmpty() || !source.m_palette.empty() || source.m_bitAlignment != m_bitAlignment ||
      !m_ownsMemory || m_file || int64_t{source.m_rowLen} * source.m_height < kCompactMinBytes)
    return false;
  // A source that is not yet compact becomes compact too, so afterwards both buffers read the same
  // rows. The first of them to write makes its own copy through MakeOwnRows.
  if (!source.m_compact) {
    if (source.m_rows.empty() || !source.m_ownsMemory) return false;
    // The source's rows move into the shared pixels, which both buffers then read.
    auto compact = std::make_shared<TCompactPixels>();
    compact->kind = TCompactPixels::Kind::Shared;
    TIKBitmap& image = compact->image;
    image.m_bitAlignment = source.m_bitAlignment;
    image.m_width = source.m_width;
    image.m_height = source.m_height;
    image.SetFormatFields(source.m_format);
    image.m_rowLen = source.m_rowLen;
    image.m_origin = source.m_origin;
    image.m_location = source.m_location;
    image.m_fragments = std::move(source.m_fragments);
    image.m_fragmentRows = source.m_fragmentRows;
    image.m_rows = std::move(source.m_rows);
    source.m_fragments.clear();
    source.m_rows.clear();
    source.m_fragmentRows = 0;
    source.m_compact = std::move(compact);
  }
  SetCompact(source.m_compact, source.m_width, source.m_height, source.m_format);
  m_palette.clear();
  m_fullReallocate = false;
  return true;
}

void TIKBitmap::AssignShared(TIKBitmap& source) {
  if (&source == this) return;
  // Falls back to a full copy whenever sharing is refused.
  if (source.m_bitAlignment != m_bitAlignment || !ShareImage(source)) {
    Assign(source);
    return;
  }
  m_full = source.m_full;
  m_paletteUsed = source.m_paletteUsed;
  m_defaultDither = source.m_defaultDither;
  if (m_isAlpha) return;
  if (source.m_alpha)
    SetAlphaChannelFrom(source.m_alpha.get());
  else
    m_alpha.reset();
}

// Keeps a memory copy of a 1-bit picture and presents it as ik24RGB or ik8g, expanding each row
// only when it is read. The size check uses the expanded row length. For example, a 1000x1000
// picture as ik8g gives 1,000,000 bytes.
bool TIKBitmap::HoldBits(const TIKBitmap& bits, TIKPixelFormat format) {
  if ((format != ik24RGB && format != ik8g) || bits.m_format != ik1g || bits.IsEmpty() || !bits.IsMemoryResident() ||
      !m_ownsMemory || m_file)
    return false;
  const int rowLen = CalcRowLen(bits.m_width, BitCountOf(format), m_bitAlignment);
  if (rowLen <= 0 || int64_t{rowLen} * bits.m_height < kCompactMinBytes) return false;
  auto compact = std::make_shared<TCompactPixels>();
  compact->kind = TCompactPixels::Kind::Bits;
  TIKBitmap& image = compact->image;
  image.m_location = ikMemory;
  if (!image.Allocate(bits.m_width, bits.m_height, ik1g) || !image.IsMemoryResident()) return false;
  image.CopyPixelsFrom(bits);
  SetCompact(std::move(compact), bits.m_width, bits.m_height, format);
  m_palette.clear();
  m_fullReallocate = false;
  return true;
}

// Takes over another buffer's Bits compact pixels. This buffer's format, which must be ik24RGB or
// ik8g, and its size stay as they are.
bool TIKBitmap::ShareBitsOf(const TIKBitmap& picture) {
  if (!picture.m_compact || picture.m_compact->kind != TCompactPixels::Kind::Bits || &picture == this ||
      (m_format != ik24RGB && m_format != ik8g) || m_width != picture.m_width || m_height != picture.m_height ||
      !m_ownsMemory || m_file)
    return false;
  SetCompact(picture.m_compact, m_width, m_height, m_format);
  return true;
}

// Turns a one-colour fill of pixel (bpp bytes) into Solid compact pixels. Since the padding is
// kept, it must match on every row; otherwise false is returned and the image is unchanged.
bool TIKBitmap::FillCompact(const uint8_t* pixel) {
  const int bpp = m_bitCount / 8;
  if (!CanBeCompact() || m_bitCount % 8 != 0 || bpp == 0) return false;
  const size_t used = static_cast<size_t>(m_width) * static_cast<size_t>(bpp);
  const size_t len = static_cast<size_t>(m_rowLen);
  std::vector<uint8_t> row(len);
  if (used < len) {
    // The padding stays as it is, so it must be the same on every row.
    std::vector<uint8_t> scratch(len);
    std::memcpy(row.data() + used, ReadRow(0, scratch.data()) + used, len - used);
    for (int y = 1; y < m_height; ++y)
      if (std::memcmp(ReadRow(y, scratch.data()) + used, row.data() + used, len - used) != 0) return false;
  }
  for (size_t x = 0; x < used; x += static_cast<size_t>(bpp)) std::memcpy(row.data() + x, pixel, static_cast<size_t>(bpp));
  auto compact = std::make_shared<TCompactPixels>();
  compact->row = std::move(row);
  SetCompact(std::move(compact), m_width, m_height, m_format);
  return true;
}

} // namespace ink
