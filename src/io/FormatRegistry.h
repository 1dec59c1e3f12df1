#pragma once
// The format registry: one explicit table of the image formats, in registration order. Each
// row says what the dispatch, the command line and the README need to know of a format: its
// names, its extensions (for loading, and the list the save table checks), and its reader
// and writer, absent when this build has no codec for it. A codec plugs in by filling
// `Load` and `Save` in its row (FormatRegistry.cpp) and living in its own folder src/io/<fmt>/.
//
//   row ──► CanRead / CanWrite ──► dispatch (TImageIO), command-line help, README list
//
// Formats added from outside the built-in set use the same record with InternalFormat false
// and their ReadFunction / WriteFunction.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/Codecs.h"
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
  TIKReadImageStream ReadFunction = nullptr;   // formats added from outside only
  TIKWriteImageStream WriteFunction = nullptr; // formats added from outside only
  TIKTryImageStream TryFunction = nullptr;

  // ---- built-in formats
  std::string_view Name;           // short name that prefixes the format's messages ("JPEG")
  std::string_view SaveExtensions; // what the save table checks, same notation as Extensions
  int SaveRank = 0;                // the row's place in the save table (1 first)
  size_t ReadBufferSize = 0;       // a buffered stream of this size wraps file loads; 0: none
  TCodecLoad Load = nullptr;       // null: no reader for the format in this build
  TCodecSave Save = nullptr;       // null: no writer for the format in this build
};

// True when this build reads (writes) the format: a built-in format with its codec in the
// build, or a format added from outside with a read (write) function.
bool CanRead(const TIKFileFormatInfo& info);
bool CanWrite(const TIKFileFormatInfo& info);

// The built-in formats, in registration order.
std::span<const TIKFileFormatInfo> BuiltinFileFormats();

// Lower-cased extension of a file name with its dot (".jpg"): everything from the last "."
// after the last path separator; empty when there is none.
std::string ExtractFileExt(std::string_view fileName);

// True when ext (with or without its leading dot, any case) is one of info's extensions.
bool HasExtension(const TIKFileFormatInfo& info, std::string_view ext);
// The same over the save table's list of the format.
bool HasSaveExtension(const TIKFileFormatInfo& info, std::string_view ext);

// First entry of formats with that extension (entries in order, extensions in their
// written order); null when none.
const TIKFileFormatInfo* FindFormatByExtension(std::span<const TIKFileFormatInfo> formats,
                                               std::string_view ext);
// First entry with that type code; null when none.
const TIKFileFormatInfo* FindFormatByType(std::span<const TIKFileFormatInfo> formats, int fileType);
// The built-in format with that type code; null when none.
const TIKFileFormatInfo* FindBuiltinFormat(int fileType);

// The save table's choice: the built-in rows in save order, the first whose save extensions
// hold ext (lower case, with its dot) or whose code is imageFormat; null when none.
const TIKFileFormatInfo* FindSaveFormat(std::string_view ext, int imageFormat);

} // namespace ink
