#include "io/FormatRegistry.h"

#include <array>
#include <cctype>

namespace ink {

namespace {

// Built-in formats are read and written by their own loaders; these functions only mark
// them readable and writable in the table.
void BuiltinRead(TStream&, TIKBitmap&, TIOParams&, TProgressRec&, bool) {}
void BuiltinWrite(TStream&, TIKBitmap&, TIOParams&, TProgressRec&) {}

constexpr std::array<TIKFileFormatInfo, 8> kBuiltin{{
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, ppTIFF, BuiltinRead, BuiltinWrite, nullptr},
    {ioGIF, "CompuServe Bitmap", "GIF", true, ppGIF, BuiltinRead, BuiltinWrite, nullptr},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, ppJPEG, BuiltinRead, BuiltinWrite, nullptr},
    {ioPCX, "PaintBrush", "PCX", true, ppPCX, BuiltinRead, BuiltinWrite, nullptr},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, ppBMP, BuiltinRead, BuiltinWrite, nullptr},
    {ioPNG, "Portable Network Graphics", "PNG", true, ppPNG, BuiltinRead, BuiltinWrite, nullptr},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, ppTGA, BuiltinRead, BuiltinWrite, nullptr},
    {ioPSD, "Photoshop PSD", "PSD", true, 0, BuiltinRead, BuiltinWrite, nullptr},
}};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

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
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) return false;
  std::string_view list = info.Extensions;
  while (!list.empty()) {
    const size_t semi = list.find(';');
    const std::string_view item = list.substr(0, semi);
    if (EqualNoCase(item, ext)) return true;
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return false;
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

} // namespace ink
