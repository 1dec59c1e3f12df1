// The TIFF writer: one page of rows in strips, then the tag values that do not fit in their
// entries (each at an even offset), then the directory with its entries sorted by tag. A new
// file is little-endian and its header's directory offset is patched last; a page appended
// to an existing file is written in that file's byte order after everything it holds, and
// the last directory of its chain is linked to it.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ColorSpaces.h"
#include "io/common/ByteReader.h"
#include "io/common/Endian.h"
#include "io/common/Exif.h"
#include "io/common/Ifd.h"
#include "io/common/PackBits.h"
#include "io/jpeg/Jpeg.h"
#include "io/tiff/Tiff.h"
#include "io/tiff/TiffDecompress.h"
#include "io/tiff/TiffFaxEncode.h"
#include "io/tiff/TiffFormat.h"
#include "io/tiff/TiffWriteLayout.h"

namespace ink {

using namespace tiff;

namespace {

// Tag numbers this writer stores; tagExifIfd and tagGpsIfd also name the pointer entries that
// ExifBlockAt looks up in the EXIF block's first directory.
constexpr uint16_t tagCleanFaxData = 327;
constexpr uint16_t tagImagingAnnotations = 32932;
constexpr uint16_t tagIptc = 33723;
constexpr uint16_t tagXmp = 700;
constexpr uint16_t tagIccProfile = 34675;
constexpr uint16_t tagExifIfd = 34665;
constexpr uint16_t tagGpsIfd = 34853;

// One directory entry waiting to be written: count is in units of type, and data of up to 4 bytes
// goes into the entry itself, while longer data is written before the directory and the entry
// holds its offset.
struct TOutEntry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> data; // in the file's byte order
};

// Stores numbers in the byte order of the file being written.
struct TOrder {
  // False for a new file, which is always little-endian; FindChainEnd sets it from the header of a
  // file being appended to.
  bool big = false;
  void Store16(uint8_t* p, uint16_t v) const { big ? io::StoreBE16(p, v) : io::StoreLE16(p, v); }
  void Store32(uint8_t* p, uint32_t v) const { big ? io::StoreBE32(p, v) : io::StoreLE32(p, v); }
};

// ---- rows --------------------------------------------------------------------------------

void PackIndices(const uint8_t* idx, int width, uint32_t bits, uint8_t* dst, size_t rowBytes) {
  // At 8 bits each index is already one stored byte.
  if (bits == 8) {
    std::memcpy(dst, idx, static_cast<size_t>(width));
    return;
  }
  // Samples are ORed in below, so the row must start at zero.
  std::memset(dst, 0, rowBytes);
  // Running bit offset of sample x; samples are packed from the most significant bit of each byte
  // down.
  size_t bit = 0;
  for (int x = 0; x < width; ++x, bit += bits) {
    // Samples of up to 8 bits never straddle more than two bytes.
    const uint32_t v = static_cast<uint32_t>(idx[x]) << (16 - bits - (bit & 7));
    // For bits 4 and x 1, bit is 4: the shift is 16-4-4 = 8, so v >> 8 is the index itself and
    // lands in the low nibble of dst[0]. For bits 3 and bit 6 the shift is 7: v >> 8 puts the
    // index's top two bits in dst[0] and its low bit goes to the top of dst[1].
    dst[bit >> 3] |= static_cast<uint8_t>(v >> 8);
    // Only when the sample runs past the end of its first byte, as in the 3-bit case (6 + 3 > 8).
    if (((bit & 7) + bits) > 8) dst[(bit >> 3) + 1] |= static_cast<uint8_t>(v);
  }
}

// Turns one source row into the bytes the layout stores. It keeps references to the page writer's
// layout and source, so both must outlive it; m_scratch holds one quantizer index per pixel.
class TRowPreparer {
public:
  TRowPreparer(const TTiffWriteLayout& l, const TTiffWriteSource& s, TOrder order)
      : m_l(l), m_s(s), m_order(order), m_scratch(static_cast<size_t>(s.bitmap->Width())) {}

  // Fills dst (m_l.rowBytes) with the stored samples of row y, before compression.
  void Prepare(int y, uint8_t* dst) {
    // The source bitmap may be the caller's or the converted copy made by PlanTiffPage.
    const uint8_t* src = m_s.bitmap->Scanline(y);
    const int width = m_s.bitmap->Width();
    switch (m_l.rows) {
    // Rows are already one bit per pixel, so rowBytes bytes are copied as they are.
    case TTiffRows::Bilevel:
      std::memcpy(dst, src, m_l.rowBytes);
      // CCITT data is WhiteIsZero: the fax coder wants black as 1.
      if (m_l.photometric == phWhiteIsZero)
        for (size_t i = 0; i < m_l.rowBytes; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
      break;
    // The quantizer writes one index per pixel into m_scratch; those are then either widened to
    // 16-bit words or packed to bits.
    case TTiffRows::Quantized:
      m_s.quantizer->MapRowToIndices(src, m_scratch.data(), width);
      if (m_l.bits == 16) {
        // A grey level stored as index x 257 spans the whole 16-bit range.
        for (int x = 0; x < width; ++x)
          m_order.Store16(dst + 2 * x, static_cast<uint16_t>(m_scratch[x] * 257));
      } else {
        PackIndices(m_scratch.data(), width, m_l.bits, dst, m_l.rowBytes);
      }
      break;
    case TTiffRows::Indices:
    case TTiffRows::Grey8:
      std::memcpy(dst, src, m_l.rowBytes);
      break;
    // Each word is read from the buffer with memcpy, which needs no alignment, then stored in the
    // file's byte order. For Rgb48 at width 10, rowBytes is 60 and 30 words are moved.
    case TTiffRows::Grey16:
    case TTiffRows::Rgb48: {
      const size_t words = m_l.rowBytes / 2;
      for (size_t i = 0; i < words; ++i) {
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        m_order.Store16(dst + 2 * i, v);
      }
      break;
    }
    case TTiffRows::Cmyk:
      // The buffer holds 255 - ink; the file holds the ink.
      for (size_t i = 0; i < m_l.rowBytes; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
      break;
    // The four bytes from RGBToCMYK are inverted the same way as the Cmyk case, so both layouts
    // store ink amounts.
    case TTiffRows::CmykFromRgb:
      for (int x = 0; x < width; ++x) {
        uint8_t* p = dst + 4 * x;
        RGBToCMYK(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}, p);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
      }
      break;
    // Flipping the top bit turns a byte centred on 128 into a two's-complement byte: 128 becomes
    // 0, and 0x64 (100) becomes 0xE4 (-28).
    case TTiffRows::Lab:
      for (int x = 0; x < width; ++x) {
        uint8_t* p = dst + 3 * x;
        RGBToLab(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}, p);
        // a* and b* are stored as signed bytes.
        p[1] ^= 0x80;
        p[2] ^= 0x80;
      }
      break;
    case TTiffRows::Rgb:
    case TTiffRows::Rgba:
    case TTiffRows::Jpeg:
      PrepareRgb(src, y, width, dst);
      break;
    }
    // Horizontal differencing, run from the end of the row backward, so each byte is taken from a
    // left neighbour that is not yet differenced. The first pixel's n bytes are kept. With 3
    // samples, 10 20 30 12 25 31 becomes 10 20 30 2 5 1; results wrap modulo 256.
    if (m_l.predictor) {
      const size_t n = m_l.samples;
      for (size_t i = m_l.rowBytes; i-- > n;) dst[i] = static_cast<uint8_t>(dst[i] - dst[i - n]);
    }
  }

private:
  // The buffer's three bytes per pixel are stored in reverse order here. A fourth sample, when the
  // layout has four, is the same column of the alpha bitmap's row y.
  void PrepareRgb(const uint8_t* src, int y, int width, uint8_t* dst) {
    const size_t n = m_l.samples;
    const uint8_t* alpha = m_s.alpha ? m_s.alpha->Scanline(y) : nullptr;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = dst + n * static_cast<size_t>(x);
      p[0] = src[3 * x + 2];
      p[1] = src[3 * x + 1];
      p[2] = src[3 * x];
      if (n == 4) p[3] = alpha[x];
    }
  }

  const TTiffWriteLayout& m_l;
  const TTiffWriteSource& m_s;
  TOrder m_order;
  std::vector<uint8_t> m_scratch;
};

// Effort 0 or less picks the fastest level, 1 zlib's default and 2 or more the best. compressBound
// gives zlib's worst-case size, so a single compress2 call is enough, and out is cut to the real
// size afterwards.
bool Deflate(const std::vector<uint8_t>& raw, int effort, std::vector<uint8_t>& out) {
  const int level = effort <= 0 ? Z_BEST_SPEED : effort == 1 ? Z_DEFAULT_COMPRESSION : Z_BEST_COMPRESSION;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  out.resize(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) return false;
  out.resize(size);
  return true;
}

// IPTC data sets in their IIM form: 0x1C, record, data set, 16-bit big-endian length, data.
std::vector<uint8_t> IimBytes(const TIPTCInfo& info) {
  // Each data set's length is capped at 0x7FFF so the top bit of its two length bytes stays clear;
  // a 40000-byte item is cut to 32767 bytes with length bytes 0x7F 0xFF.
  std::vector<uint8_t> out;
  for (const TIPTCItem& item : info.Items) {
    const size_t n = std::min<size_t>(item.Data.size(), 0x7FFF);
    out.insert(out.end(),
               {0x1C, item.Record, item.DataSet, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), item.Data.begin(), item.Data.begin() + static_cast<ptrdiff_t>(n));
  }
  return out;
}

// The EXIF and GPS directories of the parameters' EXIF group, as the little-endian TIFF block
// of an EXIF marker that will lie at offset `at` of the file: the out-of-line values of both
// directories are moved by `at`. exifAt and gpsAt receive the directories' file offsets
// (gpsAt 0 when there is none). Empty when the block cannot be read back.
std::vector<uint8_t> ExifBlockAt(const TIOParams& params, uint32_t at, uint32_t& exifAt, uint32_t& gpsAt) {
  // Stripping the signature leaves a TIFF block whose offsets count from the block's first byte,
  // which is also the offset the block will take from `at` once it is written.
  const std::vector<uint8_t> marker = io::BuildExifMarker(params, {});
  std::vector<uint8_t> block(marker.begin() + sizeof io::kExifSignature, marker.end());
  // The block is read back only to find where the EXIF and GPS directories lie in it.
  TMemoryStream s(block);
  uint32_t first = 0, next = 0;
  std::optional<io::TIfdReader> reader =
      io::TIfdReader::FromHeader(s, 0, static_cast<int64_t>(block.size()), first);
  std::vector<io::TIfdEntry> ifd0, sub;
  if (!reader || !reader->ReadIfd(first, ifd0, next)) return {};
  exifAt = gpsAt = 0;
  for (const uint16_t tag : {tagExifIfd, tagGpsIfd}) {
    const io::TIfdEntry* e = io::FindIfdEntry(ifd0, tag);
    // A directory's offset within the block, or 0 when the first directory has no such pointer.
    const uint32_t dir = e ? reader->GetUInt(*e).value_or(0) : 0;
    // A missing or unreadable directory is skipped, and the other tag is still tried.
    if (dir == 0 || !reader->ReadIfd(dir, sub, next)) continue;
    for (size_t i = 0; i < sub.size(); ++i) {
      // A value of 4 bytes or fewer sits in the entry and has no offset to move; entries whose
      // size cannot be found are left alone too.
      if (io::TIfdReader::ValueSize(sub[i]).value_or(0) <= 4) continue;
      // The offset field of entry i: past the 2-byte count, 12 bytes per entry and 8 bytes of tag,
      // type and count. Entry 3 of a directory at 8 has it at 8 + 2 + 36 + 8 = 54.
      uint8_t* value = block.data() + dir + 2 + 12 * i + 8;
      // The offset counted from the block's start becomes a file offset once the block's own
      // position is added.
      io::StoreLE32(value, io::LoadLE32(value) + at);
    }
    (tag == tagExifIfd ? exifAt : gpsAt) = dir + at;
  }
  // The block is returned only when an EXIF directory was found; a GPS directory alone does not
  // make it.
  return exifAt ? block : std::vector<uint8_t>{};
}

// ---- the page ----------------------------------------------------------------------------

class TTiffPageWriter {
public:
  // m_base is where the stream stands now. Every offset written into the file counts from it, so a
  // TIFF can begin part way into a stream.
  TTiffPageWriter(TStream& s, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alpha,
                  TProgressRec& progress)
      : m_out(s), m_bitmap(bitmap), m_params(params), m_alpha(alpha), m_progress(progress),
        m_base(s.Position()) {}

  // The steps run in order: strip offsets and the EXIF directories' offsets must be known before
  // the tags are built, and the directory that holds them is written last.
  TCodecResult Write(bool append, int& pages) {
    if (!PlanTiffPage(m_bitmap, m_alpha, m_params, m_source, m_layout))
      return CodecFail(m_progress, TCodecStatus::OutOfMemory, "conversion copy");
    if (TCodecResult r = append ? FindChainEnd() : WriteHeader(); !r.ok()) return r;
    // An abort stops before any directory is written, and pages is left as the caller passed it.
    if (TCodecResult r = WriteStrips(); !r.ok() || m_progress.Aborted()) return r;
    if (TCodecResult r = WriteExif(); !r.ok()) return r;
    AddTags();
    if (TCodecResult r = WriteDirectory(); !r.ok()) return r;
    // The pages that were already in the chain, plus this one.
    pages = m_pagesBefore + 1;
    return {};
  }

private:
  TCodecResult Fail(const std::string& what) {
    return CodecFail(m_progress, TCodecStatus::WriteFailed, "could not write the " + what);
  }
  // Offsets in the file are relative to m_base and stored as 32-bit values.
  uint32_t Here() { return static_cast<uint32_t>(m_out.Position() - m_base); }
  // Writes one zero byte only when the position is odd; it fails only when that write fails.
  bool PadEven() { return (Here() & 1) == 0 || m_out.U8(0); }

  TCodecResult WriteHeader() {
    // "II" marks little-endian, 42 is the TIFF signature, and the first directory's offset at byte
    // 4 stays 0 until WriteDirectory patches it through m_linkAt.
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    m_linkAt = 4;
    if (!m_out.Bytes(header, sizeof header)) return Fail("header");
    return {};
  }

  // An existing file: its byte order, and the place of the last directory's next offset.
  TCodecResult FindChainEnd() {
    TStream& s = m_out.Stream();
    // Everything the stream holds from m_base to its end is the existing file.
    const int64_t size = s.Size() - m_base;
    uint32_t ifd = 0;
    std::optional<io::TIfdReader> reader = io::TIfdReader::FromHeader(s, m_base, size, ifd);
    // An offset of 0 means the file holds no page to chain after.
    if (!reader || ifd == 0)
      return CodecFail(m_progress, TCodecStatus::BadSignature,
                       "the file to add a page to is not a TIFF file");
    m_order.big = reader->Order() == io::TByteOrder::Big;
    m_linkAt = 4;
    // seen stops a chain that points back to itself, and kMaxIfdChain caps the number of
    // directories walked.
    std::set<uint32_t> seen;
    std::vector<io::TIfdEntry> entries;
    while (ifd != 0 && seen.insert(ifd).second && m_pagesBefore < io::kMaxIfdChain) {
      uint32_t next = 0;
      if (!reader->ReadIfd(ifd, entries, next))
        return CodecFail(m_progress, TCodecStatus::BadHeader, "a directory of the file lies outside it");
      ++m_pagesBefore;
      // The next-directory field follows the count and the entries: a directory at 100 with 10
      // entries has it at 100 + 2 + 120 = 222.
      m_linkAt = ifd + 2 + 12 * static_cast<uint32_t>(entries.size());
      ifd = next;
    }
    // The new page goes after all the existing bytes; the only existing bytes rewritten are the
    // four of the link.
    if (!m_out.SeekTo(m_base + size)) return Fail("page");
    return {};
  }

  TCodecResult WriteStrips() {
    if (m_layout.rows == TTiffRows::Jpeg) return WriteJpegStrip();
    const TIKBitmap& b = *m_source.bitmap;
    const int height = b.Height();
    std::vector<uint8_t> raw, row(m_layout.rowBytes), packed;
    TRowPreparer rows(m_layout, m_source, m_order);
    // Percent per row; with 200 rows each row adds 0.5.
    m_progress.per1 = 100.0 / height;
    TChangeReporter reporter(m_progress);
    // Rows y0 to y1 form strip s. y1 is clamped to the height, so with 100 rows and 32 per strip
    // the fourth strip holds rows 96 to 99.
    for (uint32_t s = 0; s < m_layout.strips; ++s) {
      const int y0 = static_cast<int>(s * m_layout.rowsPerStrip);
      const int y1 = std::min(height, y0 + static_cast<int>(m_layout.rowsPerStrip));
      raw.clear();
      for (int y = y0; y < y1; ++y) {
        reporter.Report(static_cast<int>(y * m_progress.per1));
        if (m_progress.Aborted()) return {};
        rows.Prepare(y, row.data());
        // PackBits codes each row by itself and appends it to the strip; every other scheme gets
        // the whole strip in Compress.
        if (m_layout.compression == cmpPackBits)
          io::PackBits(row.data(), row.size(), raw);
        else
          raw.insert(raw.end(), row.begin(), row.end());
      }
      // Stays pointing at raw for uncompressed and PackBits strips, which Compress leaves alone.
      const std::vector<uint8_t>* data = &raw;
      if (TCodecResult r = Compress(raw, packed, data); !r.ok()) return r;
      // Each strip begins at an even offset, and the offset is taken after the padding.
      if (!PadEven()) return Fail("strip " + std::to_string(s));
      m_offsets.push_back(Here());
      m_counts.push_back(static_cast<uint32_t>(data->size()));
      if (!m_out.Bytes(data->data(), data->size())) return Fail("strip " + std::to_string(s));
    }
    return {};
  }

  // Codes one strip of prepared rows; data points at the bytes to store.
  TCodecResult Compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& packed,
                        const std::vector<uint8_t>*& data) {
    switch (m_layout.compression) {
    case cmpLzw: {
      // A coder set in the parameters takes the place of the built-in TiffLzwEncode.
      const TTiffLzwCompFunc lzw = m_params.TIFF_LZWCompFunc ? m_params.TIFF_LZWCompFunc : TiffLzwEncode;
      if (!lzw(raw.data(), raw.size(), packed))
        return CodecFail(m_progress, TCodecStatus::WriteFailed, "LZW coder");
      data = &packed;
      break;
    }
    // Both compression values get the same zlib stream.
    case cmpAdobeDeflate:
    case cmpDeflate:
      if (!Deflate(raw, m_params.TIFF_ZIPCompression, packed))
        return CodecFail(m_progress, TCodecStatus::WriteFailed, "deflate coder");
      data = &packed;
      break;
    case cmpCcittRle:
    case cmpCcittT4:
    // raw holds whole rows of bits, so the coder is told the width in pixels; fillOrder2 reverses
    // the bits of each coded byte after coding.
    case cmpCcittT6: {
      TFaxOptions fax;
      fax.compression = m_layout.compression;
      fax.width = static_cast<uint32_t>(m_source.bitmap->Width());
      fax.twoDimensional = (m_layout.t4Options & 1) != 0;
      packed = EncodeFax(raw, fax);
      if (m_layout.fillOrder2) ReverseBits(packed);
      data = &packed;
      break;
    }
    default:
      break;
    }
    return {};
  }

  // The whole picture as one JPEG stream (tables included) through the JPEG adapter.
  TCodecResult WriteJpegStrip() {
    // A fresh parameter record, so only quality, colour space and resolution reach the JPEG
    // writer. The quality is clamped: 0 becomes 1 and 150 becomes 100.
    TIOParams jp;
    jp.JPEG_Quality = std::clamp(m_params.TIFF_JPEGQuality, 1, 100);
    jp.JPEG_ColorSpace = m_layout.jpegSpace;
    jp.DpiX = m_params.DpiX;
    jp.DpiY = m_params.DpiY;
    TMemoryStream jpeg;
    TJpegWriteOptions options;
    options.InkCmyk = true;
    // The stream is built in memory first, since its size is the strip's byte count.
    if (TCodecResult r = WriteJpeg(jpeg, *m_source.bitmap, jp, m_progress, options);
        !r.ok() || m_progress.Aborted())
      return r;
    m_offsets.push_back(Here());
    m_counts.push_back(static_cast<uint32_t>(jpeg.Bytes().size()));
    if (!m_out.Bytes(jpeg.Bytes().data(), jpeg.Bytes().size())) return Fail("JPEG strip");
    return {};
  }

  // The EXIF group's directories (little-endian files only: the block is little-endian).
  TCodecResult WriteExif() {
    // Only little-endian files get it, and only when the parameters hold EXIF data.
    if (!m_params.EXIF_HasEXIFData || m_order.big) return {};
    if (!PadEven()) return Fail("EXIF directory");
    // The padded position is where the block lands, so ExifBlockAt moves its offsets by exactly
    // that; an empty block writes nothing.
    const std::vector<uint8_t> block = ExifBlockAt(m_params, Here(), m_exifAt, m_gpsAt);
    if (!block.empty() && !m_out.Bytes(block.data(), block.size())) return Fail("EXIF directory");
    return {};
  }

  // ---- tags

  void Add(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    // Values take 2 bytes each when the type's size is 2, else 4; every call here passes SHORT or
    // LONG. {2, 2} as SHORT gives 4 bytes, which fit in the entry.
    TOutEntry e{tag, type, static_cast<uint32_t>(values.size()), {}};
    const int size = io::IfdTypeSize(type);
    e.data.resize(values.size() * static_cast<size_t>(size));
    for (size_t i = 0; i < values.size(); ++i) {
      if (size == 2)
        m_order.Store16(e.data.data() + 2 * i, static_cast<uint16_t>(values[i]));
      else
        m_order.Store32(e.data.data() + 4 * i, values[i]);
    }
    m_entries.push_back(std::move(e));
  }
  void AddBytes(uint16_t tag, uint16_t type, const uint8_t* p, size_t n) {
    // An empty payload adds no entry.
    if (n == 0) return;
    TOutEntry e{tag, type, static_cast<uint32_t>(n), std::vector<uint8_t>(p, p + n)};
    m_entries.push_back(std::move(e));
  }
  void AddText(uint16_t tag, const std::string& text) {
    if (text.empty()) return;
    // The count includes the terminating zero: "abc" gives count 4, which still fits in the entry.
    TOutEntry e{tag, io::ifdASCII, static_cast<uint32_t>(text.size() + 1), {}};
    e.data.assign(text.begin(), text.end());
    e.data.push_back(0);
    m_entries.push_back(std::move(e));
  }
  // ToRational splits the value into a numerator and a denominator; the 8 bytes always go out of
  // line.
  void AddRational(uint16_t tag, double value) {
    uint32_t num = 0, den = 1;
    ToRational(value, num, den);
    TOutEntry e{tag, io::ifdRATIONAL, 1, std::vector<uint8_t>(8)};
    m_order.Store32(e.data.data(), num);
    m_order.Store32(e.data.data() + 4, den);
    m_entries.push_back(std::move(e));
  }

  void AddLayoutTags() {
    const TTiffWriteLayout& l = m_layout;
    const TIKBitmap& b = *m_source.bitmap;
    Add(tagNewSubfileType, io::ifdLONG, {0});
    Add(tagImageWidth, io::ifdLONG, {static_cast<uint32_t>(b.Width())});
    Add(tagImageLength, io::ifdLONG, {static_cast<uint32_t>(b.Height())});
    // One value per sample: 8-bit RGB gives {8, 8, 8}, 6 bytes stored out of line, while a single
    // grey sample fits in the entry.
    Add(tagBitsPerSample, io::ifdSHORT, std::vector<uint32_t>(l.samples, l.bits));
    Add(tagCompression, io::ifdSHORT, {l.compression});
    Add(tagPhotometric, io::ifdSHORT, {l.photometric});
    // One offset per strip from WriteStrips; the JPEG layout has a single one.
    Add(tagStripOffsets, io::ifdLONG, m_offsets);
    Add(tagSamplesPerPixel, io::ifdSHORT, {l.samples});
    Add(tagRowsPerStrip, io::ifdLONG, {l.rowsPerStrip});
    Add(tagStripByteCounts, io::ifdLONG, m_counts);
    if (l.predictor) Add(tagPredictor, io::ifdSHORT, {2});
    // Unassociated alpha: the colours are stored as they are, not multiplied by the alpha.
    if (l.rows == TTiffRows::Rgba) Add(tagExtraSamples, io::ifdSHORT, {2});
    if (l.photometric == phSeparated) Add(tagInkSet, io::ifdSHORT, {1});
    if (l.photometric == phYCbCr) Add(tagYCbCrSubSampling, io::ifdSHORT, {2, 2});
    if (l.compression == cmpCcittRle || l.compression == cmpCcittT4 || l.compression == cmpCcittT6) {
      // Matches the bit reversal Compress applies to CCITT strips.
      Add(tagFillOrder, io::ifdSHORT, {l.fillOrder2 ? 2u : 1u});
      Add(tagPlanarConfig, io::ifdSHORT, {1});
      Add(tagCleanFaxData, io::ifdSHORT, {0});
      // Each group's options tag only: readers take the other group's tag for an unknown one.
      if (l.compression == cmpCcittT4) Add(tagT4Options, io::ifdLONG, {l.t4Options});
      if (l.compression == cmpCcittT6) Add(tagT6Options, io::ifdLONG, {0});
    }
    // Every red, then every green, then every blue, each 8-bit value × 257: 255 becomes 65535 and
    // 128 becomes 32896. A 4-bit palette gives 48 SHORTs.
    if (!l.colorMap.empty()) {
      std::vector<uint32_t> map(3 * l.colorMap.size());
      const size_t n = l.colorMap.size();
      for (size_t i = 0; i < n; ++i) {
        map[i] = l.colorMap[i].r * 257u;
        map[n + i] = l.colorMap[i].g * 257u;
        map[2 * n + i] = l.colorMap[i].b * 257u;
      }
      Add(tagColorMap, io::ifdSHORT, map);
    }
  }

  void AddDescriptionTags() {
    const TIOParams& p = m_params;
    AddText(tagDocumentName, p.TIFF_DocumentName);
    // The EXIF description is used only when the TIFF description is empty and the parameters hold
    // EXIF data.
    AddText(tagImageDescription, p.TIFF_ImageDescription.empty() && p.EXIF_HasEXIFData
                                     ? p.EXIF_ImageDescription
                                     : p.TIFF_ImageDescription);
    if (p.EXIF_HasEXIFData) {
      AddText(tagMake, p.EXIF_Make);
      AddText(tagModel, p.EXIF_Model);
      AddText(tagSoftware, p.EXIF_Software);
      AddText(tagDateTime, p.EXIF_DateTime);
      AddText(tagArtist, p.EXIF_Artist);
      AddText(tagCopyright, p.EXIF_Copyright);
    }
    // Written only when ExifBlockAt found the directory in the block written before.
    if (m_exifAt) Add(tagExifIfd, io::ifdLONG, {m_exifAt});
    if (m_gpsAt) Add(tagGpsIfd, io::ifdLONG, {m_gpsAt});
    AddText(tagPageName, p.TIFF_PageName);
    AddRational(tagXResolution, p.DpiX);
    AddRational(tagYResolution, p.DpiY);
    Add(tagResolutionUnit, io::ifdSHORT, {2});
    if (p.TIFF_XPos != 0) AddRational(tagXPosition, p.TIFF_XPos);
    if (p.TIFF_YPos != 0) AddRational(tagYPosition, p.TIFF_YPos);
    // Written when either number is set; a negative one is clamped to 0, so page 2 with count -1
    // is stored as {2, 0}.
    if (p.TIFF_PageNumber >= 0 || p.TIFF_PageCount >= 0)
      Add(tagPageNumber, io::ifdSHORT,
          {static_cast<uint32_t>(std::clamp(p.TIFF_PageNumber, 0, 65535)),
           static_cast<uint32_t>(std::clamp(p.TIFF_PageCount, 0, 65535))});
    if (!p.IPTC_Info.Empty()) {
      std::vector<uint8_t> iim = IimBytes(p.IPTC_Info);
      // Padded with zeros to whole LONGs: 10 bytes become 12 with count 3.
      iim.resize((iim.size() + 3) / 4 * 4, 0);
      TOutEntry e{tagIptc, io::ifdLONG, static_cast<uint32_t>(iim.size() / 4), std::move(iim)};
      // LONG units hold bytes here: keep them in file order as they are.
      m_entries.push_back(std::move(e));
    }
    AddBytes(tagXmp, io::ifdBYTE, reinterpret_cast<const uint8_t*>(p.XMP_Info.data()), p.XMP_Info.size());
    AddBytes(tagImagingAnnotations, io::ifdBYTE, p.ImagingAnnot.data(), p.ImagingAnnot.size());
    // The profile is stored only when it is valid and was not already applied to the pixels.
    if (p.InputICCProfile.IsValid() && !p.InputICCProfile.Applied)
      AddBytes(tagIccProfile, io::ifdUNDEFINED, p.InputICCProfile.Raw.data(), p.InputICCProfile.Raw.size());
  }

  void AddTags() {
    AddLayoutTags();
    AddDescriptionTags();
    // The directory needs its entries in ascending tag order; tags are added in whatever order
    // reads best above.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TOutEntry& a, const TOutEntry& b) { return a.tag < b.tag; });
  }

  TCodecResult WriteDirectory() {
    // File offset of each entry's out-of-line value; 0 for values that fit in the entry.
    std::vector<uint32_t> valueAt(m_entries.size(), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      // Values of up to 4 bytes go into the entry's value field, left-justified over the zeroed
      // field.
      if (m_entries[i].data.size() <= 4) continue;
      if (!PadEven()) return Fail("tag data");
      valueAt[i] = Here();
      if (!m_out.Bytes(m_entries[i].data.data(), m_entries[i].data.size())) return Fail("tag data");
    }
    if (!PadEven()) return Fail("directory");
    const uint32_t ifdAt = Here();
    // The count, 12 bytes per entry, and a next offset left at 0 so the new page ends the chain:
    // 15 entries give 186 bytes.
    std::vector<uint8_t> ifd(2 + 12 * m_entries.size() + 4, 0);
    m_order.Store16(ifd.data(), static_cast<uint16_t>(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
      uint8_t* e = ifd.data() + 2 + 12 * i;
      m_order.Store16(e, m_entries[i].tag);
      m_order.Store16(e + 2, m_entries[i].type);
      m_order.Store32(e + 4, m_entries[i].count);
      if (m_entries[i].data.size() <= 4)
        std::memcpy(e + 8, m_entries[i].data.data(), m_entries[i].data.size());
      else
        m_order.Store32(e + 8, valueAt[i]);
    }
    if (!m_out.Bytes(ifd.data(), ifd.size())) return Fail("directory");
    // Linking the page in comes last, so a failure before leaves the chain as it was.
    const int64_t end = m_out.Position();
    uint8_t offset[4];
    m_order.Store32(offset, ifdAt);
    // The link is byte 4 of the header for a new file, or the last existing directory's next field
    // when appending.
    if (!m_out.SeekTo(m_base + m_linkAt) || !m_out.Bytes(offset, 4) || !m_out.SeekTo(end))
      return Fail("header");
    return {};
  }

  io::TByteWriter m_out;
  const TIKBitmap& m_bitmap;
  TIOParams& m_params;
  const TIKBitmap* m_alpha;
  TProgressRec& m_progress;
  int64_t m_base;
  TOrder m_order;
  uint32_t m_linkAt = 4; // where the new directory's offset goes
  // Directories found in the existing file; 0 for a new one.
  int m_pagesBefore = 0;
  uint32_t m_exifAt = 0, m_gpsAt = 0; // offsets of the EXIF and GPS directories, 0: none
  TTiffWriteSource m_source;
  TTiffWriteLayout m_layout;
  // One strip offset and one byte count per strip, both counted from m_base.
  std::vector<uint32_t> m_offsets, m_counts;
  std::vector<TOutEntry> m_entries;
};

} // namespace

TCodecResult WriteTiff(TStream& stream, const TIKBitmap& bitmap, TIOParams& params,
                       const TIKBitmap* alphaMask, TProgressRec& progress, const TTiffWriteOptions& options,
                       int* pageCount) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  // The bound counts 8 bytes per pixel and keeps 2^24 bytes below the 32-bit offset limit: 20000 ×
  // 20000 × 8 = 3.2e9 passes, 30000 × 20000 × 8 = 4.8e9 does not.
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() * 8 > (int64_t{1} << 32) - (int64_t{1} << 24))
    return CodecFail(progress, TCodecStatus::TooLarge, "a TIFF file holds at most 4 GB");
  int pages = 0;
  TCodecResult r = TTiffPageWriter(stream, bitmap, params, alphaMask, progress).Write(options.Append, pages);
  // pageCount is optional; it is set even on failure, and pages stays 0 unless Write reaches its
  // end.
  if (pageCount) *pageCount = pages;
  return r;
}

} // namespace ink
