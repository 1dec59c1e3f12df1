/*
 * Collects row pointers of a buffer that stay valid together, first copying a file-located buffer
 * into a memory-resident copy, and allocates buffers that must be memory-resident whatever their
 * size.
 */
#include "ops/ResidentRows.h"

#include <cstring>
#include <limits>
#include <new>

namespace ink {

bool AllocateInMemory(TIKBitmap& b, int width, int height, TIKPixelFormat format) {
  const int64_t keep = b.MinFileSize();
  // The highest file threshold keeps Allocate from putting the pixels in a file; the caller's
  // threshold is put back afterwards.
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  const bool ok = b.Allocate(width, height, format);
  b.SetMinFileSize(keep);
  if (ok && b.IsMemoryResident()) return true;
  // A buffer that is allocated but not memory-resident is freed too, so false always leaves b
  // empty.
  b.FreeImage(true);
  return false;
}

bool TResidentRows::Open(const TIKBitmap& b) {
  m_source = &b;
  m_copy.reset();
  m_rows.clear();
  if (b.IsEmpty()) return false;
  try {
    if (!b.IsMemoryResident()) {
      auto copy = std::make_unique<TIKBitmap>();
      copy->SetBitAlignment(b.BitAlignment());
      if (!AllocateInMemory(*copy, b.Width(), b.Height(), b.PixelFormat())) return false;
      b.CopyPaletteTo(*copy);
      auto& src = const_cast<TIKBitmap&>(b);
      TAccessGuard readOnly(src, ikdRead);
      const size_t len = static_cast<size_t>(b.RowLen());
      for (int y = 0; y < b.Height(); ++y) std::memcpy(copy->Scanline(y), src.Scanline(y), len);
      m_copy = std::move(copy);
    }
    // This is the copy when one was made, so every pointer refers to memory that stays mapped.
    const TIKBitmap& rows = Bitmap();
    m_rows.resize(static_cast<size_t>(rows.Height()));
    for (int y = 0; y < rows.Height(); ++y) m_rows[static_cast<size_t>(y)] = rows.Scanline(y);
  } catch (const std::bad_alloc&) {
    // Failure leaves neither a copy nor a partial row table.
    m_copy.reset();
    m_rows.clear();
    return false;
  }
  return true;
}

} // namespace ink
