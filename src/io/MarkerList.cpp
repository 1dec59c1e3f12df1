/*
 * Stores JPEG markers as a code plus a copy of their bytes, in insertion order; additions and
 * replacements copy at most one segment's worth, and out-of-range indices are ignored.
 */
#include "io/MarkerList.h"

#include <algorithm>

namespace ink {

int TIKMarkerList::IndexOf(uint8_t code) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].Code == code) return static_cast<int>(i);
  return -1;
}

int TIKMarkerList::Add(uint8_t code, const uint8_t* data, size_t size) {
  TIKMarker m;
  m.Code = code;
  // Null data yields an empty marker; 70000 bytes keep the first 65533.
  if (data) m.Data.assign(data, data + std::min(size, kJpegMaxMarkerData));
  m_items.push_back(std::move(m));
  return Count() - 1;
}

void TIKMarkerList::Replace(int index, uint8_t code, const uint8_t* data, size_t size) {
  if (index < 0 || index >= Count()) return;
  TIKMarker& m = m_items[static_cast<size_t>(index)];
  m.Code = code;
  // Cleared first so that null data empties the marker instead of keeping its old bytes.
  m.Data.clear();
  if (data) m.Data.assign(data, data + std::min(size, kJpegMaxMarkerData));
}

void TIKMarkerList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  m_items.erase(m_items.begin() + index);
}

void TIKMarkerList::Sort() {
  std::stable_sort(m_items.begin(), m_items.end(),
                   [](const TIKMarker& a, const TIKMarker& b) { return a.Code < b.Code; });
}

} // namespace ink
