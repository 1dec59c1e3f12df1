/*
 * Test helpers for the input/output tests: paths under the INKVALE_TEST_DATA root, whole-file
 * reads and writes, a TImageIO load over a memory stream, a byte-wise comparison of two 24-bit
 * pictures, and the palette of the palette fixtures.
 */
#include "IoTestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/Stream.h"

namespace ink::test {

std::string DataPath(const std::string& relative) { return std::string(INKVALE_TEST_DATA) + "/" + relative; }

// A file that cannot be opened yields an empty vector, since both stream iterators are at end at
// once.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bitmap is attached before the load so the codec decodes into it; the result copies the abort
// flag and the last error afterwards.
TLoadResult LoadBytes(TImageIO& io, TIKBitmap& bitmap, const std::vector<uint8_t>& bytes, int fileType) {
  io.SetAttachedBitmap(&bitmap);
  TMemoryReadStream s(bytes);
  io.LoadFromStream(s, fileType);
  return {io.Aborting(), io.LastError()};
}

int MaxChannelDiff(const TIKBitmap& a, const TIKBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != ik24RGB ||
      b.PixelFormat() != ik24RGB)
    return -1;
  int m = 0;
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* ra = a.Scanline(y);
    const uint8_t* rb = b.Scanline(y);
    // Only Width*3 bytes of each row are compared, so row padding never counts; for example, 200
    // against 195 gives 5.
    for (int i = 0; i < a.Width() * 3; ++i) m = std::max(m, std::abs(ra[i] - rb[i]));
  }
  return m;
}

TRGB FixturePalette(int i) {
  if (i == 0) return TRGB{40, 30, 200};
  if (i == 1) return TRGB{220, 90, 20};
  // Entries from index 2 form a ramp: i = 3 gives k = 1 and the fields 7, 240, 15.
  const int k = i - 2;
  return TRGB{static_cast<uint8_t>(k * 7), static_cast<uint8_t>(255 - k * 15), static_cast<uint8_t>(k * 15)};
}

} // namespace ink::test
