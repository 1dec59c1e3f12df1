#include "io/ImageIO.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "io/Codecs.h"
#include "io/IOErrors.h"
#include "io/common/BufferedReadStream.h"
#include "io/common/SafeFile.h"
#include "layers/ImageView.h"

namespace ink {

namespace {

// The save table: lower-cased extensions (with their dot) per writer, tried top to bottom.
// ".win" writes Targa here although no load entry lists it.
struct TSaveRow {
  int FileType;
  std::array<std::string_view, 6> Extensions;
};
constexpr std::array<TSaveRow, 8> kSaveTable{{
    {ioJPEG, {".jpg", ".jpeg", ".jpe", ".jif"}},
    {ioPCX, {".pcx"}},
    {ioGIF, {".gif"}},
    {ioTIFF, {".tif", ".tiff", ".fax", ".g3f", ".g3n"}},
    {ioPNG, {".png"}},
    {ioBMP, {".bmp", ".dib", ".rle"}},
    {ioTGA, {".tga", ".targa", ".vda", ".icb", ".vst", ".win"}},
    {ioPSD, {".psd"}},
}};

const TSaveRow* FindSaveRow(const std::string& ext, int imageFormat) {
  for (const TSaveRow& row : kSaveTable) {
    if (row.FileType == imageFormat) return &row;
    for (std::string_view e : row.Extensions)
      if (!e.empty() && e == ext) return &row;
  }
  return nullptr;
}

} // namespace

TImageIO::TImageIO() : m_params(std::make_unique<TIOParams>(this)) {}

TImageIO::~TImageIO() {
  if (m_view) m_view->RemoveBufferListener(this);
}

void TImageIO::SetAttachedView(TImageView* view) {
  if (m_view) m_view->RemoveBufferListener(this);
  m_view = view;
  m_bitmap = nullptr;
  if (m_view) {
    m_view->AddBufferListener(this);
    ViewBufferChanged();
  }
}

void TImageIO::SetAttachedBitmap(TIKBitmap* bitmap) {
  SetAttachedView(nullptr);
  m_bitmap = bitmap;
}

void TImageIO::ViewBufferChanged() {
  if (!m_view) return;
  m_bitmap = m_view->IKBitmap();
  m_params->DpiX = m_view->DpiX();
  m_params->DpiY = m_view->DpiY();
}

void TImageIO::SetBackground(TColor c) {
  m_background = c;
  if (ChangeBackground && m_view) m_view->SetBackground(c);
}

void TImageIO::ReportProgress(int percent) {
  if (OnProgress) OnProgress(this, percent);
}

void TImageIO::NotifyFinished() {
  ReportProgress(100);
  if (OnFinishWork) OnFinishWork(this);
}

TProgressRec TImageIO::MakeProgressRec() {
  TProgressRec rec;
  rec.fOnProgress = [this](void*, int percent) { ReportProgress(percent); };
  rec.Sender = this;
  rec.Aborting = &m_aborting;
  return rec;
}

void TImageIO::SetFailure(const std::string& reason) {
  m_aborting = true;
  m_lastError = reason;
}

const TIKFileFormatInfo* TImageIO::FormatByExtension(const std::string& ext) const {
  if (const auto* f = FindFormatByExtension(BuiltinFileFormats(), ext)) return f;
  return FindFormatByExtension(m_external, ext);
}

const TIKFileFormatInfo* TImageIO::FormatByType(int fileType) const {
  if (const auto* f = FindFormatByType(BuiltinFileFormats(), fileType)) return f;
  return FindFormatByType(m_external, fileType);
}

// ---- loading ------------------------------------------------------------------------------

void TImageIO::LoadFromFile(const std::string& fileName, int imageFormat) {
  if (!m_bitmap) return;
  m_lastError.clear();
  if (fileName.empty()) {
    SetFailure("empty file name");
    NotifyFinished();
    return;
  }
  if (imageFormat >= 1) {
    LoadFromFileFormat(fileName, imageFormat);
    return;
  }
  const std::string ext = ExtractFileExt(fileName);
  const TIKFileFormatInfo* info = FormatByExtension(ext);
  if (!info) {
    SetFailure(ext.empty() ? "the file name has no extension" : "unknown file extension \"" + ext + "\"");
    NotifyFinished();
    return;
  }
  if (info->InternalFormat)
    LoadFile(fileName, info->FileType);
  else
    LoadExternal(fileName, *info);
}

void TImageIO::LoadFromFileFormat(const std::string& fileName, int fileFormat) {
  if (FindBuiltinCodec(fileFormat)) {
    LoadFile(fileName, fileFormat);
    return;
  }
  if (const TIKFileFormatInfo* info = FormatByType(fileFormat)) {
    LoadExternal(fileName, *info);
    return;
  }
  SetFailure("unknown file type " + std::to_string(fileFormat));
  NotifyFinished();
}

void TImageIO::LoadFile(const std::string& fileName, int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  if (!codec) {
    SetFailure("unknown file type " + std::to_string(fileType));
    NotifyFinished();
    return;
  }
  auto file = TFileStream::OpenRead(fileName);
  if (!file) throw EFOpenError(ExpandFileName(fileName), file.error());
  if (codec->ReadBufferSize > 0) {
    io::TIKBufferedReadStream buffered(**file, codec->ReadBufferSize);
    RunLoad(buffered, *codec, fileName);
  } else {
    RunLoad(**file, *codec, fileName);
  }
}

void TImageIO::LoadFromStream(TStream& stream, int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  if (!codec) {
    SetFailure("unknown file type " + std::to_string(fileType));
    NotifyFinished();
    return;
  }
  RunLoad(stream, *codec, std::string());
}

void TImageIO::RunLoad(TStream& stream, const TBuiltinCodec& codec, const std::string& fileName) {
  m_aborting = false;
  m_lastError.clear();
  TProgressRec rec = MakeProgressRec();
  if (!m_bitmap) {
    NotifyFinished();
    return;
  }
  m_params->ResetInfo();
  m_bitmap->RemoveAlphaChannel(false);
  TCodecContext context{this, m_view};
  TCodecResult r;
  try {
    r = codec.Load(stream, *m_bitmap, *m_params, rec, context);
  } catch (const std::bad_alloc&) {
    r = {TCodecStatus::OutOfMemory, "while decoding"};
  } catch (const std::exception& e) {
    r = {TCodecStatus::CorruptData, e.what()};
  }
  if (!r.ok())
    SetFailure(std::string(codec.Name) + ": " + r.Message());
  else if (m_aborting)
    SetFailure(std::string(codec.Name) + ": stopped");
  m_params->FixResolution();
  if (m_view) m_view->SetHostDpi(m_params->DpiX, m_params->DpiY);
  m_params->FileType = codec.FileType;
  m_params->FileName = fileName;
  if (m_view) m_view->HostImageChanged();
  NotifyFinished();
}

void TImageIO::LoadExternal(const std::string& fileName, const TIKFileFormatInfo& info) {
  if (!info.ReadFunction) {
    SetFailure("no reader for " + std::string(info.FullName));
    NotifyFinished();
    return;
  }
  m_params->FileName.clear();
  m_params->FileType = 0;
  m_params->ResetInfo();
  m_aborting = true;
  if (m_bitmap) {
    auto file = TFileStream::OpenRead(fileName);
    if (!file) throw EFOpenError(ExpandFileName(fileName), file.error());
    m_aborting = false;
    m_params->FileName = fileName;
    m_params->FileType = info.FileType;
    TProgressRec rec = MakeProgressRec();
    try {
      info.ReadFunction(**file, *m_bitmap, *m_params, rec, false);
    } catch (const std::exception& e) {
      SetFailure(e.what());
    }
    if (m_aborting && m_lastError.empty()) m_lastError = std::string(info.FullName) + ": read failed";
    if (!m_aborting && m_view) m_view->SetHostDpi(m_params->DpiX, m_params->DpiY);
    if (m_view) m_view->HostImageChanged();
  }
  NotifyFinished();
}

// ---- saving -------------------------------------------------------------------------------

void TImageIO::SaveToFile(const std::string& fileName, int imageFormat) {
  m_lastError.clear();
  const std::string ext = ExtractFileExt(fileName);
  if (const TSaveRow* row = FindSaveRow(ext, imageFormat)) {
    SaveFile(fileName, row->FileType);
    return;
  }
  const TIKFileFormatInfo* info = imageFormat >= 0 ? FormatByType(imageFormat) : FormatByExtension(ext);
  if (info && FindBuiltinCodec(info->FileType)) {
    SaveFile(fileName, info->FileType);
    return;
  }
  if (info && info->WriteFunction) {
    SaveExternal(fileName, *info);
    return;
  }
  SetFailure(ext.empty() ? "the file name has no extension" : "no writer for extension \"" + ext + "\"");
}

void TImageIO::SaveFile(const std::string& fileName, int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  m_lastError.clear();
  m_aborting = true;
  if (!codec) {
    SetFailure("unknown file type " + std::to_string(fileType));
    return;
  }
  auto writer = io::TSafeFileWriter::Create(fileName);
  if (!writer) throw EFCreateError(ExpandFileName(fileName), writer.error());
  RunSave((*writer)->Stream(), *codec);
  m_params->FileName = fileName;
  m_params->FileType = codec->FileType;
  // A short write has a reason the system knows better than the codec ("No space left on device").
  if (m_aborting && (*writer)->WriteError()) SetFailure(std::strerror((*writer)->WriteError()));
  if (m_aborting) return; // the writer's destructor removes the temporary file
  auto done = (*writer)->Commit();
  if (!done) {
    SetFailure(std::string(codec->Name) + ": " + done.error());
    throw EFCreateError(ExpandFileName(fileName), done.error());
  }
}

void TImageIO::SaveToStream(TStream& stream, int fileType) {
  const TBuiltinCodec* codec = FindBuiltinCodec(fileType);
  m_lastError.clear();
  if (!codec) {
    SetFailure("unknown file type " + std::to_string(fileType));
    return;
  }
  RunSave(stream, *codec);
}

void TImageIO::RunSave(TStream& stream, const TBuiltinCodec& codec) {
  m_aborting = false;
  m_lastError.clear();
  TProgressRec rec = MakeProgressRec();
  if (!m_bitmap || m_bitmap->IsEmpty()) {
    // Nothing to write is a refused save, so no empty file appears.
    SetFailure(std::string(codec.Name) + ": " + CodecStatusText(TCodecStatus::EmptyImage));
    NotifyFinished();
    return;
  }
  TCodecContext context{this, m_view};
  TCodecResult r;
  try {
    r = codec.Save(stream, *m_bitmap, *m_params, rec, context);
  } catch (const std::bad_alloc&) {
    r = {TCodecStatus::OutOfMemory, "while encoding"};
  } catch (const std::exception& e) {
    r = {TCodecStatus::WriteFailed, e.what()};
  }
  if (!r.ok())
    SetFailure(std::string(codec.Name) + ": " + r.Message());
  else if (m_aborting)
    SetFailure(std::string(codec.Name) + ": stopped");
  NotifyFinished();
}

void TImageIO::SaveExternal(const std::string& fileName, const TIKFileFormatInfo& info) {
  m_aborting = true;
  if (!m_bitmap || m_bitmap->IsEmpty()) {
    SetFailure(std::string(info.FullName) + ": " + CodecStatusText(TCodecStatus::EmptyImage));
    return;
  }
  if (m_bitmap->PixelFormat() != ik24RGB && m_bitmap->PixelFormat() != ik1g)
    m_bitmap->SetPixelFormat(ik24RGB);
  auto writer = io::TSafeFileWriter::Create(fileName);
  if (!writer) throw EFCreateError(ExpandFileName(fileName), writer.error());
  m_aborting = false;
  m_params->FileName = fileName;
  m_params->FileType = info.FileType;
  TProgressRec rec = MakeProgressRec();
  try {
    info.WriteFunction((*writer)->Stream(), *m_bitmap, *m_params, rec);
  } catch (const std::exception& e) {
    SetFailure(e.what());
  }
  NotifyFinished();
  if (m_aborting) {
    if (m_lastError.empty()) m_lastError = std::string(info.FullName) + ": write failed";
    return;
  }
  auto done = (*writer)->Commit();
  if (!done) {
    SetFailure(done.error());
    throw EFCreateError(ExpandFileName(fileName), done.error());
  }
}

} // namespace ink
