#include "io/IOParams.h"

#include <algorithm>
#include <ctime>


namespace ink {

TIODateTime TIODateTime::Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TIODateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TIOParams::TIOParams(TIOParamsOwner* owner) : fImageIO(owner) { SetDefaultParams(); }

TIOParams::~TIOParams() = default;

void TIOParams::FreeColorMap() {
  ColorMap.clear();
  ColorMapCount = 0;
}

void TIOParams::SetImageIndex(int index) {
  ImageIndex = index;
  TIFF_ImageIndex = index;
  DCX_ImageIndex = index;
  GIF_ImageIndex = index;
  ICO_ImageIndex = index;
  CUR_ImageIndex = index;
}

void TIOParams::FixResolution() {
  if (DpiX < 2) DpiX = kDefaultDpi;
  if (DpiY < 2) DpiY = kDefaultDpi;
}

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

  DCX_ImageIndex = ICO_ImageIndex = CUR_ImageIndex = 0;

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
  FreeColorMap();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  IsNativePixelFormat = false;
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
  PXM_Comments.clear();
  DICOM_Tags.clear();
  ResetEXIF();
  InputICCProfile.Clear();
  OutputICCProfile.Clear();
  DefaultICCProfile.Clear();
}

void TIOParams::ResetInfo() {
  IPTC_Info.Clear();
  ImagingAnnot.clear();
  JPEG_MarkerList.Clear();
  ResetEXIF();
  GIF_Comments.clear();
  DICOM_Tags.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments.clear();
  XMP_Info.clear();
  InputICCProfile.Clear();
}

void TIOParams::ResetEXIF() {
  EXIF_Tags.clear();
  EXIF_HasEXIFData = false;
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

void TIOParams::Assign(const TIOParams& s) {
  if (this == &s) return;
  TIOParamsOwner* owner = fImageIO;
  // Every plain field first, then the owned objects.
  FileName = s.FileName;
  FileType = s.FileType;
  BitsPerSample = s.BitsPerSample;
  SamplesPerPixel = s.SamplesPerPixel;
  Width = s.Width;
  Height = s.Height;
  DpiX = s.DpiX;
  DpiY = s.DpiY;
  ColorMap = s.ColorMap;
  ColorMapCount = s.ColorMapCount;
  ImageIndex = s.ImageIndex;
  ImageCount = s.ImageCount;
  GetThumbnail = s.GetThumbnail;
  IsResource = s.IsResource;
  EnableAdjustOrientation = s.EnableAdjustOrientation;
  OriginalWidth = s.OriginalWidth;
  OriginalHeight = s.OriginalHeight;
  IsNativePixelFormat = s.IsNativePixelFormat;

  JPEG_Quality = s.JPEG_Quality;
  JPEG_ColorSpace = s.JPEG_ColorSpace;
  JPEG_DCTMethod = s.JPEG_DCTMethod;
  JPEG_CromaSubsampling = s.JPEG_CromaSubsampling;
  JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
  JPEG_Smooth = s.JPEG_Smooth;
  JPEG_Progressive = s.JPEG_Progressive;
  JPEG_Scale = s.JPEG_Scale;
  JPEG_Scale_Used = s.JPEG_Scale_Used;
  JPEG_EnableAdjustOrientation = s.JPEG_EnableAdjustOrientation;
  JPEG_GetExifThumbnail = s.JPEG_GetExifThumbnail;
  JPEG_MarkerList = s.JPEG_MarkerList;
  JPEG_WarningTot = s.JPEG_WarningTot;
  JPEG_WarningCode = s.JPEG_WarningCode;

  PNG_Interlaced = s.PNG_Interlaced;
  PNG_Background = s.PNG_Background;
  PNG_Filter = s.PNG_Filter;
  PNG_Compression = s.PNG_Compression;
  PNG_TextKeys = s.PNG_TextKeys;
  PNG_TextValues = s.PNG_TextValues;

  GIF_Version = s.GIF_Version;
  GIF_ImageIndex = s.GIF_ImageIndex;
  GIF_ImageCount = s.GIF_ImageCount;
  GIF_XPos = s.GIF_XPos;
  GIF_YPos = s.GIF_YPos;
  GIF_DelayTime = s.GIF_DelayTime;
  GIF_FlagTranspColor = s.GIF_FlagTranspColor;
  GIF_TranspColor = s.GIF_TranspColor;
  GIF_Interlaced = s.GIF_Interlaced;
  GIF_WinWidth = s.GIF_WinWidth;
  GIF_WinHeight = s.GIF_WinHeight;
  GIF_Background = s.GIF_Background;
  GIF_Ratio = s.GIF_Ratio;
  GIF_Action = s.GIF_Action;
  GIF_LZWDecompFunc = s.GIF_LZWDecompFunc;
  GIF_LZWCompFunc = s.GIF_LZWCompFunc;
  GIF_Comments = s.GIF_Comments;

  TIFF_Compression = s.TIFF_Compression;
  TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
  TIFF_PlanarConf = s.TIFF_PlanarConf;
  TIFF_ImageIndex = s.TIFF_ImageIndex;
  TIFF_SubIndex = s.TIFF_SubIndex;
  TIFF_XPos = s.TIFF_XPos;
  TIFF_YPos = s.TIFF_YPos;
  TIFF_GetTile = s.TIFF_GetTile;
  TIFF_DocumentName = s.TIFF_DocumentName;
  TIFF_ImageDescription = s.TIFF_ImageDescription;
  TIFF_PageName = s.TIFF_PageName;
  TIFF_PageNumber = s.TIFF_PageNumber;
  TIFF_PageCount = s.TIFF_PageCount;
  TIFF_Orientation = s.TIFF_Orientation;
  TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation;
  TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc;
  TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;
  TIFF_JPEGQuality = s.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = s.TIFF_JPEGColorSpace;
  TIFF_FillOrder = s.TIFF_FillOrder;
  TIFF_ZIPCompression = s.TIFF_ZIPCompression;
  TIFF_ByteOrder = s.TIFF_ByteOrder;
  TIFF_ImageCount = s.TIFF_ImageCount;
  DCX_ImageIndex = s.DCX_ImageIndex;
  ICO_ImageIndex = s.ICO_ImageIndex;
  CUR_ImageIndex = s.CUR_ImageIndex;

  BMP_Version = s.BMP_Version;
  BMP_Compression = s.BMP_Compression;
  BMP_HandleTransparency = s.BMP_HandleTransparency;
  PCX_Version = s.PCX_Version;
  PCX_Compression = s.PCX_Compression;
  TGA_Compressed = s.TGA_Compressed;
  TGA_XPos = s.TGA_XPos;
  TGA_YPos = s.TGA_YPos;
  TGA_Descriptor = s.TGA_Descriptor;
  TGA_Author = s.TGA_Author;
  TGA_ImageName = s.TGA_ImageName;
  TGA_Date = s.TGA_Date;
  TGA_Background = s.TGA_Background;
  TGA_AspectRatio = s.TGA_AspectRatio;
  TGA_Gamma = s.TGA_Gamma;
  TGA_GrayLevel = s.TGA_GrayLevel;
  PSD_LoadLayers = s.PSD_LoadLayers;
  PSD_ReplaceLayers = s.PSD_ReplaceLayers;
  PSD_HasPremultipliedAlpha = s.PSD_HasPremultipliedAlpha;

  EXIF_HasEXIFData = s.EXIF_HasEXIFData;
  EXIF_Bitmap = s.EXIF_Bitmap ? std::make_unique<TIKBitmap>(*s.EXIF_Bitmap) : nullptr;
  EXIF_Tags = s.EXIF_Tags;
  EXIF_ImageDescription = s.EXIF_ImageDescription;
  EXIF_Make = s.EXIF_Make;
  EXIF_Model = s.EXIF_Model;
  EXIF_Orientation = s.EXIF_Orientation;
  EXIF_XResolution = s.EXIF_XResolution;
  EXIF_YResolution = s.EXIF_YResolution;
  EXIF_ResolutionUnit = s.EXIF_ResolutionUnit;
  EXIF_Software = s.EXIF_Software;
  EXIF_Artist = s.EXIF_Artist;
  EXIF_DateTime = s.EXIF_DateTime;
  EXIF_Copyright = s.EXIF_Copyright;
  EXIF_ExposureTime = s.EXIF_ExposureTime;
  EXIF_FNumber = s.EXIF_FNumber;
  EXIF_ExposureProgram = s.EXIF_ExposureProgram;
  EXIF_ISOSpeedRatings = s.EXIF_ISOSpeedRatings;
  EXIF_ExifVersion = s.EXIF_ExifVersion;
  EXIF_DateTimeOriginal = s.EXIF_DateTimeOriginal;
  EXIF_DateTimeDigitized = s.EXIF_DateTimeDigitized;
  EXIF_ShutterSpeedValue = s.EXIF_ShutterSpeedValue;
  EXIF_ApertureValue = s.EXIF_ApertureValue;
  EXIF_BrightnessValue = s.EXIF_BrightnessValue;
  EXIF_ExposureBiasValue = s.EXIF_ExposureBiasValue;
  EXIF_MaxApertureValue = s.EXIF_MaxApertureValue;
  EXIF_SubjectDistance = s.EXIF_SubjectDistance;
  EXIF_MeteringMode = s.EXIF_MeteringMode;
  EXIF_LightSource = s.EXIF_LightSource;
  EXIF_Flash = s.EXIF_Flash;
  EXIF_FocalLength = s.EXIF_FocalLength;
  EXIF_UserComment = s.EXIF_UserComment;
  EXIF_ColorSpace = s.EXIF_ColorSpace;
  EXIF_ExifImageWidth = s.EXIF_ExifImageWidth;
  EXIF_ExifImageHeight = s.EXIF_ExifImageHeight;
  EXIF_WhiteBalance = s.EXIF_WhiteBalance;
  EXIF_FocalLengthIn35mmFilm = s.EXIF_FocalLengthIn35mmFilm;
  EXIF_HasGPSData = s.EXIF_HasGPSData;
  EXIF_GPSLatitudeRef = s.EXIF_GPSLatitudeRef;
  EXIF_GPSLatitude = s.EXIF_GPSLatitude;
  EXIF_GPSLongitudeRef = s.EXIF_GPSLongitudeRef;
  EXIF_GPSLongitude = s.EXIF_GPSLongitude;
  EXIF_GPSAltitudeRef = s.EXIF_GPSAltitudeRef;
  EXIF_GPSAltitude = s.EXIF_GPSAltitude;

  IPTC_Info = s.IPTC_Info;
  ImagingAnnot = s.ImagingAnnot;
  XMP_Info = s.XMP_Info;
  PXM_Comments = s.PXM_Comments;
  DICOM_Tags = s.DICOM_Tags;
  InputICCProfile = s.InputICCProfile;
  OutputICCProfile = s.OutputICCProfile;
  DefaultICCProfile = s.DefaultICCProfile;
  fImageIO = owner;
}

} // namespace ink
