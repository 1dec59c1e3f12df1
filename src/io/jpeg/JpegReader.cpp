#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "io/ImageLimits.h"
#include "io/common/Exif.h"
#include "io/common/Iptc.h"
#include "io/common/Orientation.h"
#include "io/jpeg/Jpeg.h"
#include "io/jpeg/JpegFormat.h"
#include "io/jpeg/JpegHooks.h"

namespace ink {

using namespace jpeg;

namespace {

// Owns a decompressor for the length of a read; destroying it releases the library's memory.
struct TDecompressor {
  jpeg_decompress_struct cinfo{};
  TErrorHooks err;
  TSourceHooks src;
  bool created = false;
  ~TDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Finds "FF D8 FF" at one of the first kStartSearchOffsets offsets from the position; returns
// the offset or -1.
int FindStartOfImage(TStream& s) {
  const int64_t at = s.Position();
  uint8_t buf[kStartSearchOffsets + 2] = {};
  const size_t n = s.Read(buf, sizeof buf);
  s.Seek(at, TSeekOrigin::Begin);
  for (size_t i = 0; i + 2 < n + 0 && i < static_cast<size_t>(kStartSearchOffsets); ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return static_cast<int>(i);
  return -1;
}

bool StartsWith(const jpeg_saved_marker_ptr m, const char* sig, size_t len) {
  return m->data_length >= len && std::memcmp(m->data, sig, len) == 0;
}

// Joins the APP2 "ICC_PROFILE" pieces in their sequence order.
std::vector<uint8_t> CollectIcc(jpeg_saved_marker_ptr list) {
  std::map<int, std::pair<const JOCTET*, size_t>> pieces;
  for (auto m = list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || !StartsWith(m, kIccSignature, sizeof kIccSignature) ||
        m->data_length < kIccHeaderSize)
      continue;
    const int seq = m->data[12];
    pieces.emplace(seq, std::make_pair(m->data + kIccHeaderSize, m->data_length - kIccHeaderSize));
  }
  std::vector<uint8_t> icc;
  for (const auto& [seq, piece] : pieces) icc.insert(icc.end(), piece.first, piece.first + piece.second);
  return icc;
}

// The scale divisor for JPEG_Scale (1, 2, 4 or 8).
int ChooseScale(const TIOParams& p, unsigned w, unsigned h) {
  switch (p.JPEG_Scale) {
  case ioJPEG_HALF:
    return 2;
  case ioJPEG_QUARTER:
    return 4;
  case ioJPEG_EIGHTH:
    return 8;
  case ioJPEG_AUTOCALC:
    if (p.Width > 0 && p.Height > 0)
      for (int s : {8, 4, 2})
        if (w / static_cast<unsigned>(s) >= static_cast<unsigned>(p.Width) &&
            h / static_cast<unsigned>(s) >= static_cast<unsigned>(p.Height))
          return s;
    return 1;
  default:
    return 1;
  }
}

// ikCMYK bytes (inverted inks, as Adobe files store them) to blue, green, red.
void CmykRowToBgr(const uint8_t* cmyk, int width, bool invert, uint8_t* bgr) {
  for (int x = 0; x < width; ++x) {
    int c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
    if (invert) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    bgr[3 * x] = static_cast<uint8_t>(y * k / 255);
    bgr[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
    bgr[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
  }
}

// Least number of bytes a Huffman-coded scan needs for a picture: every 8 x 8 block of the
// first component costs at least one bit in the first scan, whatever the tables.
bool TooFewBytesForSize(const jpeg_decompress_struct& c, int64_t available) {
  if (c.arith_code) return false; // arithmetic coding has no such floor
  const uint64_t blocks = ((uint64_t{c.image_width} + 7) / 8) * ((uint64_t{c.image_height} + 7) / 8);
  return blocks > static_cast<uint64_t>(std::max<int64_t>(available, 0)) * 8 + 64;
}

void ReadMetadata(TStream& stream, jpeg_saved_marker_ptr markers, bool jfifDensityIsOne, TIOParams& p);

} // namespace

TCodecResult ReadJpeg(TStream& stream, TIKBitmap& bitmap, TIOParams& p, TProgressRec& progress,
                      const TJpegReadOptions& opt, int* rowsDecoded) {
  if (rowsDecoded) *rowsDecoded = 0;
  p.JPEG_WarningTot = 0;
  p.JPEG_WarningCode = 0;

  // 2. Start of image within the first bytes.
  const int skip = FindStartOfImage(stream);
  if (skip < 0)
    return CodecFail(progress, TCodecStatus::BadSignature, "no start-of-image marker in the first 150 bytes");
  stream.Seek(skip, TSeekOrigin::Current);
  const int64_t available = stream.Remaining();

  // 4. Decompressor and header.
  TDecompressor d;
  d.cinfo.err = InstallErrorHooks(d.err);
  if (!SafeCreateDecompress(&d.cinfo)) return CodecFail(progress, TCodecStatus::CorruptData, d.err.message);
  d.created = true;
  InstallSource(&d.cinfo, d.src, stream, progress);
  jpeg_save_markers(&d.cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&d.cinfo, JPEG_APP0 + m, 0xFFFF);
  if (!SafeReadHeader(&d.cinfo)) return CodecFail(progress, TCodecStatus::CorruptData, d.err.message);
  jpeg_decompress_struct& c = d.cinfo;

  // 5. Colour space.
  p.ImageCount = 1;
  p.BitsPerSample = 8;
  bool cmyk = false;
  switch (c.jpeg_color_space) {
  case JCS_GRAYSCALE:
    p.JPEG_ColorSpace = ioJPEG_GRAYLEV, p.SamplesPerPixel = 1;
    break;
  case JCS_RGB:
    p.JPEG_ColorSpace = ioJPEG_RGB, p.SamplesPerPixel = 3;
    break;
  case JCS_YCbCr:
    p.JPEG_ColorSpace = ioJPEG_YCbCr, p.SamplesPerPixel = 3;
    break;
  case JCS_CMYK:
    p.JPEG_ColorSpace = ioJPEG_CMYK, p.SamplesPerPixel = 4, cmyk = true;
    break;
  case JCS_YCCK:
    p.JPEG_ColorSpace = ioJPEG_YCbCrK, p.SamplesPerPixel = 4, cmyk = true;
    break;
  default:
    return CodecFail(progress, TCodecStatus::Unsupported,
                     "colour space with " + std::to_string(c.num_components) + " components");
  }
  const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
  TIKPixelFormat format = ik24RGB;
  if (opt.NativeFormat) format = grey ? ik8g : cmyk ? ikCMYK : ik24RGB;
  c.out_color_space = cmyk ? JCS_CMYK : (format == ik8g ? JCS_GRAYSCALE : JCS_EXT_BGR);

  // 6. Transform.
  c.dct_method = p.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
                 : p.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                    : JDCT_ISLOW;

  // 7. Resolution from the JFIF header (defaults 1 : 1 without one).
  if (c.density_unit == 2) {
    p.DpiX = static_cast<int>(c.X_density * 2.54);
    p.DpiY = static_cast<int>(c.Y_density * 2.54);
  } else {
    p.DpiX = c.X_density;
    p.DpiY = c.Y_density;
  }
  const bool densityIsOne = c.X_density == 1 && c.Y_density == 1;

  // 8-9. Descriptive fields and scale.
  p.FreeColorMap();
  p.JPEG_Progressive = c.progressive_mode != 0;
  p.OriginalWidth = static_cast<int>(c.image_width);
  p.OriginalHeight = static_cast<int>(c.image_height);
  const int scale = ChooseScale(p, c.image_width, c.image_height);
  c.scale_num = 1;
  c.scale_denom = static_cast<unsigned>(scale);
  p.JPEG_Scale_Used = scale;
  jpeg_calc_output_dimensions(&c);
  p.Width = static_cast<int>(c.output_width);
  p.Height = static_cast<int>(c.output_height);

  if (opt.ReadIcc) p.InputICCProfile.Raw = CollectIcc(c.marker_list);

  TCodecResult result;
  int rows = 0;
  if (!opt.ParamsOnly) {
    // Size checks before any pixel memory is taken.
    if (TCodecResult s = CheckImageSize(c.output_width, c.output_height); !s.ok())
      return CodecFail(progress, s.Status, s.Detail);
    if (TooFewBytesForSize(c, available))
      return CodecFail(progress, TCodecStatus::Truncated,
                       std::to_string(c.image_width) + " x " + std::to_string(c.image_height) +
                           " cannot be coded in " + std::to_string(available) + " bytes");
    // 10. Start and allocate.
    if (!SafeStartDecompress(&c)) return CodecFail(progress, TCodecStatus::CorruptData, d.err.message);
    const int width = static_cast<int>(c.output_width), height = static_cast<int>(c.output_height);
    p.Width = width;
    p.Height = height;
    if (!bitmap.Allocate(width, height, format))
      return CodecFail(progress, TCodecStatus::OutOfMemory,
                       std::to_string(width) + " x " + std::to_string(height));
    // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
    // every pixel is written below, so only the flag describing the old content goes.
    bitmap.SetFull(false);
    progress.per1 = 100.0 / height;
    TChangeReporter reporter(progress);

    // 11. Rows: straight into the buffer rows, several at a time when they have fixed
    // addresses; CMYK through a staging row converted per row.
    const int wanted = opt.MaxRows < 0 ? height : std::min(opt.MaxRows, height);
    const bool direct = !(cmyk && format != ikCMYK);
    const int batch = direct && bitmap.IsMemoryResident() ? std::max(1, c.rec_outbuf_height) : 1;
    std::vector<uint8_t> staging(direct ? 0 : static_cast<size_t>(width) * 4 * static_cast<size_t>(batch));
    std::vector<JSAMPROW> ptrs(static_cast<size_t>(batch));
    while (rows < wanted && !progress.Aborted()) {
      const int n = std::min(batch, wanted - rows);
      for (int i = 0; i < n; ++i)
        ptrs[static_cast<size_t>(i)] =
            direct ? bitmap.Scanline(rows + i) : staging.data() + static_cast<size_t>(i) * width * 4;
      JDIMENSION got = 0;
      if (!SafeReadScanlines(&c, ptrs.data(), static_cast<JDIMENSION>(n), &got)) {
        result = CodecFail(progress, TCodecStatus::CorruptData, d.err.message);
        break;
      }
      if (got == 0) break;
      if (!direct)
        for (JDIMENSION i = 0; i < got; ++i)
          CmykRowToBgr(staging.data() + static_cast<size_t>(i) * width * 4, width, opt.InvertCmyk,
                       bitmap.Scanline(rows + static_cast<int>(i)));
      rows += static_cast<int>(got);
      reporter.Report(static_cast<int>(rows * progress.per1));
    }
    if (result.ok() && rows < wanted)
      result = CodecFail(progress, TCodecStatus::Truncated,
                         std::to_string(rows) + " of " + std::to_string(wanted) + " rows");
    if (rowsDecoded) *rowsDecoded = rows;
  }

  // 12. Markers in file order, except the first APP0 (the JFIF header).
  p.JPEG_MarkerList.Clear();
  bool firstApp0 = true;
  for (auto m = c.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    p.JPEG_MarkerList.Add(static_cast<uint8_t>(m->marker), m->data, m->data_length);
  }

  // 14. Metadata, read before finishing: the library frees the saved markers then.
  if (opt.ReadMetadata) {
    ReadMetadata(stream, c.marker_list, densityIsOne, p);
    if (p.JPEG_EnableAdjustOrientation && !opt.ParamsOnly && p.EXIF_Orientation > 1 &&
        io::ApplyExifOrientation(bitmap, p.EXIF_Orientation)) {
      p.EXIF_Orientation = 1;
      p.Width = bitmap.Width();
      p.Height = bitmap.Height();
    }
  }
  // 13. Finish (its errors are ignored) and copy the warnings.
  if (!opt.ParamsOnly && !progress.Aborted() && rows == static_cast<int>(c.output_height))
    SafeFinishDecompress(&c);
  p.JPEG_WarningTot = d.err.warnings;
  p.JPEG_WarningCode = d.err.lastWarning;
  p.JPEG_WarningText = d.err.firstWarning;

  return result;
}

namespace {

void ReadMetadata(TStream&, jpeg_saved_marker_ptr markers, bool densityIsOne, TIOParams& p) {
  bool iptcDone = false, exifDone = false, xmpDone = false;
  for (auto m = markers; m; m = m->next) {
    const std::span<const uint8_t> data(m->data, m->data_length);
    if (m->marker == JPEG_APP0 + 13 && !iptcDone) {
      if (auto iptc = io::ReadIptcFromApp13(data)) {
        p.IPTC_Info = *iptc;
        iptcDone = true;
      }
    } else if (m->marker == JPEG_APP0 + 1 && !exifDone && io::IsExifMarker(data)) {
      exifDone = true;
      io::TExifThumbnailRef thumb;
      const auto block = data.subspan(sizeof io::kExifSignature);
      if (!io::ReadExifBlock(block, p, &thumb)) continue;
      if (densityIsOne) {
        const double factor = p.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
        p.DpiX = static_cast<int>(std::clamp(p.EXIF_XResolution * factor, 0.0, 1e6));
        p.DpiY = static_cast<int>(std::clamp(p.EXIF_YResolution * factor, 0.0, 1e6));
      }
      if (thumb.Length > 0) {
        // The thumbnail is a small JPEG of its own; decode it without metadata.
        TMemoryReadStream ts(block.subspan(thumb.Offset, thumb.Length));
        TIOParams tp;
        auto bmp = std::make_unique<TIKBitmap>();
        bool aborting = false;
        TProgressRec rec;
        rec.Aborting = &aborting;
        TJpegReadOptions o;
        o.ReadMetadata = false;
        o.ReadIcc = false;
        if (ReadJpeg(ts, *bmp, tp, rec, o).ok() && !aborting) p.EXIF_Bitmap = std::move(bmp);
      }
    } else if (m->marker == JPEG_APP0 + 1 && !xmpDone && StartsWith(m, kXmpSignature, sizeof kXmpSignature)) {
      xmpDone = true;
      p.XMP_Info.assign(reinterpret_cast<const char*>(m->data) + sizeof kXmpSignature,
                        m->data_length - sizeof kXmpSignature);
    }
  }
}

} // namespace

} // namespace ink
