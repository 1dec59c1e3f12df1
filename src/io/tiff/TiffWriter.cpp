// The TIFF writer: one little-endian page of rows in strips of about 512 KB, then the tag
// values that do not fit in their entries (each at an even offset), then the directory with
// its entries sorted by tag; the header's directory offset is patched last.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/common/ByteReader.h"
#include "io/common/Endian.h"
#include "io/common/Ifd.h"
#include "io/common/PackBits.h"
#include "io/tiff/Tiff.h"
#include "io/tiff/TiffDecompress.h"
#include "io/tiff/TiffFormat.h"

namespace ink {

using namespace tiff;

namespace {

enum class TTiffRows : uint8_t { Bilevel, Grey, Rgb, Rgba };

struct TTiffLayout {
  TTiffRows rows = TTiffRows::Rgb;
  uint32_t compression = cmpNone;
  bool predictor = false;
  uint32_t samples = 3, bits = 8, photometric = phRgb;
  uint32_t rowsPerStrip = 0, strips = 0;
  size_t rowBytes = 0; // of one prepared row
};

struct TOutEntry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> data;
};

bool FullyOpaque(const TIKBitmap& alpha) {
  for (int y = 0; y < alpha.Height(); ++y) {
    const uint8_t* a = alpha.Scanline(y);
    if (std::any_of(a, a + alpha.Width(), [](uint8_t v) { return v != 255; })) return false;
  }
  return true;
}

// The layout the parameters and the buffer allow; the parameters are brought in line with it
// (the adjustments stay in the record).
TTiffLayout ChooseLayout(const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alpha) {
  TTiffLayout l;
  switch (params.TIFF_Compression) {
  case ioTIFF_PACKBITS:
  case ioTIFF_LZW:
  case ioTIFF_ZIP:
  case ioTIFF_DEFLATE:
    l.compression = CodeOfCompression(params.TIFF_Compression);
    break;
  default:
    params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    break;
  }
  if (bitmap.PixelFormat() == ik1g) {
    l.rows = TTiffRows::Bilevel;
    l.samples = l.bits = 1;
    l.photometric = phBlackIsZero;
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  } else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 8 &&
             params.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO) {
    l.rows = TTiffRows::Grey;
    l.samples = 1;
    l.photometric = phBlackIsZero;
  } else {
    const bool keepAlpha =
        alpha && l.compression != cmpAdobeDeflate && l.compression != cmpDeflate && !FullyOpaque(*alpha);
    l.rows = keepAlpha ? TTiffRows::Rgba : TTiffRows::Rgb;
    l.samples = keepAlpha ? 4 : 3;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  }
  l.predictor = l.compression == cmpLzw && l.rows == TTiffRows::Rgb;
  l.rowBytes = (static_cast<size_t>(bitmap.Width()) * l.samples * l.bits + 7) / 8;
  const int64_t height = bitmap.Height();
  int64_t strips = 1;
  if (l.compression != cmpAdobeDeflate && l.compression != cmpDeflate)
    strips = std::max<int64_t>(1, height * bitmap.RowLen() / kStripBytes);
  l.rowsPerStrip = static_cast<uint32_t>(std::max<int64_t>(1, height / strips));
  l.strips = static_cast<uint32_t>((height + l.rowsPerStrip - 1) / l.rowsPerStrip);
  return l;
}

void PrepareRow(const TTiffLayout& l, const uint8_t* src, const uint8_t* alpha, int width, uint8_t* dst) {
  switch (l.rows) {
  case TTiffRows::Bilevel:
    std::memcpy(dst, src, l.rowBytes);
    return;
  case TTiffRows::Grey:
    for (int x = 0; x < width; ++x) dst[x] = src[3 * x + 2];
    return;
  default:
    break;
  }
  const size_t n = l.samples;
  for (int x = 0; x < width; ++x) {
    uint8_t* p = dst + n * static_cast<size_t>(x);
    p[0] = src[3 * x + 2];
    p[1] = src[3 * x + 1];
    p[2] = src[3 * x];
    if (n == 4) p[3] = alpha[x];
  }
  if (l.predictor)
    for (size_t i = l.rowBytes; i-- > n;) dst[i] = static_cast<uint8_t>(dst[i] - dst[i - n]);
}

bool Deflate(const std::vector<uint8_t>& raw, int effort, std::vector<uint8_t>& out) {
  const int level = effort <= 0 ? Z_BEST_SPEED : effort == 1 ? Z_DEFAULT_COMPRESSION : Z_BEST_COMPRESSION;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  out.resize(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) return false;
  out.resize(size);
  return true;
}

class TTiffPageWriter {
public:
  TTiffPageWriter(TStream& s, const TIKBitmap& bitmap, TIOParams& params, const TIKBitmap* alpha,
                  TProgressRec& progress)
      : m_out(s), m_bitmap(bitmap), m_params(params), m_alpha(alpha), m_progress(progress),
        m_base(s.Position()) {}

  TCodecResult Write() {
    m_layout = ChooseLayout(m_bitmap, m_params, m_alpha);
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    if (!m_out.Bytes(header, sizeof header)) return Fail("header");
    if (TCodecResult r = WriteStrips(); !r.ok() || m_progress.Aborted()) return r;
    AddTags();
    return WriteDirectory();
  }

private:
  TCodecResult Fail(const std::string& what) {
    return CodecFail(m_progress, TCodecStatus::WriteFailed, "could not write the " + what);
  }
  uint32_t Here() { return static_cast<uint32_t>(m_out.Position() - m_base); }
  bool PadEven() { return (Here() & 1) == 0 || m_out.U8(0); }

  TCodecResult WriteStrips() {
    const int height = m_bitmap.Height(), width = m_bitmap.Width();
    std::vector<uint8_t> raw, row(m_layout.rowBytes), packed;
    m_progress.per1 = 100.0 / height;
    TChangeReporter reporter(m_progress);
    for (uint32_t s = 0; s < m_layout.strips; ++s) {
      const int y0 = static_cast<int>(s * m_layout.rowsPerStrip);
      const int y1 = std::min(height, y0 + static_cast<int>(m_layout.rowsPerStrip));
      raw.clear();
      for (int y = y0; y < y1; ++y) {
        reporter.Report(static_cast<int>(y * m_progress.per1));
        if (m_progress.Aborted()) return {};
        PrepareRow(m_layout, m_bitmap.Scanline(y), m_alpha ? m_alpha->Scanline(y) : nullptr, width,
                   row.data());
        if (m_layout.compression == cmpPackBits)
          io::PackBits(row.data(), row.size(), raw);
        else
          raw.insert(raw.end(), row.begin(), row.end());
      }
      const std::vector<uint8_t>* data = &raw;
      if (m_layout.compression == cmpLzw) {
        const TTiffLzwCompFunc lzw = m_params.TIFF_LZWCompFunc ? m_params.TIFF_LZWCompFunc : TiffLzwEncode;
        if (!lzw(raw.data(), raw.size(), packed))
          return CodecFail(m_progress, TCodecStatus::WriteFailed, "LZW coder");
        data = &packed;
      } else if (m_layout.compression == cmpAdobeDeflate || m_layout.compression == cmpDeflate) {
        if (!Deflate(raw, m_params.TIFF_ZIPCompression, packed))
          return CodecFail(m_progress, TCodecStatus::WriteFailed, "deflate coder");
        data = &packed;
      }
      m_offsets.push_back(Here());
      m_counts.push_back(static_cast<uint32_t>(data->size()));
      if (!m_out.Bytes(data->data(), data->size())) return Fail("strip " + std::to_string(s));
    }
    return {};
  }

  void Add(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    TOutEntry e{tag, type, static_cast<uint32_t>(values.size()), {}};
    const int size = io::IfdTypeSize(type);
    e.data.resize(values.size() * static_cast<size_t>(size));
    for (size_t i = 0; i < values.size(); ++i) {
      if (size == 2)
        io::StoreLE16(e.data.data() + 2 * i, static_cast<uint16_t>(values[i]));
      else
        io::StoreLE32(e.data.data() + 4 * i, values[i]);
    }
    m_entries.push_back(std::move(e));
  }
  void AddText(uint16_t tag, const std::string& text) {
    if (text.empty()) return;
    TOutEntry e{tag, io::ifdASCII, static_cast<uint32_t>(text.size() + 1), {}};
    e.data.assign(text.begin(), text.end());
    e.data.push_back(0);
    m_entries.push_back(std::move(e));
  }
  void AddRational(uint16_t tag, double value) {
    uint32_t num = 0, den = 1;
    ToRational(value, num, den);
    TOutEntry e{tag, io::ifdRATIONAL, 1, std::vector<uint8_t>(8)};
    io::StoreLE32(e.data.data(), num);
    io::StoreLE32(e.data.data() + 4, den);
    m_entries.push_back(std::move(e));
  }

  void AddTags() {
    const TTiffLayout& l = m_layout;
    const TIOParams& p = m_params;
    Add(tagNewSubfileType, io::ifdLONG, {0});
    Add(tagImageWidth, io::ifdLONG, {static_cast<uint32_t>(m_bitmap.Width())});
    Add(tagImageLength, io::ifdLONG, {static_cast<uint32_t>(m_bitmap.Height())});
    Add(tagBitsPerSample, io::ifdSHORT, std::vector<uint32_t>(l.samples, l.bits));
    Add(tagCompression, io::ifdSHORT, {l.compression});
    Add(tagPhotometric, io::ifdSHORT, {l.photometric});
    AddText(tagDocumentName, p.TIFF_DocumentName);
    AddText(tagImageDescription, p.TIFF_ImageDescription);
    Add(tagStripOffsets, io::ifdLONG, m_offsets);
    Add(tagSamplesPerPixel, io::ifdSHORT, {l.samples});
    Add(tagRowsPerStrip, io::ifdLONG, {l.rowsPerStrip});
    Add(tagStripByteCounts, io::ifdLONG, m_counts);
    AddRational(tagXResolution, p.DpiX);
    AddRational(tagYResolution, p.DpiY);
    AddText(tagPageName, p.TIFF_PageName);
    if (p.TIFF_XPos != 0) AddRational(tagXPosition, p.TIFF_XPos);
    if (p.TIFF_YPos != 0) AddRational(tagYPosition, p.TIFF_YPos);
    Add(tagResolutionUnit, io::ifdSHORT, {2});
    if (p.TIFF_PageNumber >= 0 || p.TIFF_PageCount >= 0)
      Add(tagPageNumber, io::ifdSHORT,
          {static_cast<uint32_t>(std::max(p.TIFF_PageNumber, 0)),
           static_cast<uint32_t>(std::max(p.TIFF_PageCount, 0))});
    if (l.predictor) Add(tagPredictor, io::ifdSHORT, {2});
    // Unassociated alpha: the colours are stored as they are, not multiplied by the alpha.
    if (l.rows == TTiffRows::Rgba) Add(tagExtraSamples, io::ifdSHORT, {2});
    std::sort(m_entries.begin(), m_entries.end(),
              [](const TOutEntry& a, const TOutEntry& b) { return a.tag < b.tag; });
  }

  TCodecResult WriteDirectory() {
    std::vector<uint32_t> valueAt(m_entries.size(), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].data.size() <= 4) continue;
      if (!PadEven()) return Fail("tag data");
      valueAt[i] = Here();
      if (!m_out.Bytes(m_entries[i].data.data(), m_entries[i].data.size())) return Fail("tag data");
    }
    if (!PadEven()) return Fail("directory");
    const uint32_t ifdAt = Here();
    std::vector<uint8_t> ifd(2 + 12 * m_entries.size() + 4, 0);
    io::StoreLE16(ifd.data(), static_cast<uint16_t>(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
      uint8_t* e = ifd.data() + 2 + 12 * i;
      io::StoreLE16(e, m_entries[i].tag);
      io::StoreLE16(e + 2, m_entries[i].type);
      io::StoreLE32(e + 4, m_entries[i].count);
      if (m_entries[i].data.size() <= 4)
        std::memcpy(e + 8, m_entries[i].data.data(), m_entries[i].data.size());
      else
        io::StoreLE32(e + 8, valueAt[i]);
    }
    if (!m_out.Bytes(ifd.data(), ifd.size())) return Fail("directory");
    const int64_t end = m_out.Position();
    uint8_t offset[4];
    io::StoreLE32(offset, ifdAt);
    if (!m_out.SeekTo(m_base + 4) || !m_out.Bytes(offset, 4) || !m_out.SeekTo(end)) return Fail("header");
    return {};
  }

  io::TByteWriter m_out;
  const TIKBitmap& m_bitmap;
  TIOParams& m_params;
  const TIKBitmap* m_alpha;
  TProgressRec& m_progress;
  int64_t m_base;
  TTiffLayout m_layout;
  std::vector<uint32_t> m_offsets, m_counts;
  std::vector<TOutEntry> m_entries;
};

} // namespace

TCodecResult WriteTiff(TStream& stream, const TIKBitmap& bitmap, TIOParams& params,
                       const TIKBitmap* alphaMask, TProgressRec& progress) {
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  if (bitmap.PixelFormat() != ik24RGB && bitmap.PixelFormat() != ik1g)
    return CodecFail(progress, TCodecStatus::Unsupported, "pixel format");
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() * 4 > (int64_t{1} << 32) - (int64_t{1} << 24))
    return CodecFail(progress, TCodecStatus::TooLarge, "a TIFF file holds at most 4 GB");
  return TTiffPageWriter(stream, bitmap, params, alphaMask, progress).Write();
}

} // namespace ink
