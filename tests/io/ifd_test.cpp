// The bounds-checked IFD reader shared by EXIF and TIFF, over hand-made TIFF blocks.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "io/common/Endian.h"
#include "io/common/Exif.h"
#include "io/common/Ifd.h"

namespace ink {
namespace {

using io::TByteOrder;
using io::TIfdEntry;
using io::TIfdReader;

// A TIFF block in either byte order, built field by field.
struct TBlock {
  // Chooses the byte order of every value that U16, U32 and Entry append: true writes big-endian
  // ("MM" blocks), false little-endian ("II" blocks).
  bool big;
  std::vector<uint8_t> bytes;
  void U16(uint16_t v) {
    uint8_t b[2];
    big ? io::StoreBE16(b, v) : io::StoreLE16(b, v);
    bytes.insert(bytes.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    big ? io::StoreBE32(b, v) : io::StoreLE32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
  }
  // Appends one 12-byte directory entry. A single SHORT goes in the first two bytes of the
  // four-byte value field, followed by two zero bytes, so it is read from the same position in
  // both byte orders. Any other entry writes `value` as a full 32-bit word, either the value
  // itself or an offset into the block.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    if (type == io::ifdSHORT && count == 1) {
      U16(static_cast<uint16_t>(value));
      U16(0);
    } else {
      U32(value);
    }
  }
};

// Header, one IFD at 8 with the given entries and next offset, then extra data.
TBlock Tiff(bool big, const std::function<void(TBlock&)>& entries, int count, uint32_t next,
            const std::vector<uint8_t>& tail = {}) {
  // Each entry takes 12 bytes, so the tail begins at 8 + 2 + 12 * count + 4. Example: 4 entries
  // put the end of the block at 62 when there is no tail.
  TBlock b{big, {}};
  b.bytes = big ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  b.U16(42);
  b.U32(8);
  b.U16(static_cast<uint16_t>(count));
  entries(b);
  b.U32(next);
  b.bytes.insert(b.bytes.end(), tail.begin(), tail.end());
  return b;
}

TEST(IfdReader, ValuesInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // 2 entries: 8 + 2 + 24 + 4 = 38 is where the tail starts.
    TBlock tail{big, {}};
    tail.U32(300);
    tail.U32(2); // 300/2 = 150
    tail.bytes.insert(tail.bytes.end(), {'C', 'a', 'm', 0});
    const TBlock b = Tiff(
        big,
        [](TBlock& t) {
          t.Entry(274, io::ifdSHORT, 1, 6);
          t.Entry(282, io::ifdRATIONAL, 1, 38);
        },
        2, 0, tail.bytes);
    TMemoryReadStream s(b.bytes);
    uint32_t first = 0;
    auto r = TIfdReader::FromHeader(s, 0, static_cast<int64_t>(b.bytes.size()), first);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Order(), big ? TByteOrder::Big : TByteOrder::Little);
    std::vector<TIfdEntry> e;
    // Starts at 1 so the check below proves that ReadIfd overwrote it with the zero next offset.
    uint32_t next = 1;
    ASSERT_TRUE(r->ReadIfd(first, e, next));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(r->GetUInt(e[0]), 6u);
    // The RATIONAL at offset 38 holds 300 and 2, and GetNumber divides them to give 150. The "Cam"
    // bytes after them are never read.
    EXPECT_EQ(r->GetNumber(e[1]), 150.0);
    // Index 1 asks for the second value of a one-value entry, so GetUInt must report no value.
    EXPECT_FALSE(r->GetUInt(e[0], 1)); // only one value
  }
}

TEST(IfdReader, OutOfBoundsIsRefused) {
  // The block is 62 bytes: an 8-byte header, a 2-byte count, four 12-byte entries and a 4-byte
  // next offset. Every offset below is judged against that size.
  const TBlock b = Tiff(
      false,
      [](TBlock& t) {
        t.Entry(270, io::ifdASCII, 100, 30);           // 100 bytes at 30: past the end
        t.Entry(282, io::ifdRATIONAL, 1, 0xFFFFFFF0u); // offset near 4 GiB
        // 0x40000000 LONGs of 4 bytes each make 2^32 bytes, which wraps to 0 in 32-bit arithmetic.
        // A reader that multiplied unchecked would see a small size here.
        t.Entry(273, io::ifdLONG, 0x40000000u, 8);     // count times size overflows the block
        t.Entry(999, 77, 1, 0);                        // unknown type
      },
      4, 0);
  TMemoryReadStream s(b.bytes);
  uint32_t first = 0;
  auto r = TIfdReader::FromHeader(s, 0, static_cast<int64_t>(b.bytes.size()), first);
  ASSERT_TRUE(r);
  std::vector<TIfdEntry> e;
  uint32_t next = 0;
  ASSERT_TRUE(r->ReadIfd(first, e, next));
  // An out-of-range ASCII value gives an empty string rather than a failure.
  EXPECT_EQ(r->GetAscii(e[0]), "");
  EXPECT_FALSE(r->GetNumber(e[1]));
  EXPECT_FALSE(r->ValueBytes(e[2]));
  EXPECT_FALSE(r->GetUInt(e[3]));
  // Directories that do not fit, and headers that are not TIFF.
  EXPECT_FALSE(r->ReadIfd(static_cast<uint32_t>(b.bytes.size()) - 1, e, next));
  EXPECT_FALSE(r->ReadIfd(0xFFFFFFFFu, e, next));
  // The byte order is valid, but the magic number is 43 rather than the 42 that Tiff writes.
  const std::vector<uint8_t> notTiff = {'I', 'I', 43, 0, 8, 0, 0, 0};
  TMemoryReadStream n(notTiff);
  EXPECT_FALSE(TIfdReader::FromHeader(n, 0, 8, first));
}

TEST(Exif, SelfReferencingDirectoriesDoNotLoop) {
  // IFD0 points to itself as its EXIF directory and as the next directory.
  const TBlock b = Tiff(
      false, [](TBlock& t) { t.Entry(34665, io::ifdLONG, 1, 8); }, 1, 8);
  TIOParams p;
  io::TExifThumbnailRef thumb;
  EXPECT_TRUE(io::ReadExifBlock(b.bytes, p, &thumb));
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  // The block has no thumbnail entries, so the reference stays empty.
  EXPECT_EQ(thumb.Length, 0u);
}

TEST(Exif, BuiltBlockReadsBack) {
  TIOParams p;
  p.EXIF_Make = "Maker";
  p.EXIF_Model = "Model";
  p.EXIF_Orientation = 8;
  p.EXIF_XResolution = 72;
  p.EXIF_YResolution = 72;
  p.EXIF_ResolutionUnit = 2;
  p.EXIF_ExposureTime = 0.01;
  p.EXIF_FNumber = 2.8;
  p.EXIF_ISOSpeedRatings = 200;
  p.EXIF_DateTimeOriginal = "2024:01:02 03:04:05";
  p.EXIF_UserComment = "hello";
  p.EXIF_HasGPSData = true;
  p.EXIF_GPSLatitudeRef = "N";
  p.EXIF_GPSLatitude = 48.5;
  p.EXIF_GPSLongitudeRef = "E";
  p.EXIF_GPSLongitude = 2.25;
  const std::vector<uint8_t> thumb = {0xFF, 0xD8, 0xFF, 0xD9};
  const auto marker = io::BuildExifMarker(p, thumb);
  ASSERT_TRUE(io::IsExifMarker(marker));
  TIOParams q;
  io::TExifThumbnailRef ref;
  // Drops the first six bytes of the marker payload, so ReadExifBlock receives a block that starts
  // at the TIFF header, as the hand-built blocks above do.
  const std::span<const uint8_t> block(marker.data() + 6, marker.size() - 6);
  ASSERT_TRUE(io::ReadExifBlock(block, q, &ref));
  EXPECT_EQ(q.EXIF_Make, "Maker");
  EXPECT_EQ(q.EXIF_Model, "Model");
  EXPECT_EQ(q.EXIF_Orientation, 8);
  EXPECT_DOUBLE_EQ(q.EXIF_XResolution, 72);
  EXPECT_DOUBLE_EQ(q.EXIF_ExposureTime, 0.01);
  EXPECT_DOUBLE_EQ(q.EXIF_FNumber, 2.8);
  EXPECT_EQ(q.EXIF_ISOSpeedRatings, 200);
  EXPECT_EQ(q.EXIF_DateTimeOriginal, "2024:01:02 03:04:05");
  EXPECT_EQ(q.EXIF_UserComment, "hello");
  EXPECT_TRUE(q.EXIF_HasGPSData);
  // Latitude and longitude are checked within 1e-6, whereas the other numbers must match within a
  // few units in the last place.
  EXPECT_NEAR(q.EXIF_GPSLatitude, 48.5, 1e-6);
  EXPECT_NEAR(q.EXIF_GPSLongitude, 2.25, 1e-6);
  ASSERT_EQ(ref.Length, 4u);
  // The thumbnail offset is relative to the start of the block passed to ReadExifBlock, not to the
  // start of the marker.
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + ref.Offset, block.begin() + ref.Offset + 4), thumb);
}

} // namespace
} // namespace ink
