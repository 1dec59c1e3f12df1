#pragma once
// TIKBitmap: the one raster type of the system.
//
// A rectangle of pixels in one of the TIKPixelFormat formats, an optional palette and an
// optional alpha channel (an ik8g TIKBitmap of the same size, 0 transparent, 255 opaque).
// Rows are padded to the bit alignment (32 bits) and lie bottom-up in one 64-byte aligned
// block; a buffer that does not fit in one block is split into fragments, and one larger
// than MinFileSize lives in a temporary file and is paged one row at a time.
//
//   row 0 (top)       -> block + RowLen * (Height - 1)
//   row Height-1      -> block + 0
//
// Row access (Scanline) is cheap for memory buffers: one table look-up.
//
// A buffer may also hold its pixels compact, standing for a full image of its format:
//   one colour     one row repeated (a whole-buffer fill),
//   black/white    one bit a pixel, 1 white, 0 black (a one-bit picture made colour or grey),
//   shared         the rows of another buffer, read-only until one of them writes.
// Reading a compact buffer gives exactly the bytes its rows would hold (padding included).
// Any row access that may write (Scanline or GetRow with ikdWrite in Access) first gives
// the buffer rows of its own, as does any Scanline of black and white, which has no row to
// point to; ReadRow reads without doing so. A compact buffer is not memory-resident: like a
// file-located one, its Scanline serves one thread, while ReadRow serves any number.

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/FileRows.h"
#include "core/Types.h"

namespace ink {

class TStream;
struct TCompactPixels;

// Abstract base: row access, size, format, palette, allocation and assignment.
class TIKBaseBitmap {
public:
  virtual ~TIKBaseBitmap() = default;

  TIKDataAccess Access() const { return m_access; }
  void SetAccess(TIKDataAccess a) { m_access = a; }

  virtual uint8_t* Scanline(int y) = 0;
  virtual int BitCount() const = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual TIKPixelFormat PixelFormat() const = 0;
  virtual int RowLen() const = 0;
  virtual TRGB* PaletteBuffer() = 0;
  virtual TRGB PaletteEntry(int index) const = 0;
  virtual void SetPaletteEntry(int index, TRGB c) = 0;
  virtual int PaletteLength() const = 0;
  virtual bool Allocate(int width, int height, TIKPixelFormat format) = 0;
  virtual void Assign(const TIKBaseBitmap& source) = 0;
  virtual void CopyPaletteTo(TIKBaseBitmap& dest) const = 0;

protected:
  TIKDataAccess m_access = ikdReadWrite;
};

// Sets a buffer's access for the lifetime of the guard and restores it afterwards.
class TAccessGuard {
public:
  TAccessGuard(TIKBaseBitmap& b, TIKDataAccess a) : m_b(b), m_old(b.Access()) { b.SetAccess(a); }
  ~TAccessGuard() { m_b.SetAccess(m_old); }
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;

private:
  TIKBaseBitmap& m_b;
  TIKDataAccess m_old;
};

class TIKBitmap final : public TIKBaseBitmap {
public:
  // Empty buffer (iknull, 0 x 0).
  TIKBitmap();
  // Creates and allocates; check IsEmpty() for failure.
  TIKBitmap(int width, int height, TIKPixelFormat format);
  // Creates as a full copy (Assign) of another buffer.
  explicit TIKBitmap(const TIKBitmap& source);
  // Takes the whole image of source (SwitchTo), leaving it empty.
  TIKBitmap(TIKBitmap&& source);
  TIKBitmap& operator=(const TIKBitmap&) = delete;
  TIKBitmap& operator=(TIKBitmap&& source);
  ~TIKBitmap() override;

  // --- base interface
  uint8_t* Scanline(int y) override {
    assert(y >= 0 && y < m_height);
    if (!m_rows.empty()) return m_rows[static_cast<size_t>(y)];
    return MapFileRow(y);
  }
  const uint8_t* Scanline(int y) const { return const_cast<TIKBitmap*>(this)->Scanline(y); }
  int BitCount() const override { return m_bitCount; }
  int Height() const override { return m_height; }
  int Width() const override { return m_width; }
  TIKPixelFormat PixelFormat() const override { return m_format; }
  int RowLen() const override { return m_rowLen; }
  TRGB* PaletteBuffer() override { return m_palette.empty() ? nullptr : m_palette.data(); }
  const TRGB* PaletteBuffer() const { return m_palette.empty() ? nullptr : m_palette.data(); }
  TRGB PaletteEntry(int index) const override;
  void SetPaletteEntry(int index, TRGB c) override;
  int PaletteLength() const override { return static_cast<int>(m_palette.size()); }
  // Reallocates the palette to n entries (kept entries keep their colours, new ones are black).
  void SetPaletteLength(int n);
  bool Allocate(int width, int height, TIKPixelFormat format) override;
  void Assign(const TIKBaseBitmap& source) override;
  void CopyPaletteTo(TIKBaseBitmap& dest) const override;

  // --- rows
  int ChannelCount() const { return m_channelCount; }
  bool IsEmpty() const { return m_width == 0 || m_height == 0 || m_rowLen == 0 || m_bitCount == 0; }
  // True when every row has a fixed address (memory or fragments), so rows may be used
  // from several threads at once and two rows may be held at the same time.
  bool IsMemoryResident() const { return !m_rows.empty(); }
  // Row y for reading: the row itself where it lies in memory, else its bytes made in
  // scratch (RowLen bytes), which a compact black-and-white buffer needs. From several
  // threads at once when CanReadRowsInParallel; a file-located row is mapped as Scanline
  // maps it.
  const uint8_t* ReadRow(int y, uint8_t* scratch) const;
  bool CanReadRowsInParallel() const;
  // Maps an additional row of a file-located buffer, kept until FreeRow or FreeImage.
  uint8_t* GetRow(int y);
  void FreeRow(int y);
  // Bytes per row for a width, bit count and alignment in bits; 0 when it would overflow.
  static int CalcRowLen(int width, int bitCount, int alignment);

  // --- size and content
  void SetWidth(int w);
  void SetHeight(int h);
  void Resize(int newWidth, int newHeight, double backgroundValue, int alphaValue,
              TIKHAlign hAlign, TIKVAlign vAlign);
  void Fill(double value);
  void FillRect(int x1, int y1, int x2, int y2, double value);
  void CopyRectTo(TIKBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth,
                  int rectHeight) const;
  void MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double backgroundValue,
                  bool fillSource);
  void AssignImage(const TIKBitmap& source);
  void SwitchTo(TIKBitmap& target);
  // Wraps caller memory (not copied, never freed) as an ikMemory image.
  bool EncapsulateMemory(void* mem, int width, int height, TIKPixelFormat format,
                         bool doFreeImage, TIKBitmapOrigin origin);
  // Allocates and copies row by row from caller memory of the given row length and origin.
  bool CopyFromMemory(const void* src, int width, int height, TIKPixelFormat format,
                      TIKBitmapOrigin origin, int srcRowLen);
  void FreeImage(bool freeAlpha = true);

  // --- format and location
  void SetPixelFormat(TIKPixelFormat f);
  // Converts source's pixels into this buffer's format (same size required).
  void CopyAndConvertFormat(const TIKBitmap& source);
  TIKLocation Location() const { return m_location; }
  void SetLocation(TIKLocation loc);
  TIKBitmapOrigin Origin() const { return m_origin; }
  const std::string& TempFileName() const;

  // --- alpha
  TIKBitmap* AlphaChannel();
  const TIKBitmap* AlphaChannelIfAny() const { return m_alpha.get(); }
  TIKBitmap* AlphaChannelIfAny() { return m_alpha.get(); }
  bool HasAlphaChannel() const { return m_alpha != nullptr; }
  void RemoveAlphaChannel(bool merge = false, TColor backgroundColor = clWhite);
  bool IsAlpha() const { return m_isAlpha; }
  // Replaces the alpha channel by a copy of src (an ik8g buffer); null removes it.
  void SetAlphaChannelFrom(const TIKBitmap* src);

  // --- queries
  void SyncFull();
  bool IsAllBlack() const;
  bool IsGrayScale() const;

  // --- attributes
  bool Full() const { return m_full; }
  void SetFull(bool v) { m_full = v; }
  int BitAlignment() const { return m_bitAlignment; }
  void SetBitAlignment(int a) { m_bitAlignment = a; }
  int PaletteUsed() const { return m_paletteUsed; }
  void SetPaletteUsed(int n) { m_paletteUsed = n; }
  TIKDitherMethod DefaultDitherMethod() const { return m_defaultDither; }
  void SetDefaultDitherMethod(TIKDitherMethod m) { m_defaultDither = m; }
  double BlackValue() const { return m_blackValue; }
  double WhiteValue() const { return m_whiteValue; }
  void SetBlackValue(double v) { m_blackValue = v; }
  void SetWhiteValue(double v) { m_whiteValue = v; }
  int ChannelOffset(int i) const { return m_channelOffset[i]; }
  void SetChannelOffset(int i, int v) { m_channelOffset[i] = v; }
  bool EnableChannelOffset() const { return m_enableChannelOffset; }
  void SetEnableChannelOffset(bool v) { m_enableChannelOffset = v; }
  int Contrast() const { return m_contrast; }
  void SetContrast(int v) { m_contrast = v; }
  int64_t MinFileSize() const { return m_minFileSize; }
  void SetMinFileSize(int64_t v) { m_minFileSize = v; }
  TIKMemoryAllocator MemoryAllocator() const { return m_memoryAllocator; }
  void SetMemoryAllocator(TIKMemoryAllocator a) { m_memoryAllocator = a; }
  bool FullReallocate() const { return m_fullReallocate; }
  void SetFullReallocate(bool v) { m_fullReallocate = v; }
  int CanvasCurrentAlpha() const { return m_canvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int v) { m_canvasCurrentAlpha = v; }
  bool IsFragmented() const { return m_fragments.size() > 1; }

  // --- compact pixels (see the top of this file)
  bool IsCompact() const { return m_compact != nullptr; }
  // Gives a compact buffer rows of its own, with the same bytes; nothing for any other.
  // Throws std::bad_alloc when the memory cannot be had.
  void MakeOwnRows();
  // Takes source's pixels without copying them: both buffers then read the same rows
  // until either writes. Size, format and pixels become source's; the alpha channel and
  // the other attributes stay this buffer's. False (nothing changed) when source is empty,
  // has a palette, is this buffer, lies in a file or in memory it does not own, or rows
  // of another bit alignment.
  bool ShareImage(TIKBitmap& source);
  // Assign, with the pixels shared (ShareImage) instead of copied where they can be.
  void AssignShared(TIKBitmap& source);
  // Makes this buffer hold, in format (ik24RGB or ik8g), the black-and-white picture of the
  // ik1g buffer bits: 255 in every byte of a white pixel, 0 for black, as converting the bits
  // to that format would give. Alpha channel and attributes stay. False (nothing changed)
  // when bits is not a memory-resident ik1g image or format is another.
  bool HoldBits(const TIKBitmap& bits, TIKPixelFormat format);
  // Takes the black-and-white picture that picture holds compact (see HoldBits), in this
  // buffer's format (ik24RGB or ik8g) and at its size, which must be picture's. False when
  // picture holds no such compact picture.
  bool ShareBitsOf(const TIKBitmap& picture);
  // Sets every pixel to pixel (BitCount / 8 bytes, ik8g, ik24RGB and the other whole-byte
  // formats) and keeps the padding, as one row held once. False, changing nothing, where the
  // buffer cannot hold it so (small, file-located, caller memory, uneven padding); the
  // caller then writes the rows itself. Full is left as it was.
  bool FillCompact(const uint8_t* pixel);

  // --- raw byte stream ("TIKBITMAPRAW")
  int64_t CalcRAWSize() const;
  // Writes to buffer when it is non-empty (it must hold CalcRAWSize bytes), else to stream.
  bool SaveRAWToBufferOrStream(std::span<uint8_t> buffer, TStream* stream) const;
  // Reads from buffer when it is non-empty, else from stream. Returns false and changes
  // nothing on a wrong magic, a negative version or sizes that do not fit the bytes given.
  bool LoadRAWFromBufferOrStream(std::span<const uint8_t> buffer, TStream* stream);

private:
  static bool ReadRAWImage(TStream& in, TIKBitmap& loaded, TIKPixelFormat format, int width, int height);
  static bool ReadEmptyRAW(TStream& in, TIKBitmap& loaded, TIKPixelFormat format, int width, int height);
  struct Block {
    uint8_t* raw = nullptr;
    size_t size = 0;
    TIKMemoryAllocator allocator = ikmaRuntime;
  };

  uint8_t* MapFileRow(int y);
  uint8_t* MapCompactRow(int y);
  const uint8_t* CompactRow(int y, uint8_t* scratch) const;
  bool CanBeCompact() const;
  void SetCompact(std::shared_ptr<TCompactPixels> compact, int width, int height, TIKPixelFormat format);
  bool AllocateStorage();
  bool AllocateOneBlock(uint64_t bytes);
  bool AllocateFragments();
  bool AllocateFile();
  void BuildRowTable(uint8_t* base);
  void ReleaseStorage();
  void ClearRowPadding();
  void ReleaseBlock(Block& b);
  void SetFormatFields(TIKPixelFormat f);
  void ResetAttributes();
  void MoveStorageFrom(TIKBitmap& other);
  void ReallocateKeeping(int newWidth, int newHeight);
  void FlushFileRows() const;
  void CopyPixelsFrom(const TIKBitmap& src);
  void FillRow24(uint8_t* row, TRGB c) const;
  void ConvertInto(const TIKBitmap& source);

  // storage
  int m_width = 0;
  int m_height = 0;
  TIKPixelFormat m_format = iknull;
  int m_bitCount = 0;
  int m_channelCount = 0;
  int m_rowLen = 0;
  TIKBitmapOrigin m_origin = ikboBOTTOMLEFT;
  TIKLocation m_location = ikFile;
  std::vector<Block> m_fragments; // one entry for a single block
  int m_fragmentRows = 0;         // rows per fragment when fragmented
  bool m_ownsMemory = true;
  std::vector<uint8_t*> m_rows; // row table, empty for file-located buffers
  std::unique_ptr<TFileRows> m_file;
  std::shared_ptr<TCompactPixels> m_compact; // compact pixels (no rows, no file), immutable
  std::vector<TRGB> m_palette;
  std::unique_ptr<TIKBitmap> m_alpha;

  // attributes
  bool m_isAlpha = false;
  bool m_full = false;
  int m_bitAlignment = 32;
  int m_paletteUsed = 256;
  TIKDitherMethod m_defaultDither = ikThreshold;
  double m_blackValue = 0;
  double m_whiteValue = 0;
  int m_channelOffset[4] = {0, 0, 0, 0};
  bool m_enableChannelOffset = false;
  int m_contrast = 0;
  int64_t m_minFileSize;
  TIKMemoryAllocator m_memoryAllocator = ikmaAuto;
  bool m_fullReallocate = true;
  int m_canvasCurrentAlpha = -1;
};

// Bit helpers for ik1g rows: pixel x is bit 7 - (x mod 8) of byte x div 8; 1 is white.
inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x, bool v) {
  const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (v)
    row[x >> 3] |= m;
  else
    row[x >> 3] &= static_cast<uint8_t>(~m);
}

} // namespace ink
