#pragma once
// TIOParams: the per-image parameter record of an input/output object.
//
// It holds two kinds of fields: descriptive ones, which a reader fills from the file it
// read (size, depth, resolution, palette, metadata), and options, which the writers read
// (quality, compression, header kinds). SetDefaultParams runs once when the record is
// created; a load runs ResetInfo, which drops the previous file's metadata and keeps the
// options, and a save reads the options as they stand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Types.h"
#include "io/MarkerList.h"

namespace ink {

class TStream;

// What the parameter record needs of the object that owns it: the buffer that object loads
// into and saves from (for the default size and the EXIF thumbnail). The input/output object
// is one; the record knows it no further, so the codecs link without the dispatch.
class TIOParamsOwner {
public:
  virtual ~TIOParamsOwner() = default;
  // Null when no buffer is attached.
  virtual TIKBitmap* OwnerBitmap() const = 0;
};

// ---- option enumerations ------------------------------------------------------------------

enum TIOJPEGColorSpace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDCTMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGCromaSubsampling : uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };

enum TIOPNGFilter : uint8_t {
  ioPNG_FILTER_NONE,
  ioPNG_FILTER_SUB,
  ioPNG_FILTER_PAETH,
  ioPNG_FILTER_UP,
  ioPNG_FILTER_AVG,
  ioPNG_FILTER_ALL,
};

enum TIOGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };

enum TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
  ioTIFF_UNKNOWN,
};

enum TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB,
};

enum TIOByteOrder : uint8_t { ioBigEndian, ioLittleEndian };

enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };

// ---- LZW hooks ----------------------------------------------------------------------------
// GIF: the decoder reads the minimum-code-size byte and the sub-blocks from the stream and
// writes width x height indices into buffer in row order; the encoder writes them out.
// TIFF: one strip in, one strip out. An empty hook means the built-in coder.
using TGifLzwDecompFunc = void (*)(TStream& stream, int height, int width, uint8_t* buffer, bool interlaced);
using TGifLzwCompFunc = void (*)(TStream& stream, int height, int width, int bitsPerPixel,
                                 const uint8_t* buffer, bool interlaced);
using TTiffLzwDecompFunc = bool (*)(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out,
                                    size_t expectedSize);
using TTiffLzwCompFunc = bool (*)(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out);

// ---- metadata -----------------------------------------------------------------------------

// One IPTC IIM data set (record:dataset and its bytes).
struct TIPTCItem {
  uint8_t Record = 2;
  uint8_t DataSet = 0;
  std::string Data;
  friend bool operator==(const TIPTCItem&, const TIPTCItem&) = default;
};

struct TIPTCInfo {
  std::vector<TIPTCItem> Items;
  // Set when the caller edits Items, so the JPEG writer rebuilds the APP13 marker.
  bool UserChanged = false;
  bool Empty() const { return Items.empty(); }
  void Clear() {
    Items.clear();
    UserChanged = false;
  }
};

// An embedded colour profile, kept as its bytes. Colour management is off in this system:
// profiles are carried, never applied.
struct TIKICC {
  std::vector<uint8_t> Raw;
  bool Applied = false;
  bool IsValid() const { return Raw.size() >= 128; }
  void Clear() {
    Raw.clear();
    Applied = false;
  }
};

// Date and time fields as the Targa extension area stores them.
struct TIODateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  friend bool operator==(const TIODateTime&, const TIODateTime&) = default;
  static TIODateTime Now();
};

// The EXIF thumbnail: an optional picture owned by the record. Copying it copies the
// picture, so the record's default copy is a deep one.
class TExifThumbnail {
public:
  TExifThumbnail() = default;
  TExifThumbnail(const TExifThumbnail& other) : m_bitmap(Copy(other.m_bitmap)) {}
  TExifThumbnail& operator=(const TExifThumbnail& other) {
    if (this != &other) m_bitmap = Copy(other.m_bitmap);
    return *this;
  }
  TExifThumbnail(TExifThumbnail&&) noexcept = default;
  TExifThumbnail& operator=(TExifThumbnail&&) noexcept = default;
  TExifThumbnail& operator=(std::unique_ptr<TIKBitmap> bitmap) {
    m_bitmap = std::move(bitmap);
    return *this;
  }

  explicit operator bool() const { return m_bitmap != nullptr; }
  TIKBitmap* get() const { return m_bitmap.get(); }
  TIKBitmap* operator->() const { return m_bitmap.get(); }
  TIKBitmap& operator*() const { return *m_bitmap; }
  void reset() { m_bitmap.reset(); }

private:
  static std::unique_ptr<TIKBitmap> Copy(const std::unique_ptr<TIKBitmap>& b) {
    return b ? std::make_unique<TIKBitmap>(*b) : nullptr;
  }
  std::unique_ptr<TIKBitmap> m_bitmap;
};

// ---- the record ---------------------------------------------------------------------------

// The process-wide default resolution (dots per inch) given to every new parameter record.
inline constexpr int kDefaultDpi = 300;

class TIOParams {
public:
  explicit TIOParams(TIOParamsOwner* owner = nullptr);
  ~TIOParams();

  // Copies every field (the colour map, the lists and the EXIF thumbnail deeply); the owner
  // stays. The compiler's copy does the work, so a new field is copied without a word here.
  void Assign(const TIOParams& source);

  void SetDefaultParams();
  // Drops what describes the last file's content (metadata, comments, texts, the input
  // profile) and keeps the options.
  void ResetInfo();
  void ResetEXIF();
  // Makes EXIF_Bitmap a 160-pixel-wide triangle-filtered copy of the owner's image.
  void UpdateEXIFThumbnail();
  void FreeColorMap();
  void SetImageIndex(int index);
  void SetDpiX(int v) { DpiX = v; }
  void SetDpiY(int v) { DpiY = v; }
  // A resolution below 2 is no resolution at all: it becomes the default.
  void FixResolution();

  TIOParamsOwner* fImageIO = nullptr; // back reference; null for a free-standing record

  // ---- general
  std::string FileName;
  int FileType = 0;
  int BitsPerSample = 8;
  int SamplesPerPixel = 3;
  int Width = 0;
  int Height = 0;
  int DpiX = kDefaultDpi;
  int DpiY = kDefaultDpi;
  std::vector<TRGB> ColorMap; // blue, green, red entries
  int ColorMapCount = 0;
  int ImageIndex = 0;
  int ImageCount = 0;
  bool GetThumbnail = false;
  bool IsResource = false;
  bool EnableAdjustOrientation = false;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  bool IsNativePixelFormat = false;

  // ---- JPEG
  int JPEG_Quality = 80;
  TIOJPEGColorSpace JPEG_ColorSpace = ioJPEG_YCbCr;
  TIOJPEGDCTMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGCromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
  bool JPEG_OptimalHuffman = false;
  int JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  int JPEG_Scale_Used = 1;
  bool JPEG_EnableAdjustOrientation = false;
  bool JPEG_GetExifThumbnail = false;
  TIKMarkerList JPEG_MarkerList;
  int JPEG_WarningTot = 0;
  int JPEG_WarningCode = 0;

  // ---- PNG
  bool PNG_Interlaced = false;
  TColor PNG_Background = clBlack;
  TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  std::vector<std::string> PNG_TextKeys;
  std::vector<std::string> PNG_TextValues;

  // ---- GIF
  std::string GIF_Version = "GIF89a";
  int GIF_ImageIndex = 0;
  int GIF_ImageCount = 0;
  int GIF_XPos = 0;
  int GIF_YPos = 0;
  int GIF_DelayTime = 0;
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{};
  bool GIF_Interlaced = false;
  int GIF_WinWidth = 0;
  int GIF_WinHeight = 0;
  TRGB GIF_Background{};
  int GIF_Ratio = 0;
  TIOGIFAction GIF_Action = ioGIF_DrawBackground;
  TGifLzwDecompFunc GIF_LZWDecompFunc = nullptr;
  TGifLzwCompFunc GIF_LZWCompFunc = nullptr;
  std::vector<std::string> GIF_Comments;

  // ---- TIFF
  TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int TIFF_PlanarConf = 1;
  int TIFF_ImageIndex = 0;
  int TIFF_SubIndex = -1;
  int TIFF_XPos = 0;
  int TIFF_YPos = 0;
  int TIFF_GetTile = -1;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int TIFF_PageNumber = -1;
  int TIFF_PageCount = -1;
  int TIFF_Orientation = 1;
  bool TIFF_EnableAdjustOrientation = false;
  TTiffLzwDecompFunc TIFF_LZWDecompFunc = nullptr;
  TTiffLzwCompFunc TIFF_LZWCompFunc = nullptr;
  int TIFF_JPEGQuality = 80;
  TIOJPEGColorSpace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int TIFF_FillOrder = 1;
  int TIFF_ZIPCompression = 1;
  TIOByteOrder TIFF_ByteOrder = ioLittleEndian;
  int TIFF_ImageCount = 0;

  // ---- BMP
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;

  // ---- PCX
  int PCX_Version = 5;
  TIOPCXCompression PCX_Compression = ioPCX_RLE;

  // ---- Targa
  bool TGA_Compressed = true;
  int TGA_XPos = 0;
  int TGA_YPos = 0;
  std::string TGA_Descriptor;
  std::string TGA_Author;
  std::string TGA_ImageName;
  TIODateTime TGA_Date;
  TRGB TGA_Background{};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // ---- PSD
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;

  // ---- EXIF group (values for a missing tag: empty texts, 0 or -1)
  bool EXIF_HasEXIFData = false;
  TExifThumbnail EXIF_Bitmap;             // the thumbnail
  std::vector<int> EXIF_Tags;             // every tag found, in file order
  std::string EXIF_ImageDescription;
  std::string EXIF_Make;
  std::string EXIF_Model;
  int EXIF_Orientation = 0;
  double EXIF_XResolution = 0;
  double EXIF_YResolution = 0;
  int EXIF_ResolutionUnit = 0;
  std::string EXIF_Software;
  std::string EXIF_Artist;
  std::string EXIF_DateTime;
  std::string EXIF_Copyright;
  double EXIF_ExposureTime = -1;
  double EXIF_FNumber = -1;
  int EXIF_ExposureProgram = -1;
  int EXIF_ISOSpeedRatings = 0;
  std::string EXIF_ExifVersion;
  std::string EXIF_DateTimeOriginal;
  std::string EXIF_DateTimeDigitized;
  double EXIF_ShutterSpeedValue = -1;
  double EXIF_ApertureValue = -1;
  double EXIF_BrightnessValue = -1000;
  double EXIF_ExposureBiasValue = -1000;
  double EXIF_MaxApertureValue = -1;
  double EXIF_SubjectDistance = -1;
  int EXIF_MeteringMode = -1;
  int EXIF_LightSource = -1;
  int EXIF_Flash = -1;
  double EXIF_FocalLength = -1;
  std::string EXIF_UserComment;
  int EXIF_ColorSpace = -1;
  int EXIF_ExifImageWidth = 0;
  int EXIF_ExifImageHeight = 0;
  int EXIF_WhiteBalance = -1;
  int EXIF_FocalLengthIn35mmFilm = 0;
  // GPS directory: references ("N"/"S", "E"/"W") and degrees as decimal numbers.
  bool EXIF_HasGPSData = false;
  std::string EXIF_GPSLatitudeRef;
  double EXIF_GPSLatitude = 0;
  std::string EXIF_GPSLongitudeRef;
  double EXIF_GPSLongitude = 0;
  int EXIF_GPSAltitudeRef = -1;
  double EXIF_GPSAltitude = 0;

  // ---- other metadata
  TIPTCInfo IPTC_Info;
  std::vector<uint8_t> ImagingAnnot; // imaging annotations, kept as their bytes
  std::string XMP_Info;
  TIKICC InputICCProfile;
  TIKICC OutputICCProfile;
  TIKICC DefaultICCProfile;

private:
  // Copying is Assign's business: a plain copy would take the owner along.
  TIOParams(const TIOParams&) = default;
  TIOParams& operator=(const TIOParams&) = default;
  void ResetPerFormatDefaults();
};

} // namespace ink
