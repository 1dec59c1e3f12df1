/*
 * Reads what the loaders need without decoding a picture: its width and height, and whether it
 * states a resolution, both from at most the first 256 KiB. It also weighs the memory a stylize
 * job needs against what the system still offers. Formats are told apart by the signature table
 * from FileChecks, and each header is parsed by hand with big- and little-endian helpers. Free
 * memory is the smallest of three figures: the kernel's available memory, the room left under the
 * address-space limit, and the room left under a cgroup limit.
 */
#include "cli/JobMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "cli/FileChecks.h"
#include "io/FormatRegistry.h"

namespace ink::cli {

namespace {

constexpr uint64_t kBytesPerPixel = 32;
// 64 MiB, added once per job whatever its size.
constexpr uint64_t kJobOverhead = 64ull << 20;
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// A "Key: N kB" line of a /proc file, in bytes.
std::optional<uint64_t> ProcKilobytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Matching the key with its colon stops it matching a longer key that starts the same way. A
    // matched line whose number does not parse lets the scan go on. Example: "MemAvailable:  2048
    // kB" gives 2,097,152.
    if (!line.starts_with(key + ":")) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    uint64_t kb = 0;
    if (fields >> kb) return kb * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> NumberInFile(const char* file) {
  std::ifstream in(file);
  uint64_t v = 0;
  if (in >> v) return v;
  return std::nullopt; // also "max"
}

// The helpers read one byte at a time, so they work at any alignment and on any host byte order.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[1] << 8 | p[0]); }
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(Le16(p) | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The frame header of a JPEG: walks the segments by their lengths up to a start-of-frame.
std::optional<std::pair<int64_t, int64_t>> JpegSize(const std::vector<uint8_t>& b) {
  // Starts past the two signature bytes. Nine bytes from a marker are needed to read both
  // dimensions, so a header cut off by the end of the head yields nothing.
  size_t at = 2;
  while (at + 9 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    // A run of fill bytes before a marker is stepped over one byte at a time.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // The later field is placed first, matching the order the other formats in PictureSize return.
    if (sof) return std::pair<int64_t, int64_t>(Be16(&b[at + 7]), Be16(&b[at + 5]));
    at += 2 + Be16(&b[at + 2]);
  }
  return std::nullopt;
}

// The first bytes of a file, enough for a JPEG's EXIF and other segments before its frame header.
std::vector<uint8_t> ReadHead(const std::string& path) {
  constexpr size_t kHeadBytes = 256 * 1024;
  std::vector<uint8_t> b(kHeadBytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  // read may return less than asked, so the loop runs until the buffer is full, the file ends or a
  // read fails. A failed open leaves the result empty.
  while (fd >= 0 && got < b.size()) {
    const ssize_t n = ::read(fd, b.data() + got, b.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  b.resize(got);
  return b;
}

int TypeOf(const std::vector<uint8_t>& b) {
  return SniffFileType(std::string_view(reinterpret_cast<const char*>(b.data()), std::min<size_t>(b.size(), 16)));
}

// A JFIF header with a unit (1 dots per inch, 2 per centimetre) states a resolution.
std::optional<bool> JpegStoresResolution(const std::vector<uint8_t>& b) {
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    const size_t length = Be16(&b[at + 2]);
    if (marker == 0xE0 && at + 4 + 8 <= b.size() && std::memcmp(&b[at + 4], "JFIF", 5) == 0)
      return b[at + 4 + 7] == 1 || b[at + 4 + 7] == 2;
    if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC)) break;
    at += 2 + length;
  }
  return false;
}

// A pHYs chunk in pixels per metre states a resolution; the chunks before the image data tell.
std::optional<bool> PngStoresResolution(const std::vector<uint8_t>& b) {
  size_t at = 8;
  while (at + 8 <= b.size()) {
    const uint64_t length = Be32(&b[at]);
    // The unit byte must lie inside the head; a chunk cut off there counts as not stored.
    if (std::memcmp(&b[at + 4], "pHYs", 4) == 0) return at + 17 <= b.size() && b[at + 16] == 1;
    if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) return false;
    at += 12 + length;
  }
  // Running past the head before either chunk leaves the answer unknown.
  return std::nullopt;
}

} // namespace

std::optional<bool> StoresResolution(const std::string& path) {
  const std::vector<uint8_t> b = ReadHead(path);
  switch (TypeOf(b)) {
  case ioJPEG: return JpegStoresResolution(b);
  case ioPNG: return PngStoresResolution(b);
  case ioBMP:
    // A resolution is stored when either of the two 32-bit fields is non-zero. A shorter header
    // gives false, and a head under 18 bytes gives unknown.
    if (b.size() >= 46 && Le32(&b[14]) >= 40) return Le32(&b[38]) != 0 || Le32(&b[42]) != 0;
    if (b.size() >= 18) return false; // the OS/2 header has no resolution
    break;
  // GIF is always reported as storing none.
  case ioGIF: return false;
  default: break;
  }
  return std::nullopt;
}

uint64_t StylizePeakBytes(int64_t pixels) {
  // Negative pixel counts are taken as zero, leaving only the overhead. Example: 1,000,000 pixels
  // give 32,000,000 + 67,108,864 = 99,108,864 bytes.
  return static_cast<uint64_t>(std::max<int64_t>(pixels, 0)) * kBytesPerPixel + kJobOverhead;
}

uint64_t AvailableMemoryBytes() {
  // When MemAvailable is missing, the kernel figure sets no limit.
  uint64_t available = ProcKilobytes("/proc/meminfo", "MemAvailable").value_or(kUnlimited);
  rlimit as {};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const uint64_t used = ProcKilobytes("/proc/self/status", "VmSize").value_or(0);
    // The room is the limit minus the current virtual size, and zero rather than a wrapped value
    // when the process is already past it.
    available = std::min<uint64_t>(available, as.rlim_cur > used ? as.rlim_cur - used : 0);
  }
  // A memory.max of "max" does not parse, so an unlimited group imposes nothing. Example: a 2 GiB
  // limit with 512 MiB in use leaves 1.5 GiB, which wins over a larger kernel figure.
  if (auto max = NumberInFile("/sys/fs/cgroup/memory.max")) {
    const uint64_t current = NumberInFile("/sys/fs/cgroup/memory.current").value_or(0);
    available = std::min<uint64_t>(available, *max > current ? *max - current : 0);
  }
  return available;
}

std::optional<std::pair<int64_t, int64_t>> PictureSize(const std::string& path) {
  const std::vector<uint8_t> b = ReadHead(path);
  const size_t got = b.size();
  const int type = TypeOf(b);
  using TSize = std::pair<int64_t, int64_t>;
  switch (type) {
  case ioJPEG: return JpegSize(b);
  case ioPNG:
    if (got >= 24) return TSize(Be32(&b[16]), Be32(&b[20]));
    break;
  case ioGIF:
    if (got >= 10) return TSize(Le16(&b[6]), Le16(&b[8]));
    break;
  case ioBMP:
    if (got >= 26 && Le32(&b[14]) == 12) return TSize(Le16(&b[18]), Le16(&b[20]));
    // Any other value of that field reads signed 32-bit dimensions. abs keeps a negative stored
    // value from giving a negative size.
    if (got >= 26) return TSize(std::abs(static_cast<int64_t>(Le32(&b[18]))), std::abs(static_cast<int64_t>(Le32(&b[22]))));
    break;
  case ioPSD:
    if (got >= 22) return TSize(Be32(&b[18]), Be32(&b[14]));
    break;
  default:
    break;
  }
  return std::nullopt;
}

} // namespace ink::cli
