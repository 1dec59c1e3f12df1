#pragma once
// TIKMarkerList: the extra markers of a JPEG file (APP0 to APP15 and COM), in order, as the
// reader found them or as the writer will write them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ink {

inline constexpr uint8_t kJpegMarkerAPP0 = 0xE0;
inline constexpr uint8_t kJpegMarkerAPP15 = 0xEF;
inline constexpr uint8_t kJpegMarkerCOM = 0xFE;
// A marker segment holds at most 65535 bytes including its two length bytes.
inline constexpr size_t kJpegMaxMarkerData = 65533;

struct TIKMarker {
  uint8_t Code = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TIKMarker&, const TIKMarker&) = default;
};

class TIKMarkerList {
public:
  int Count() const { return static_cast<int>(m_items.size()); }
  const TIKMarker& Item(int i) const { return m_items.at(static_cast<size_t>(i)); }
  // Index of the first marker with this code, -1 when none.
  int IndexOf(uint8_t code) const;
  // Appends a marker; data longer than a segment can hold is cut. Returns its index.
  int Add(uint8_t code, const uint8_t* data, size_t size);
  void Replace(int index, uint8_t code, const uint8_t* data, size_t size);
  void Delete(int index);
  // Stable sort by marker code, so markers of one code keep their order.
  void Sort();
  void Clear() { m_items.clear(); }

private:
  std::vector<TIKMarker> m_items;
};

} // namespace ink
