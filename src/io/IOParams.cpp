/*
 * Implements the parameter record's resets and its copy. SetDefaultParams clears the general
 * fields, takes the size from the owner's buffer when there is one, and then runs
 * ResetPerFormatDefaults and ResetEXIF. ResetInfo clears only the fields that describe a file's
 * content and leaves the options alone. Assign copies through the private copy assignment and then
 * puts its own owner pointer back, so a record copied from another input/output object still
 * reports to its own.
 */
#include "io/IOParams.h"

#include <algorithm>
#include <ctime>


namespace ink {

TIODateTime TIODateTime::Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so both are shifted to the calendar values
  // the Targa date keeps.
  localtime_r(&t, &tm);
  return TIODateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TIOParams::TIOParams(TIOParamsOwner* owner) : fImageIO(owner) { SetDefaultParams(); }

TIOParams::~TIOParams() = default;

void TIOParams::FreeColorMap() {
  ColorMap.clear();
  ColorMapCount = 0;
}

// One index selects the page for the general, TIFF and GIF readers alike, and this keeps the three
// in step.
void TIOParams::SetImageIndex(int index) {
  ImageIndex = index;
  TIFF_ImageIndex = index;
  GIF_ImageIndex = index;
}

// For example, a reader that found no resolution leaves 0, which becomes 300; a stored 1 is
// treated the same way.
void TIOParams::FixResolution() {
  if (DpiX < 2) DpiX = kDefaultDpi;
  if (DpiY < 2) DpiY = kDefaultDpi;
}

// Restores every per-format option and per-format descriptive field. It is called from
// SetDefaultParams, so a load, which only runs ResetInfo, keeps these options as the caller set
// them.
void TIOParams::ResetPerFormatDefaults() {
  JPEG_Quality = 80;
  JPEG_ColorSpace = ioJPEG_YCbCr;
  JPEG_DCTMethod = ioJPEG_ISLOW;
  JPEG_CromaSubsampling = ioJPEG_HIGH;
  JPEG_OptimalHuffman = false;
  JPEG_Smooth = 0;
  JPEG_Progressive = false;
  JPEG_Scale = ioJPEG_FULLSIZE;
  JPEG_Scale_Used = 1;
  JPEG_EnableAdjustOrientation = false;
  JPEG_GetExifThumbnail = false;
  // The marker list is also cleared by ResetInfo, because it describes the last file rather than
  // an option.
  JPEG_MarkerList.Clear();
  JPEG_WarningTot = 0;
  JPEG_WarningCode = 0;

  PNG_Interlaced = false;
  PNG_Background = clBlack;
  PNG_Filter = ioPNG_FILTER_NONE;
  PNG_Compression = 5;
  PNG_TextKeys.clear();
  PNG_TextValues.clear();

  GIF_Version = "GIF89a";
  GIF_ImageIndex = 0;
  GIF_ImageCount = 0;
  GIF_XPos = GIF_YPos = 0;
  GIF_DelayTime = 0;
  GIF_FlagTranspColor = false;
  GIF_TranspColor = TRGB{};
  GIF_Interlaced = false;
  GIF_WinWidth = GIF_WinHeight = 0;
  GIF_Background = TRGB{};
  GIF_Ratio = 0;
  GIF_Action = ioGIF_DrawBackground;
  GIF_LZWDecompFunc = nullptr;
  GIF_LZWCompFunc = nullptr;
  GIF_Comments.clear();

  TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIFF_PhotometInterpret = ioTIFF_RGB;
  TIFF_PlanarConf = 1;
  TIFF_ImageIndex = 0;
  TIFF_SubIndex = -1;
  TIFF_XPos = TIFF_YPos = 0;
  TIFF_GetTile = -1;
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TIFF_PageNumber = -1;
  TIFF_PageCount = -1;
  TIFF_Orientation = 1;
  TIFF_EnableAdjustOrientation = false;
  TIFF_LZWDecompFunc = nullptr;
  TIFF_LZWCompFunc = nullptr;
  TIFF_JPEGQuality = 80;
  TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  TIFF_FillOrder = 1;
  TIFF_ZIPCompression = 1;
  TIFF_ByteOrder = ioLittleEndian;
  TIFF_ImageCount = 0;

  BMP_Version = ioBMP_BM3;
  BMP_Compression = ioBMP_UNCOMPRESSED;
  BMP_HandleTransparency = false;

  PCX_Version = 5;
  PCX_Compression = ioPCX_RLE;

  TGA_Compressed = true;
  TGA_XPos = TGA_YPos = 0;
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  // The Targa date holds the time of this reset, not the time of a later save, unless the caller
  // sets it.
  TGA_Date = TIODateTime::Now();
  TGA_Background = TRGB{};
  TGA_AspectRatio = 1.0;
  TGA_Gamma = 2.2;
  TGA_GrayLevel = false;

  PSD_LoadLayers = false;
  PSD_ReplaceLayers = true;
  PSD_HasPremultipliedAlpha = false;
}

void TIOParams::SetDefaultParams() {
  // Clears the palette and zeroes its count together, so the two never disagree.
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  IsNativePixelFormat = false;
  // With no owner, or with an owner that has no buffer, the size starts at 0 x 0.
  const TIKBitmap* b = fImageIO ? fImageIO->OwnerBitmap() : nullptr;
  Width = b ? b->Width() : 0;
  Height = b ? b->Height() : 0;
  OriginalWidth = OriginalHeight = 0;
  DpiX = DpiY = kDefaultDpi;
  ImageIndex = 0;
  ImageCount = 0;
  GetThumbnail = false;
  IsResource = false;
  EnableAdjustOrientation = false;
  ResetPerFormatDefaults();
  IPTC_Info.Clear();
  ImagingAnnot.clear();
  XMP_Info.clear();
  ResetEXIF();
  InputICCProfile.Clear();
  OutputICCProfile.Clear();
  DefaultICCProfile.Clear();
}

// Unlike SetDefaultParams, this drops only the input profile; the output and default profiles
// survive loads as options.
void TIOParams::ResetInfo() {
  IPTC_Info.Clear();
  ImagingAnnot.clear();
  JPEG_MarkerList.Clear();
  ResetEXIF();
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  XMP_Info.clear();
  InputICCProfile.Clear();
}

// Values for a missing tag are -1 for most measurements and -1000 for brightness and exposure
// bias, which can be negative. Counts, sizes and GPS values use 0.
void TIOParams::ResetEXIF() {
  EXIF_Tags.clear();
  EXIF_HasEXIFData = false;
  // Frees the thumbnail picture rather than keeping an empty one.
  EXIF_Bitmap.reset();
  EXIF_ImageDescription.clear();
  EXIF_Make.clear();
  EXIF_Model.clear();
  EXIF_Orientation = 0;
  EXIF_XResolution = 0;
  EXIF_YResolution = 0;
  EXIF_ResolutionUnit = 0;
  EXIF_Software.clear();
  EXIF_Artist.clear();
  EXIF_DateTime.clear();
  EXIF_Copyright.clear();
  EXIF_ExposureTime = -1;
  EXIF_FNumber = -1;
  EXIF_ExposureProgram = -1;
  EXIF_ISOSpeedRatings = 0;
  EXIF_ExifVersion.clear();
  EXIF_DateTimeOriginal.clear();
  EXIF_DateTimeDigitized.clear();
  EXIF_ShutterSpeedValue = -1;
  EXIF_ApertureValue = -1;
  EXIF_BrightnessValue = -1000;
  EXIF_ExposureBiasValue = -1000;
  EXIF_MaxApertureValue = -1;
  EXIF_SubjectDistance = -1;
  EXIF_MeteringMode = -1;
  EXIF_LightSource = -1;
  EXIF_Flash = -1;
  EXIF_FocalLength = -1;
  EXIF_UserComment.clear();
  EXIF_ColorSpace = -1;
  EXIF_ExifImageWidth = 0;
  EXIF_ExifImageHeight = 0;
  EXIF_WhiteBalance = -1;
  EXIF_FocalLengthIn35mmFilm = 0;
  EXIF_HasGPSData = false;
  EXIF_GPSLatitudeRef.clear();
  EXIF_GPSLatitude = 0;
  EXIF_GPSLongitudeRef.clear();
  EXIF_GPSLongitude = 0;
  EXIF_GPSAltitudeRef = -1;
  EXIF_GPSAltitude = 0;
}

// The copy assignment also takes source's owner pointer, so the owner is saved first and restored
// afterwards. The thumbnail, lists and strings are copied deeply by their own copy operations.
void TIOParams::Assign(const TIOParams& source) {
  if (this == &source) return;
  TIOParamsOwner* owner = fImageIO;
  *this = source;
  fImageIO = owner;
}

} // namespace ink
