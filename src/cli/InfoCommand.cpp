// inkvale info INPUT: loads INPUT and prints what the reader found, one "key: value" line
// each.

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/Command.h"
#include "cli/ImageCommands.h"
#include "cli/LoadImage.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"

namespace ink::cli {

namespace {

void PrintInfoUsage(FILE* out) {
  std::fprintf(out, "Usage: inkvale info INPUT\n"
                    "\n"
                    "Loads an image file and prints its parameters as \"key: value\" lines.\n");
}

const char* YesNo(bool v) { return v ? "yes" : "no"; }

const char* JpegColorSpaceName(TIOJPEGColorSpace c) {
  switch (c) {
  case ioJPEG_RGB:
    return "RGB";
  case ioJPEG_GRAYLEV:
    return "grey";
  case ioJPEG_YCbCr:
    return "YCbCr";
  case ioJPEG_CMYK:
    return "CMYK";
  case ioJPEG_YCbCrK:
    return "YCCK";
  }
  return "unknown";
}

const char* TiffCompressionName(TIOTIFFCompression c) {
  switch (c) {
  case ioTIFF_UNCOMPRESSED:
    return "none";
  case ioTIFF_CCITT1D:
    return "CCITT modified Huffman";
  case ioTIFF_G3FAX1D:
    return "CCITT group 3, one-dimensional";
  case ioTIFF_G3FAX2D:
    return "CCITT group 3, two-dimensional";
  case ioTIFF_G4FAX:
    return "CCITT group 4";
  case ioTIFF_LZW:
    return "LZW";
  case ioTIFF_OLDJPEG:
    return "old-style JPEG";
  case ioTIFF_JPEG:
    return "JPEG";
  case ioTIFF_PACKBITS:
    return "PackBits";
  case ioTIFF_ZIP:
    return "Deflate (8)";
  case ioTIFF_DEFLATE:
    return "Deflate (32946)";
  case ioTIFF_UNKNOWN:
    break;
  }
  return "unknown";
}

const char* TiffPhotometricName(TIOTIFFPhotometInterpret p) {
  switch (p) {
  case ioTIFF_WHITEISZERO:
    return "WhiteIsZero";
  case ioTIFF_BLACKISZERO:
    return "BlackIsZero";
  case ioTIFF_RGB:
    return "RGB";
  case ioTIFF_RGBPALETTE:
    return "palette";
  case ioTIFF_TRANSPMASK:
    return "transparency mask";
  case ioTIFF_CMYK:
    return "CMYK";
  case ioTIFF_YCBCR:
    return "YCbCr";
  case ioTIFF_CIELAB:
    return "CIELab";
  }
  return "unknown";
}

const char* BmpVersionName(TIOBMPVersion v) {
  switch (v) {
  case ioBMP_BM:
    return "Windows (other header size)";
  case ioBMP_BM3:
    return "Windows 3";
  case ioBMP_BMOS2V1:
    return "OS/2 version 1";
  case ioBMP_BMOS2V2:
    return "OS/2 version 2";
  }
  return "unknown";
}

} // namespace

int RunInfo(std::span<char*> args) {
  if (args.size() == 1 && (std::string_view(args[0]) == "-h" || std::string_view(args[0]) == "--help")) {
    PrintInfoUsage(stdout);
    return kExitOk;
  }
  if (args.size() != 1) {
    PrintInfoUsage(stderr);
    return kExitUsage;
  }
  const std::string input = args[0];
  TIKBitmap bitmap;
  TImageIO io;
  if (!LoadForCommand(io, bitmap, input)) return kExitFailure;
  const TIOParams& p = io.Params();
  const TIKFileFormatInfo* info = FindFormatByType(BuiltinFileFormats(), p.FileType);
  std::printf("file: %s\n", input.c_str());
  std::printf("format: %.*s\n", info ? static_cast<int>(info->FullName.size()) : 7,
              info ? info->FullName.data() : "unknown");
  std::printf("width: %d\n", bitmap.Width());
  std::printf("height: %d\n", bitmap.Height());
  std::printf("pixel format: %s\n", PixelFormatName(bitmap.PixelFormat()));
  std::printf("bits per sample: %d\n", p.BitsPerSample);
  std::printf("samples per pixel: %d\n", p.SamplesPerPixel);
  std::printf("dpi: %d x %d\n", p.DpiX, p.DpiY);
  std::printf("alpha: %s\n", YesNo(bitmap.HasAlphaChannel()));
  std::printf("colour map size: %d\n", p.ColorMapCount);
  std::printf("frames: %d\n", p.ImageCount);
  switch (p.FileType) {
  case ioJPEG:
    std::printf("jpeg progressive: %s\n", YesNo(p.JPEG_Progressive));
    std::printf("jpeg colour space: %s\n", JpegColorSpaceName(p.JPEG_ColorSpace));
    std::printf("jpeg scale: 1/%d\n", p.JPEG_Scale_Used);
    std::printf("jpeg markers: %d\n", p.JPEG_MarkerList.Count());
    std::printf("jpeg warnings: %d\n", p.JPEG_WarningTot);
    std::printf("exif: %s\n", YesNo(p.EXIF_HasEXIFData));
    if (p.EXIF_HasEXIFData) std::printf("exif orientation: %d\n", p.EXIF_Orientation);
    std::printf("icc profile bytes: %zu\n", p.InputICCProfile.Raw.size());
    break;
  case ioPNG:
    std::printf("png interlaced: %s\n", YesNo(p.PNG_Interlaced));
    std::printf("png texts: %zu\n", p.PNG_TextKeys.size());
    for (size_t i = 0; i < p.PNG_TextKeys.size() && i < p.PNG_TextValues.size(); ++i)
      std::printf("png text %s: %s\n", p.PNG_TextKeys[i].c_str(), p.PNG_TextValues[i].c_str());
    break;
  case ioGIF:
    std::printf("gif version: %s\n", p.GIF_Version.c_str());
    std::printf("gif screen: %d x %d\n", p.GIF_WinWidth, p.GIF_WinHeight);
    std::printf("gif interlaced: %s\n", YesNo(p.GIF_Interlaced));
    std::printf("gif transparent colour: %s\n", YesNo(p.GIF_FlagTranspColor));
    std::printf("gif comments: %zu\n", p.GIF_Comments.size());
    break;
  case ioBMP:
    std::printf("bmp header: %s\n", BmpVersionName(p.BMP_Version));
    std::printf("bmp compression: %s\n", p.BMP_Compression == ioBMP_RLE ? "RLE" : "none");
    break;
  case ioPCX:
    std::printf("pcx version: %d\n", p.PCX_Version);
    std::printf("pcx compression: %s\n", p.PCX_Compression == ioPCX_RLE ? "RLE" : "none");
    break;
  case ioTIFF:
    std::printf("tiff pages: %d\n", p.ImageCount);
    std::printf("tiff compression: %s\n", TiffCompressionName(p.TIFF_Compression));
    std::printf("tiff photometric: %s\n", TiffPhotometricName(p.TIFF_PhotometInterpret));
    std::printf("tiff byte order: %s\n", p.TIFF_ByteOrder == ioBigEndian ? "big-endian" : "little-endian");
    std::printf("tiff planar configuration: %d\n", p.TIFF_PlanarConf);
    std::printf("tiff fill order: %d\n", p.TIFF_FillOrder);
    break;
  case ioTGA:
    std::printf("tga compression: %s\n", p.TGA_Compressed ? "RLE" : "none");
    std::printf("tga id: %s\n", p.TGA_Descriptor.c_str());
    std::printf("tga author: %s\n", p.TGA_Author.c_str());
    std::printf("tga job name: %s\n", p.TGA_ImageName.c_str());
    std::printf("tga gamma: %g\n", p.TGA_Gamma);
    std::printf("tga aspect ratio: %g\n", p.TGA_AspectRatio);
    break;
  default:
    break;
  }
  return kExitOk;
}

} // namespace ink::cli
