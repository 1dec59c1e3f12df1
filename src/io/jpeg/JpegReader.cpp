// The JPEG reader, over libjpeg. Handles baseline, progressive and arithmetic-coded files in
// grey, RGB, YCbCr, CMYK and YCCK, up to 149 bytes of junk before the start of the image,
// reading at a scale of 1/2, 1/4 or 1/8, the JFIF and EXIF resolution, EXIF (with its
// thumbnail), IPTC, XMP, ICC profiles and every APPn and COM marker. Loads ik24RGB (with the
// native format: ik8g for grey, ikCMYK for four components). Refuses other colour spaces,
// images beyond the pixel cap and sizes the remaining bytes cannot code, before it allocates;
// a cut file keeps the rows decoded and reports the rest missing.
//
// The stages, each returning the codec status:
//   start of image -> header and markers -> colour space -> image fields -> validate before
//   allocating -> start and allocate -> rows -> markers and metadata -> finish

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
int ChooseScale(const TIOParams& params, unsigned w, unsigned h) {
  switch (params.JPEG_Scale) {
  case ioJPEG_HALF:
    return 2;
  case ioJPEG_QUARTER:
    return 4;
  case ioJPEG_EIGHTH:
    return 8;
  case ioJPEG_AUTOCALC:
    if (params.Width > 0 && params.Height > 0)
      for (int s : {8, 4, 2})
        if (w / static_cast<unsigned>(s) >= static_cast<unsigned>(params.Width) &&
            h / static_cast<unsigned>(s) >= static_cast<unsigned>(params.Height))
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
bool TooFewBytesForSize(const jpeg_decompress_struct& cinfo, int64_t available) {
  if (cinfo.arith_code) return false; // arithmetic coding has no such floor
  const uint64_t blocks = ((uint64_t{cinfo.image_width} + 7) / 8) * ((uint64_t{cinfo.image_height} + 7) / 8);
  return blocks > static_cast<uint64_t>(std::max<int64_t>(available, 0)) * 8 + 64;
}

// How a colour space of the file loads: its parameter value, samples, and whether it carries
// four inks.
struct TJpegColourSpace {
  J_COLOR_SPACE space;
  TIOJPEGColorSpace param;
  int samples;
  bool cmyk;
};

constexpr TJpegColourSpace kColourSpaces[] = {
    {JCS_GRAYSCALE, ioJPEG_GRAYLEV, 1, false}, {JCS_RGB, ioJPEG_RGB, 3, false},
    {JCS_YCbCr, ioJPEG_YCbCr, 3, false},       {JCS_CMYK, ioJPEG_CMYK, 4, true},
    {JCS_YCCK, ioJPEG_YCbCrK, 4, true},
};

// What one read keeps between its stages; the library's hooks point into it, so it stays
// where it is made.
struct TJpegRead {
  TDecompressor decompressor;
  int64_t available = 0; // bytes from the start of the image to the end of the stream
  TIKPixelFormat format = ik24RGB;
  bool cmyk = false;
  bool densityIsOne = false; // the JFIF header states no resolution (1 : 1)
  int rows = 0;              // rows decoded
};

// The start of the image within the first bytes; the stream is left there.
TCodecResult FindStart(TStream& stream, TJpegRead& r, TProgressRec& progress) {
  const int skip = FindStartOfImage(stream);
  if (skip < 0)
    return CodecFail(progress, TCodecStatus::BadSignature, "no start-of-image marker in the first 150 bytes");
  stream.Seek(skip, TSeekOrigin::Current);
  r.available = stream.Remaining();
  return {};
}

// The decompressor with our hooks, and the header with every APPn and COM marker saved.
TCodecResult ReadHeader(TStream& stream, TJpegRead& r, TProgressRec& progress) {
  TDecompressor& decompressor = r.decompressor;
  decompressor.cinfo.err = InstallErrorHooks(decompressor.err);
  if (!SafeCreateDecompress(&decompressor.cinfo))
    return CodecFail(progress, TCodecStatus::CorruptData, decompressor.err.message);
  decompressor.created = true;
  InstallSource(&decompressor.cinfo, decompressor.src, stream, progress);
  jpeg_save_markers(&decompressor.cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&decompressor.cinfo, JPEG_APP0 + m, 0xFFFF);
  if (!SafeReadHeader(&decompressor.cinfo))
    return CodecFail(progress, TCodecStatus::CorruptData, decompressor.err.message);
  return {};
}

// The file's colour space into the parameters, and the buffer format and output colour space
// the rows are decoded in.
TCodecResult ChooseColourSpace(TJpegRead& r, TIOParams& params, const TJpegReadOptions& options,
                               TProgressRec& progress) {
  jpeg_decompress_struct& cinfo = r.decompressor.cinfo;
  params.ImageCount = 1;
  params.BitsPerSample = 8;
  const TJpegColourSpace* found = nullptr;
  for (const TJpegColourSpace& cs : kColourSpaces)
    if (cs.space == cinfo.jpeg_color_space) found = &cs;
  if (!found)
    return CodecFail(progress, TCodecStatus::Unsupported,
                     "colour space with " + std::to_string(cinfo.num_components) + " components");
  params.JPEG_ColorSpace = found->param;
  params.SamplesPerPixel = found->samples;
  r.cmyk = found->cmyk;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (options.NativeFormat) r.format = grey ? ik8g : r.cmyk ? ikCMYK : ik24RGB;
  cinfo.out_color_space = r.cmyk ? JCS_CMYK : (r.format == ik8g ? JCS_GRAYSCALE : JCS_EXT_BGR);
  return {};
}

// Transform, resolution from the JFIF header (1 : 1 without one), progressive flag, full and
// scaled size, and the ICC profile; filled also when no pixels are read.
void ReportImageFields(TJpegRead& r, TIOParams& params, const TJpegReadOptions& options) {
  jpeg_decompress_struct& cinfo = r.decompressor.cinfo;
  cinfo.dct_method = params.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
                     : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                             : JDCT_ISLOW;
  if (cinfo.density_unit == 2) {
    params.DpiX = static_cast<int>(cinfo.X_density * 2.54);
    params.DpiY = static_cast<int>(cinfo.Y_density * 2.54);
  } else {
    params.DpiX = cinfo.X_density;
    params.DpiY = cinfo.Y_density;
  }
  r.densityIsOne = cinfo.X_density == 1 && cinfo.Y_density == 1;
  params.FreeColorMap();
  params.JPEG_Progressive = cinfo.progressive_mode != 0;
  params.OriginalWidth = static_cast<int>(cinfo.image_width);
  params.OriginalHeight = static_cast<int>(cinfo.image_height);
  const int scale = ChooseScale(params, cinfo.image_width, cinfo.image_height);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale);
  params.JPEG_Scale_Used = scale;
  jpeg_calc_output_dimensions(&cinfo);
  params.Width = static_cast<int>(cinfo.output_width);
  params.Height = static_cast<int>(cinfo.output_height);
  if (options.ReadIcc) params.InputICCProfile.Raw = CollectIcc(cinfo.marker_list);
}

// Size checks before any pixel memory is taken.
TCodecResult CheckBeforeAllocating(const TJpegRead& r, TProgressRec& progress) {
  const jpeg_decompress_struct& cinfo = r.decompressor.cinfo;
  if (TCodecResult s = CheckImageSize(cinfo.output_width, cinfo.output_height); !s.ok())
    return CodecFail(progress, s.Status, s.Detail);
  if (TooFewBytesForSize(cinfo, r.available))
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                         " cannot be coded in " + std::to_string(r.available) + " bytes");
  return {};
}

TCodecResult StartAndAllocate(TJpegRead& r, TIOParams& params, TIKBitmap& bitmap, TProgressRec& progress) {
  jpeg_decompress_struct& cinfo = r.decompressor.cinfo;
  if (!SafeStartDecompress(&cinfo))
    return CodecFail(progress, TCodecStatus::CorruptData, r.decompressor.err.message);
  const int width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
  params.Width = width;
  params.Height = height;
  if (!bitmap.Allocate(width, height, r.format))
    return CodecFail(progress, TCodecStatus::OutOfMemory,
                     std::to_string(width) + " x " + std::to_string(height));
  // A buffer of the same size and format is reused as it is (no fresh pages to fault in);
  // every pixel is written below, so only the flag describing the old content goes.
  bitmap.SetFull(false);
  return {};
}

// Rows straight into the buffer rows, several at a time when they have fixed addresses; CMYK
// through a staging row converted per row. Rows decoded before a data error stay.
TCodecResult DecodeRows(TJpegRead& r, TIKBitmap& bitmap, const TJpegReadOptions& options,
                        TProgressRec& progress) {
  jpeg_decompress_struct& cinfo = r.decompressor.cinfo;
  const int width = bitmap.Width(), height = bitmap.Height();
  progress.per1 = 100.0 / height;
  TChangeReporter reporter(progress);
  const int wanted = options.MaxRows < 0 ? height : std::min(options.MaxRows, height);
  const bool direct = !(r.cmyk && r.format != ikCMYK);
  const int batch = direct && bitmap.IsMemoryResident() ? std::max(1, cinfo.rec_outbuf_height) : 1;
  std::vector<uint8_t> staging(direct ? 0 : static_cast<size_t>(width) * 4 * static_cast<size_t>(batch));
  std::vector<JSAMPROW> targets(static_cast<size_t>(batch));
  while (r.rows < wanted && !progress.Aborted()) {
    const int n = std::min(batch, wanted - r.rows);
    for (int i = 0; i < n; ++i)
      targets[static_cast<size_t>(i)] =
          direct ? bitmap.Scanline(r.rows + i) : staging.data() + static_cast<size_t>(i) * width * 4;
    JDIMENSION got = 0;
    if (!SafeReadScanlines(&cinfo, targets.data(), static_cast<JDIMENSION>(n), &got))
      return CodecFail(progress, TCodecStatus::CorruptData, r.decompressor.err.message);
    if (got == 0) break;
    if (!direct)
      for (JDIMENSION i = 0; i < got; ++i)
        CmykRowToBgr(staging.data() + static_cast<size_t>(i) * width * 4, width, options.InvertCmyk,
                     bitmap.Scanline(r.rows + static_cast<int>(i)));
    r.rows += static_cast<int>(got);
    reporter.Report(static_cast<int>(r.rows * progress.per1));
  }
  if (r.rows < wanted)
    return CodecFail(progress, TCodecStatus::Truncated,
                     std::to_string(r.rows) + " of " + std::to_string(wanted) + " rows");
  return {};
}

// The markers in file order into JPEG_MarkerList, except the first APP0 (the JFIF header).
void CollectMarkers(const jpeg_decompress_struct& cinfo, TIOParams& params) {
  params.JPEG_MarkerList.Clear();
  bool firstApp0 = true;
  for (auto m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    params.JPEG_MarkerList.Add(static_cast<uint8_t>(m->marker), m->data, m->data_length);
  }
}

void ReadMetadata(TStream& stream, jpeg_saved_marker_ptr markers, bool jfifDensityIsOne, TIOParams& params);

// EXIF, IPTC and XMP, read before finishing (the library frees the saved markers then), and
// the EXIF orientation applied when asked.
void ReadMetadataAndOrientation(TStream& stream, const TJpegRead& r, const TJpegReadOptions& options,
                                TIKBitmap& bitmap, TIOParams& params) {
  ReadMetadata(stream, r.decompressor.cinfo.marker_list, r.densityIsOne, params);
  if (params.JPEG_EnableAdjustOrientation && !options.ParamsOnly && params.EXIF_Orientation > 1 &&
      io::ApplyExifOrientation(bitmap, params.EXIF_Orientation)) {
    params.EXIF_Orientation = 1;
    params.Width = bitmap.Width();
    params.Height = bitmap.Height();
  }
}

} // namespace

TCodecResult ReadJpeg(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      const TJpegReadOptions& options, int* rowsDecoded) {
  if (rowsDecoded) *rowsDecoded = 0;
  params.JPEG_WarningTot = 0;
  params.JPEG_WarningCode = 0;
  TJpegRead r;
  if (TCodecResult res = FindStart(stream, r, progress); !res.ok()) return res;
  if (TCodecResult res = ReadHeader(stream, r, progress); !res.ok()) return res;
  if (TCodecResult res = ChooseColourSpace(r, params, options, progress); !res.ok()) return res;
  ReportImageFields(r, params, options);

  TCodecResult result;
  if (!options.ParamsOnly) {
    if (TCodecResult res = CheckBeforeAllocating(r, progress); !res.ok()) return res;
    if (TCodecResult res = StartAndAllocate(r, params, bitmap, progress); !res.ok()) return res;
    // A data error or a cut file keeps the rows decoded, and the markers are still read.
    result = DecodeRows(r, bitmap, options, progress);
    if (rowsDecoded) *rowsDecoded = r.rows;
  }
  CollectMarkers(r.decompressor.cinfo, params);
  if (options.ReadMetadata) ReadMetadataAndOrientation(stream, r, options, bitmap, params);
  // Finish (its errors are ignored) and copy the warnings.
  if (!options.ParamsOnly && !progress.Aborted() &&
      r.rows == static_cast<int>(r.decompressor.cinfo.output_height))
    SafeFinishDecompress(&r.decompressor.cinfo);
  params.JPEG_WarningTot = r.decompressor.err.warnings;
  params.JPEG_WarningCode = r.decompressor.err.lastWarning;
  return result;
}

namespace {

void ReadMetadata(TStream&, jpeg_saved_marker_ptr markers, bool densityIsOne, TIOParams& params) {
  bool iptcDone = false, exifDone = false, xmpDone = false;
  for (auto m = markers; m; m = m->next) {
    const std::span<const uint8_t> data(m->data, m->data_length);
    if (m->marker == JPEG_APP0 + 13 && !iptcDone) {
      if (auto iptc = io::ReadIptcFromApp13(data)) {
        params.IPTC_Info = *iptc;
        iptcDone = true;
      }
    } else if (m->marker == JPEG_APP0 + 1 && !exifDone && io::IsExifMarker(data)) {
      exifDone = true;
      io::TExifThumbnailRef thumb;
      const auto block = data.subspan(sizeof io::kExifSignature);
      if (!io::ReadExifBlock(block, params, &thumb)) continue;
      if (densityIsOne) {
        const double factor = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
        params.DpiX = static_cast<int>(std::clamp(params.EXIF_XResolution * factor, 0.0, 1e6));
        params.DpiY = static_cast<int>(std::clamp(params.EXIF_YResolution * factor, 0.0, 1e6));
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
        if (ReadJpeg(ts, *bmp, tp, rec, o).ok() && !aborting) params.EXIF_Bitmap = std::move(bmp);
      }
    } else if (m->marker == JPEG_APP0 + 1 && !xmpDone && StartsWith(m, kXmpSignature, sizeof kXmpSignature)) {
      xmpDone = true;
      params.XMP_Info.assign(reinterpret_cast<const char*>(m->data) + sizeof kXmpSignature,
                             m->data_length - sizeof kXmpSignature);
    }
  }
}

} // namespace

} // namespace ink
