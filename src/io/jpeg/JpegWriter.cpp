// The JPEG writer, over libjpeg. Writes grey, RGB, YCbCr (with the chroma subsampling asked
// for), CMYK and YCCK files, baseline or progressive, with the quality, transform, Huffman
// optimisation, smoothing and resolution of the parameters, and the markers of
// JPEG_MarkerList (which PrepareJpegMarkers brings in line with the metadata fields first).
// Refuses an empty picture and sizes beyond 65500; a stream that takes fewer bytes than
// written fails the save.
//
// The stages, each returning the codec status:
//   source rows -> compressor and settings -> start and markers -> rows -> finish

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "io/common/Exif.h"
#include "io/common/Iptc.h"
#include "io/common/PaletteHelpers.h"
#include "io/jpeg/Jpeg.h"
#include "io/jpeg/JpegFormat.h"
#include "io/jpeg/JpegHooks.h"

namespace ink {

using namespace jpeg;

namespace {

struct TCompressor {
  jpeg_compress_struct cinfo{};
  TErrorHooks err;
  TDestHooks dst;
  bool created = false;
  ~TCompressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Everything the library is told before compression starts, in one plain record so that
// the setup can run inside a guarded call.
struct TSetup {
  J_COLOR_SPACE inSpace;
  int inComponents;
  J_COLOR_SPACE fileSpace;
  int dpiX, dpiY;
  J_DCT_METHOD dct;
  bool optimal;
  int smooth;
  int quality;
  int lumaH, lumaV; // sampling of the luminance component (YCbCr only)
  bool progressive;
  bool adobeMarker; // CMYK: the marker that tells readers the inks are inverted
};

void ApplySetup(j_compress_ptr c, const void* arg) {
  const auto& s = *static_cast<const TSetup*>(arg);
  c->in_color_space = s.inSpace;
  c->input_components = s.inComponents;
  jpeg_set_defaults(c);
  jpeg_set_colorspace(c, s.fileSpace);
  c->density_unit = 1;
  c->X_density = static_cast<UINT16>(std::clamp(s.dpiX, 1, 65535));
  c->Y_density = static_cast<UINT16>(std::clamp(s.dpiY, 1, 65535));
  c->dct_method = s.dct;
  c->optimize_coding = s.optimal ? TRUE : FALSE;
  c->smoothing_factor = s.smooth;
  jpeg_set_quality(c, s.quality, TRUE);
  if (s.fileSpace == JCS_YCbCr) {
    c->comp_info[0].h_samp_factor = s.lumaH;
    c->comp_info[0].v_samp_factor = s.lumaV;
    for (int i = 1; i < 3; ++i) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
  }
  if (s.progressive) jpeg_simple_progression(c);
  if (!s.adobeMarker) c->write_Adobe_marker = FALSE;
}

// Blue, green, red to CMYK stored as inverted inks (255 - ink), the way Adobe files hold it;
// the reader's c' k' / 255 gives the colour back.
void BgrRowToCmyk(const uint8_t* bgr, int width, uint8_t* cmyk) {
  for (int x = 0; x < width; ++x) {
    const int r = bgr[3 * x + 2], g = bgr[3 * x + 1], b = bgr[3 * x];
    const int k = 255 - std::max({r, g, b});
    uint8_t* o = cmyk + 4 * x;
    if (k == 255) {
      o[0] = o[1] = o[2] = 255;
      o[3] = 0;
      continue;
    }
    const int inkC = (255 - r - k) * 255 / (255 - k), inkM = (255 - g - k) * 255 / (255 - k),
              inkY = (255 - b - k) * 255 / (255 - k);
    o[0] = static_cast<uint8_t>(255 - inkC);
    o[1] = static_cast<uint8_t>(255 - inkM);
    o[2] = static_cast<uint8_t>(255 - inkY);
    o[3] = static_cast<uint8_t>(255 - k);
  }
}

bool IsXmpMarker(const TIKMarker& m) {
  return m.Code == kMarkerAPP1 && m.Data.size() >= sizeof kXmpSignature &&
         std::memcmp(m.Data.data(), kXmpSignature, sizeof kXmpSignature) == 0;
}

// ---- markers -------------------------------------------------------------------------------

// A Photoshop resolution block follows the resolution being written.
void PatchPhotoshopResolution(TIOParams& params) {
  TIKMarkerList& list = params.JPEG_MarkerList;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i).Code != kMarkerAPP13) continue;
    std::vector<uint8_t> data = list.Item(i).Data;
    if (io::PatchResolutionInApp13(data, params.DpiX, params.DpiY))
      list.Replace(i, kMarkerAPP13, data.data(), data.size());
  }
}

// IPTC: rebuilt when edited, or added when there is IPTC but no marker at all.
void UpdateIptcMarker(TIOParams& params) {
  TIKMarkerList& list = params.JPEG_MarkerList;
  if (!params.IPTC_Info.UserChanged && (params.IPTC_Info.Empty() || list.Count() != 0)) return;
  const int at = list.IndexOf(kMarkerAPP13);
  if (params.IPTC_Info.Empty()) {
    list.Delete(at);
    return;
  }
  const std::vector<uint8_t> data = io::BuildIptcApp13(params.IPTC_Info);
  if (at >= 0)
    list.Replace(at, kMarkerAPP13, data.data(), data.size());
  else
    list.Add(kMarkerAPP13, data.data(), data.size());
}

// EXIF, with the thumbnail made from EXIF_Bitmap, when the parameters hold EXIF data.
void UpdateExifMarker(TIOParams& params) {
  if (!params.EXIF_HasEXIFData) return;
  TIKMarkerList& list = params.JPEG_MarkerList;
  std::vector<uint8_t> thumb;
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
    TMemoryStream ts;
    TIOParams tp;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    if (WriteJpeg(ts, *params.EXIF_Bitmap, tp, rec).ok() && !aborting) thumb = ts.Bytes();
  }
  const std::vector<uint8_t> exif = io::BuildExifMarker(params, thumb);
  int at = -1;
  for (int i = 0; i < list.Count() && at < 0; ++i)
    if (list.Item(i).Code == kMarkerAPP1 && io::IsExifMarker(list.Item(i).Data)) at = i;
  if (at >= 0)
    list.Replace(at, kMarkerAPP1, exif.data(), exif.size());
  else
    list.Add(kMarkerAPP1, exif.data(), exif.size());
}

// XMP: the old packet goes, the current one (if any) comes.
void UpdateXmpMarker(TIOParams& params) {
  TIKMarkerList& list = params.JPEG_MarkerList;
  for (int i = list.Count() - 1; i >= 0; --i)
    if (IsXmpMarker(list.Item(i))) list.Delete(i);
  if (params.XMP_Info.empty()) return;
  std::vector<uint8_t> data(kXmpSignature, kXmpSignature + sizeof kXmpSignature);
  data.insert(data.end(), params.XMP_Info.begin(), params.XMP_Info.end());
  list.Add(kMarkerAPP1, data.data(), data.size());
}

// ---- compression ---------------------------------------------------------------------------

// The colour space stored for each JPEG_ColorSpace; anything else stores YCbCr.
struct TFileColourSpace {
  TIOJPEGColorSpace param;
  J_COLOR_SPACE space;
};
constexpr TFileColourSpace kFileColourSpaces[] = {
    {ioJPEG_GRAYLEV, JCS_GRAYSCALE},
    {ioJPEG_RGB, JCS_RGB},
    {ioJPEG_CMYK, JCS_CMYK},
    {ioJPEG_YCbCrK, JCS_YCCK},
};

bool TakesCmyk(const TIOParams& params) {
  return params.JPEG_ColorSpace == ioJPEG_CMYK || params.JPEG_ColorSpace == ioJPEG_YCbCrK;
}

// The settings of the parameters, as the library is told them.
TSetup DescribeSetup(const TIOParams& params) {
  const bool cmykIn = TakesCmyk(params);
  TSetup s{};
  s.inSpace = cmykIn ? JCS_CMYK : JCS_EXT_BGR;
  s.inComponents = cmykIn ? 4 : 3;
  s.fileSpace = JCS_YCbCr;
  for (const TFileColourSpace& cs : kFileColourSpaces)
    if (cs.param == params.JPEG_ColorSpace) s.fileSpace = cs.space;
  s.dpiX = params.DpiX == 0 ? 300 : params.DpiX;
  s.dpiY = params.DpiY == 0 ? 300 : params.DpiY;
  s.dct = params.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
          : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                  : JDCT_ISLOW;
  s.optimal = params.JPEG_OptimalHuffman;
  s.smooth = std::clamp(params.JPEG_Smooth, 0, 100);
  s.quality = std::clamp(params.JPEG_Quality, 1, 100);
  s.lumaH = params.JPEG_CromaSubsampling == ioJPEG_NONE ? 1 : 2;
  s.lumaV = params.JPEG_CromaSubsampling == ioJPEG_HIGH ? 2 : 1;
  s.progressive = params.JPEG_Progressive;
  s.adobeMarker = true;
  return s;
}

// The compressor with our hooks and every setting, started.
TCodecResult StartCompressor(TCompressor& compressor, TStream& stream, const TIKBitmap& src,
                             const TIOParams& params, bool inkCmyk, TProgressRec& progress) {
  compressor.cinfo.err = InstallErrorHooks(compressor.err);
  if (!SafeCreateCompress(&compressor.cinfo))
    return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
  compressor.created = true;
  InstallDest(&compressor.cinfo, compressor.dst, stream, progress);
  compressor.cinfo.image_width = static_cast<JDIMENSION>(src.Width());
  compressor.cinfo.image_height = static_cast<JDIMENSION>(src.Height());
  TSetup setup = DescribeSetup(params);
  setup.adobeMarker = !inkCmyk;
  if (!SafeSetupCompress(&compressor.cinfo, ApplySetup, &setup))
    return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
  if (!SafeStartCompress(&compressor.cinfo))
    return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
  return {};
}

// The extra markers sorted by code (never APP14, which the library writes).
TCodecResult WriteMarkers(TCompressor& compressor, TIOParams& params, TProgressRec& progress) {
  params.JPEG_MarkerList.Sort();
  for (int i = 0; i < params.JPEG_MarkerList.Count(); ++i) {
    const TIKMarker& m = params.JPEG_MarkerList.Item(i);
    if (m.Code == kMarkerAPP14) continue;
    if (!SafeWriteMarker(&compressor.cinfo, m.Code, m.Data.data(), static_cast<unsigned>(m.Data.size())))
      return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
  }
  return {};
}

// Rows top to bottom, several at a time when they have fixed addresses; CMYK through one
// converted row. An abort stops between rows.
TCodecResult WriteRows(TCompressor& compressor, const TIKBitmap& src, bool cmykIn, bool inkCmyk,
                       TProgressRec& progress) {
  const int width = src.Width(), height = src.Height();
  const int batch = !cmykIn && src.IsMemoryResident() ? 16 : 1;
  std::vector<uint8_t> staging(cmykIn ? static_cast<size_t>(width) * 4 : 0);
  std::vector<JSAMPROW> rows(static_cast<size_t>(batch));
  TChangeReporter reporter(progress);
  int y = 0;
  while (y < height && !progress.Aborted()) {
    const int n = std::min(batch, height - y);
    for (int i = 0; i < n; ++i) {
      if (cmykIn) {
        BgrRowToCmyk(src.Scanline(y + i), width, staging.data());
        if (inkCmyk)
          for (uint8_t& v : staging) v = static_cast<uint8_t>(255 - v);
        rows[0] = staging.data();
      } else {
        rows[static_cast<size_t>(i)] = const_cast<uint8_t*>(src.Scanline(y + i));
      }
    }
    JDIMENSION done = 0;
    if (!SafeWriteScanlines(&compressor.cinfo, rows.data(), static_cast<JDIMENSION>(n), &done))
      return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
    if (done == 0) break;
    y += static_cast<int>(done);
    reporter.Report(static_cast<int>(static_cast<int64_t>(y) * 100 / height));
  }
  return {};
}

// Finishes the file unless stopped; a stream that took fewer bytes fails the save.
TCodecResult Finish(TCompressor& compressor, TProgressRec& progress) {
  if (progress.Aborted()) {
    return compressor.dst.failed
               ? TCodecResult{TCodecStatus::WriteFailed, "the stream took fewer bytes than written"}
               : TCodecResult{};
  }
  if (!SafeFinishCompress(&compressor.cinfo))
    return CodecFail(progress, TCodecStatus::WriteFailed, compressor.err.message);
  FlushDest(compressor.dst);
  if (compressor.dst.failed)
    return CodecFail(progress, TCodecStatus::WriteFailed, "the stream took fewer bytes than written");
  return {};
}

} // namespace

void PrepareJpegMarkers(TIOParams& params) {
  PatchPhotoshopResolution(params);
  UpdateIptcMarker(params);
  UpdateExifMarker(params);
  UpdateXmpMarker(params);
}

TCodecResult WriteJpeg(TStream& stream, const TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                       const TJpegWriteOptions& options) {
  // The rows come from an ik24RGB buffer.
  if (bitmap.IsEmpty()) return CodecFail(progress, TCodecStatus::EmptyImage, "nothing to write");
  TIKBitmap converted = io::CopyAs24(bitmap);
  const TIKBitmap& src = converted.IsEmpty() ? bitmap : converted;
  if (src.PixelFormat() != ik24RGB) return CodecFail(progress, TCodecStatus::OutOfMemory, "conversion copy");
  if (src.Width() > JPEG_MAX_DIMENSION || src.Height() > JPEG_MAX_DIMENSION)
    return CodecFail(progress, TCodecStatus::Unsupported, "JPEG holds at most 65500 x 65500 pixels");
  TCompressor compressor;
  if (TCodecResult r = StartCompressor(compressor, stream, src, params, options.InkCmyk, progress); !r.ok())
    return r;
  if (TCodecResult r = WriteMarkers(compressor, params, progress); !r.ok()) return r;
  if (TCodecResult r = WriteRows(compressor, src, TakesCmyk(params), options.InkCmyk, progress); !r.ok())
    return r;
  return Finish(compressor, progress);
}

} // namespace ink
