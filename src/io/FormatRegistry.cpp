#include "io/FormatRegistry.h"

#include <array>
#include <cctype>

namespace ink {

namespace {

// JPEG and TIFF decoders read in small pieces, so their file loads go through a buffer.
constexpr size_t kJpegReadBuffer = 65536;
constexpr size_t kTiffReadBuffer = 8192;

// The built-in formats in registration order. SaveExtensions and SaveRank are the save
// table, which checks its rows in its own order and differs from the load list in places:
// ".win" writes Targa although no load entry lists it, ".xif" and ".pix" reach their writer
// only through the registry. A format without Load and Save has no codec in this build: it
// stays registered (its extensions are known) but CanRead and CanWrite answer false.
// clang-format off
constexpr std::array<TIKFileFormatInfo, 8> kBuiltin{{
    {.FileType = ioTIFF, .FullName = "TIFF Bitmap", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
     .InternalFormat = true, .DialogPage = ppTIFF, .Name = "TIFF", .SaveExtensions = "TIF;TIFF;FAX;G3F;G3N",
     .SaveRank = 4, .ReadBufferSize = kTiffReadBuffer, .Load = LoadTiffStream, .Save = SaveTiffStream},
    {.FileType = ioGIF, .FullName = "CompuServe Bitmap", .Extensions = "GIF", .InternalFormat = true,
     .DialogPage = ppGIF, .Name = "GIF", .SaveExtensions = "GIF", .SaveRank = 3,
     .Load = LoadGifStream, .Save = SaveGifStream},
    {.FileType = ioJPEG, .FullName = "JPEG Bitmap", .Extensions = "JPG;JPEG;JPE;JIF", .InternalFormat = true,
     .DialogPage = ppJPEG, .Name = "JPEG", .SaveExtensions = "JPG;JPEG;JPE;JIF", .SaveRank = 1,
     .ReadBufferSize = kJpegReadBuffer, .Load = LoadJpegStream, .Save = SaveJpegStream},
    {.FileType = ioPCX, .FullName = "PaintBrush", .Extensions = "PCX", .InternalFormat = true,
     .DialogPage = ppPCX, .Name = "PCX", .SaveExtensions = "PCX", .SaveRank = 2,
     .Load = LoadPcxStream, .Save = SavePcxStream},
    {.FileType = ioBMP, .FullName = "Windows Bitmap", .Extensions = "BMP;DIB;RLE", .InternalFormat = true,
     .DialogPage = ppBMP, .Name = "BMP", .SaveExtensions = "BMP;DIB;RLE", .SaveRank = 6,
     .Load = LoadBmpStream, .Save = SaveBmpStream},
    {.FileType = ioPNG, .FullName = "Portable Network Graphics", .Extensions = "PNG", .InternalFormat = true,
     .DialogPage = ppPNG, .Name = "PNG", .SaveExtensions = "PNG", .SaveRank = 5,
     .Load = LoadPngStream, .Save = SavePngStream},
    {.FileType = ioTGA, .FullName = "Targa Bitmap", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
     .InternalFormat = true, .DialogPage = ppTGA, .Name = "Targa", .SaveExtensions = "TGA;TARGA;VDA;ICB;VST;WIN",
     .SaveRank = 7, .Load = LoadTgaStream, .Save = SaveTgaStream},
    {.FileType = ioPSD, .FullName = "Photoshop PSD", .Extensions = "PSD", .InternalFormat = true,
     .DialogPage = 0, .Name = "PSD", .SaveExtensions = "PSD", .SaveRank = 8,
     .Load = LoadPsdStream, .Save = SavePsdStream},
}};
// clang-format on

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// True when ext (with or without its dot) is one of the ";"-separated items of list.
bool ListHolds(std::string_view list, std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) return false;
  while (!list.empty()) {
    const size_t semi = list.find(';');
    if (EqualNoCase(list.substr(0, semi), ext)) return true;
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return false;
}

} // namespace

bool CanRead(const TIKFileFormatInfo& info) {
  return info.InternalFormat ? info.Load != nullptr : info.ReadFunction != nullptr;
}

bool CanWrite(const TIKFileFormatInfo& info) {
  return info.InternalFormat ? info.Save != nullptr : info.WriteFunction != nullptr;
}

std::span<const TIKFileFormatInfo> BuiltinFileFormats() { return kBuiltin; }

std::string ExtractFileExt(std::string_view name) {
  const size_t sep = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool HasExtension(const TIKFileFormatInfo& info, std::string_view ext) {
  return ListHolds(info.Extensions, ext);
}

bool HasSaveExtension(const TIKFileFormatInfo& info, std::string_view ext) {
  return ListHolds(info.SaveExtensions, ext);
}

const TIKFileFormatInfo* FindFormatByExtension(std::span<const TIKFileFormatInfo> formats,
                                               std::string_view ext) {
  for (const TIKFileFormatInfo& f : formats)
    if (HasExtension(f, ext)) return &f;
  return nullptr;
}

const TIKFileFormatInfo* FindFormatByType(std::span<const TIKFileFormatInfo> formats, int fileType) {
  for (const TIKFileFormatInfo& f : formats)
    if (f.FileType == fileType) return &f;
  return nullptr;
}

const TIKFileFormatInfo* FindBuiltinFormat(int fileType) { return FindFormatByType(kBuiltin, fileType); }

const TIKFileFormatInfo* FindSaveFormat(std::string_view ext, int imageFormat) {
  for (int rank = 1; rank <= static_cast<int>(kBuiltin.size()); ++rank)
    for (const TIKFileFormatInfo& f : kBuiltin)
      if (f.SaveRank == rank && (f.FileType == imageFormat || HasSaveExtension(f, ext))) return &f;
  return nullptr;
}

} // namespace ink
