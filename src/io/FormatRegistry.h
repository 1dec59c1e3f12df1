#pragma once
// The format registry: one explicit table of the image formats, in registration order, and
// the look-ups by file-name extension and by type code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/IOParams.h"

namespace ink {

// Codec function shapes for formats added from outside the built-in set.
using TIKReadImageStream = void (*)(TStream& stream, TIKBitmap& bitmap, TIOParams& params,
                                    TProgressRec& progress, bool preview);
using TIKWriteImageStream = void (*)(TStream& stream, TIKBitmap& bitmap, TIOParams& params,
                                     TProgressRec& progress);
using TIKTryImageStream = bool (*)(TStream& stream, int tryingFormat);

// Pages of the parameters dialog, as a 16-bit set.
using TPreviewParams = uint16_t;
inline constexpr TPreviewParams ppJPEG = 4;
inline constexpr TPreviewParams ppTIFF = 8;
inline constexpr TPreviewParams ppGIF = 16;
inline constexpr TPreviewParams ppBMP = 32;
inline constexpr TPreviewParams ppPCX = 64;
inline constexpr TPreviewParams ppPNG = 128;
inline constexpr TPreviewParams ppTGA = 256;

// Type codes of the built-in formats.
inline constexpr int ioTIFF = 1;
inline constexpr int ioGIF = 2;
inline constexpr int ioJPEG = 3;
inline constexpr int ioPCX = 4;
inline constexpr int ioBMP = 5;
inline constexpr int ioPNG = 8;
inline constexpr int ioTGA = 11;
inline constexpr int ioPSD = 24;

struct TIKFileFormatInfo {
  int FileType = 0;
  std::string_view FullName;
  std::string_view Extensions; // upper case, without dots, separated by ";"
  bool InternalFormat = false;
  TPreviewParams DialogPage = 0;
  TIKReadImageStream ReadFunction = nullptr;
  TIKWriteImageStream WriteFunction = nullptr;
  TIKTryImageStream TryFunction = nullptr;
};

// The built-in formats, in registration order.
std::span<const TIKFileFormatInfo> BuiltinFileFormats();

// Lower-cased extension of a file name with its dot (".jpg"): everything from the last "."
// after the last path separator; empty when there is none.
std::string ExtractFileExt(std::string_view fileName);

// True when ext (with or without its leading dot, any case) is one of info's extensions.
bool HasExtension(const TIKFileFormatInfo& info, std::string_view ext);

// First entry of formats with that extension (entries in order, extensions in their
// written order); null when none.
const TIKFileFormatInfo* FindFormatByExtension(std::span<const TIKFileFormatInfo> formats,
                                               std::string_view ext);
// First entry with that type code; null when none.
const TIKFileFormatInfo* FindFormatByType(std::span<const TIKFileFormatInfo> formats, int fileType);

} // namespace ink
