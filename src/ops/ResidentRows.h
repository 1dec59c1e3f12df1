#pragma once
// Row pointers that stay valid together, for operations that read many rows at once or
// read from several threads.
//
// A memory-resident buffer lends its own rows. A file-located buffer maps one row at a
// time, so its pixels are first copied into memory; when there is no memory for that,
// Open fails and the operation does nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"

namespace ink {

class TResidentRows {
public:
  // Returns false when b is empty or no in-memory copy could be made.
  bool Open(const TIKBitmap& b);
  const uint8_t* Row(int y) const { return m_rows[static_cast<size_t>(y)]; }
  // The buffer the rows belong to (b itself or the copy).
  const TIKBitmap& Bitmap() const { return m_copy ? *m_copy : *m_source; }

private:
  const TIKBitmap* m_source = nullptr;
  std::unique_ptr<TIKBitmap> m_copy;
  std::vector<const uint8_t*> m_rows;
};

// Allocates b (empty, settings as wanted) in memory whatever its size, so its rows can be
// written from several threads; false when the memory cannot be had.
bool AllocateInMemory(TIKBitmap& b, int width, int height, TIKPixelFormat format);

} // namespace ink
