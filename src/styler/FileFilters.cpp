#include "styler/FileFilters.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/Bitmap.h"
#include "core/Stream.h"
#include "io/Codecs.h"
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

// A codec that is not built refuses every stream with NotAvailable before it looks at a
// byte; a built one gives some other answer for an empty stream (a bad signature, say) or
// for a tiny picture. Asking it so is the only way to know without a list kept by hand.
TCodecStatus ProbeLoad(const TBuiltinCodec& codec) {
  TMemoryReadStream empty(std::span<const uint8_t>{});
  TIKBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TCodecContext context;
  return codec.Load(empty, bitmap, params, progress, context).Status;
}

TCodecStatus ProbeSave(const TBuiltinCodec& codec) {
  TMemoryStream sink;
  TIKBitmap bitmap(1, 1, ik24RGB);
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TCodecContext context;
  return codec.Save(sink, bitmap, params, progress, context).Status;
}

std::vector<TFileFilter> Available(const std::array<TFilterRow, 8>& rows, bool (*available)(int)) {
  std::vector<TFileFilter> list;
  for (const TFilterRow& r : rows)
    if (available(r.fileType)) list.push_back({std::string(r.description), std::string(r.patterns), r.fileType});
  return list;
}

} // namespace

bool CodecReads(int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  return codec && codec->Load && ProbeLoad(*codec) != TCodecStatus::NotAvailable;
}

bool CodecWrites(int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  return codec && codec->Save && ProbeSave(*codec) != TCodecStatus::NotAvailable;
}

std::vector<TFileFilter> OpenImageFilters() {
  std::vector<TFileFilter> list = Available(kOpenRows, CodecReads);
  std::string all;
  for (const TFileFilter& f : list) all += (all.empty() ? "" : ";") + f.Patterns;
  list.insert(list.begin(), {"All Graphic Files", all, 0});
  return list;
}

std::vector<TFileFilter> SaveImageFilters() { return Available(kSaveRows, CodecWrites); }

} // namespace ink
