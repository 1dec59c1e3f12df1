#include "io/tiff/TiffJpeg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/jpeg/JpegHooks.h"

// After the library header it belongs to.
#include <jerror.h>

namespace ink::tiff {

namespace {

// Owns a decompressor for one block; destroying it releases the library's memory.
struct TBlockDecompressor {
  jpeg_decompress_struct cinfo{};
  jpeg::TErrorHooks err;
  bool created = false;
  ~TBlockDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The colour space the TIFF tags give the stream's components, and the one to decode into.
bool ChooseSpaces(jpeg_decompress_struct& cinfo, const TJpegBlock& block) {
  if (cinfo.num_components != static_cast<int>(block.samples) || cinfo.image_width > block.width ||
      cinfo.image_height > std::max(block.rows, block.maxRows))
    return false;
  switch (cinfo.num_components) {
  case 1:
    cinfo.jpeg_color_space = JCS_GRAYSCALE;
    break;
  case 3:
    cinfo.jpeg_color_space = block.yCbCr ? JCS_YCbCr : JCS_RGB;
    break;
  case 4:
    cinfo.jpeg_color_space = JCS_CMYK;
    break;
  default:
    cinfo.jpeg_color_space = JCS_UNKNOWN;
    break;
  }
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_YCbCr ? JCS_RGB : cinfo.jpeg_color_space;
  return true;
}

// Every 8 x 8 block of the first component costs at least one bit of a Huffman-coded scan,
// whatever the tables: a stream too short for its frame is cut, and is not decoded (its
// decoding would take time out of all proportion to the bytes).
bool TooFewBytesForFrame(const jpeg_decompress_struct& cinfo, size_t bytes) {
  if (cinfo.arith_code) return false;
  const uint64_t blocks = ((uint64_t{cinfo.image_width} + 7) / 8) * ((uint64_t{cinfo.image_height} + 7) / 8);
  return blocks > uint64_t{bytes} * 8 + 64;
}

// Header of the block's stream, after the shared tables when there are any.
bool ReadHeaders(TBlockDecompressor& d, std::span<const uint8_t> data, const TJpegBlock& block) {
  using namespace jpeg;
  d.cinfo.err = InstallErrorHooks(d.err);
  if (!SafeCreateDecompress(&d.cinfo)) return false;
  d.created = true;
  if (!block.tables.empty() &&
      (!SafeMemorySource(&d.cinfo, block.tables.data(), block.tables.size()) || !SafeReadTables(&d.cinfo)))
    return false;
  d.err.lastWarning = 0; // a tables stream without its EOI says nothing of the block's stream
  return SafeMemorySource(&d.cinfo, data.data(), data.size()) && SafeReadHeader(&d.cinfo) &&
         ChooseSpaces(d.cinfo, block) && !TooFewBytesForFrame(d.cinfo, data.size()) &&
         SafeStartDecompress(&d.cinfo);
}

} // namespace

TDecodeOutcome DecodeJpegBlock(std::span<const uint8_t> data, std::span<uint8_t> out,
                               const TJpegBlock& block) {
  if (data.empty()) return TDecodeOutcome::Short;
  TBlockDecompressor d;
  if (!ReadHeaders(d, data, block)) return TDecodeOutcome::Corrupt;
  jpeg_decompress_struct& cinfo = d.cinfo;
  const size_t outRow = static_cast<size_t>(block.width) * block.samples;
  const size_t streamRow =
      static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
  const size_t copy = std::min(outRow, streamRow);
  const uint32_t rows = std::min<uint32_t>(block.rows, cinfo.output_height);
  std::vector<uint8_t> row(streamRow);
  JSAMPROW target = row.data();
  uint32_t y = 0;
  for (; y < rows && static_cast<size_t>(y + 1) * outRow <= out.size(); ++y) {
    JDIMENSION got = 0;
    if (!jpeg::SafeReadScanlines(&cinfo, &target, 1, &got)) return TDecodeOutcome::Corrupt;
    if (got != 1) break;
    std::memcpy(out.data() + y * outRow, row.data(), copy);
  }
  // A stream cut short is padded by the library, which warns of it; other warnings (stray
  // bytes before a marker, say) leave a picture worth keeping.
  if (y < block.rows || copy < outRow || d.err.lastWarning == JWRN_JPEG_EOF) return TDecodeOutcome::Short;
  return TDecodeOutcome::Complete;
}

bool IsPrematureEndWarning(int code) { return code == JWRN_JPEG_EOF; }

} // namespace ink::tiff
