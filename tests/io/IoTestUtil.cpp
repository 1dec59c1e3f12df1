#include "IoTestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/Stream.h"

namespace ink::test {

std::string DataPath(const std::string& relative) { return std::string(INKVALE_TEST_DATA) + "/" + relative; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
    for (int i = 0; i < a.Width() * 3; ++i) m = std::max(m, std::abs(ra[i] - rb[i]));
  }
  return m;
}

} // namespace ink::test
