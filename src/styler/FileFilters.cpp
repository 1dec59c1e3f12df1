/*
 * Builds the open and save dialog filter lists from two fixed tables of format rows. A row is kept
 * only when the format's built-in codec can read it (open) or write it (save). The open list then
 * gains a first row whose patterns join those of every kept row.
 */
#include "styler/FileFilters.h"

#include <array>
#include <string_view>

#include "io/FormatRegistry.h"

namespace ink {

namespace {

struct TFilterRow {
  std::string_view description;
  std::string_view patterns;
  int fileType;
};

constexpr std::array<TFilterRow, 8> kOpenRows{{
    {"JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg", ioJPEG},
    {"Photoshop (*.psd)", "*.psd", ioPSD},
    {"Portable Network Graphics (*.png)", "*.png", ioPNG},
    {"CompuServe GIF (*.gif)", "*.gif", ioGIF},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle", ioBMP},
    {"PaintBrush (*.pcx)", "*.pcx", ioPCX},
    {"TIFF (*.tif;*.tiff)", "*.tif;*.tiff", ioTIFF},
    {"Targa (*.tga;*.targa)", "*.tga;*.targa", ioTGA},
}};

constexpr std::array<TFilterRow, 8> kSaveRows{{
    {"JPEG (*.jpg)", "*.jpg", ioJPEG},
    {"Photoshop (*.psd)", "*.psd", ioPSD},
    {"Portable Network Graphics (*.png)", "*.png", ioPNG},
    {"CompuServe GIF (*.gif)", "*.gif", ioGIF},
    {"Windows Bitmap (*.bmp)", "*.bmp", ioBMP},
    {"PaintBrush (*.pcx)", "*.pcx", ioPCX},
    {"TIFF (*.tif)", "*.tif", ioTIFF},
    {"Targa (*.tga)", "*.tga", ioTGA},
}};

// Keeps, in table order, the rows for which available(fileType) is true.
std::vector<TFileFilter> Available(const std::array<TFilterRow, 8>& rows, bool (*available)(int)) {
  std::vector<TFileFilter> list;
  for (const TFilterRow& r : rows)
    if (available(r.fileType)) list.push_back({std::string(r.description), std::string(r.patterns), r.fileType});
  return list;
}

} // namespace

// False when the build has no format entry for the type.
bool CodecReads(int fileType) {
  const TIKFileFormatInfo* info = FindBuiltinFormat(fileType);
  return info && CanRead(*info);
}

bool CodecWrites(int fileType) {
  const TIKFileFormatInfo* info = FindBuiltinFormat(fileType);
  return info && CanWrite(*info);
}

std::vector<TFileFilter> OpenImageFilters() {
  std::vector<TFileFilter> list = Available(kOpenRows, CodecReads);
  std::string all;
  // Joins with ';' between patterns: JPEG and PNG kept give "*.jpg;*.jpeg;*.png". With no readable
  // format the row is still added, with empty patterns.
  for (const TFileFilter& f : list) all += (all.empty() ? "" : ";") + f.Patterns;
  list.insert(list.begin(), {"All Graphic Files", all, 0});
  return list;
}

std::vector<TFileFilter> SaveImageFilters() { return Available(kSaveRows, CodecWrites); }

} // namespace ink
