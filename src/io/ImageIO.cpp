/*
 * Dispatches image loads and saves between files or streams and the registered codecs, always on
 * one target buffer: either a bitmap set directly or the buffer of an attached view, which it
 * follows through the view's buffer-change callbacks. Built-in loads funnel into RunLoad and
 * built-in saves into RunSave; external formats go through LoadExternal and SaveExternal. Each of
 * these resets the stop flag, runs the codec with a progress record pointing at m_aborting, turns
 * results and exceptions into m_lastError, and ends with NotifyFinished. Failures to open or
 * create a file are thrown as EFOpenError or EFCreateError; all other failures are reported
 * through m_aborting and m_lastError.
 */
#include "io/ImageIO.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "io/Codecs.h"
#include "io/IOErrors.h"
#include "io/PsdViewLayers.h"
#include "io/common/BufferedReadStream.h"
#include "io/common/SafeFile.h"

namespace ink {

namespace {

// A format registered without its codec in this build is refused like a failing codec.
TCodecResult MissingCodec(const TProgressRec& rec, const TIKFileFormatInfo& format, const char* what) {
  // For a row named JPEG with no reader, the detail reads "no JPEG reader in this build", under
  // status NotAvailable.
  const std::string detail = "no " + std::string(format.Name) + " " + what + " in this build";
  return CodecFail(rec, TCodecStatus::NotAvailable, detail);
}

// A reader asks for the alpha channel (created all 255, so marked Full) and then writes the
// file's own values into it. Compositing skips an alpha channel marked Full, so the flag is
// recomputed from the bytes once here, where every codec passes, instead of in each reader.
void SyncLoadedAlpha(TIKBitmap& bitmap) {
  if (TIKBitmap* alpha = bitmap.AlphaChannelIfAny()) alpha->SyncFull();
}

} // namespace

TImageIO::TImageIO() : m_params(std::make_unique<TIOParams>(this)) {}

// Leaves the view's listener list, so the view does not call back into a destroyed object.
TImageIO::~TImageIO() {
  if (m_view) m_view->RemoveBufferListener(this);
}

// Unregisters from the old view before switching. m_bitmap is cleared, and with a new view it is
// fetched again, together with the view's resolution, by ViewBufferChanged. Passing null leaves no
// target until SetAttachedBitmap is called.
void TImageIO::SetAttachedView(TImageHost* view) {
  if (m_view) m_view->RemoveBufferListener(this);
  m_view = view;
  m_bitmap = nullptr;
  if (m_view) {
    m_view->AddBufferListener(this);
    ViewBufferChanged();
  }
}

// The view is detached first; otherwise its next buffer change would replace the bitmap set here.
void TImageIO::SetAttachedBitmap(TIKBitmap* bitmap) {
  SetAttachedView(nullptr);
  m_bitmap = bitmap;
}

// Runs on attachment and whenever the view's buffer changes; each time, the view's resolution
// overwrites the record's DpiX and DpiY.
void TImageIO::ViewBufferChanged() {
  if (!m_view) return;
  m_bitmap = m_view->HostBitmap();
  m_params->DpiX = m_view->HostDpiX();
  m_params->DpiY = m_view->HostDpiY();
}

// m_background is kept in any case, and it is what loads hand to the codec when no view is
// attached. The view follows only when ChangeBackground is set.
void TImageIO::SetBackground(TColor c) {
  m_background = c;
  if (ChangeBackground && m_view) m_view->SetHostBackground(c);
}

void TImageIO::ReportProgress(int percent) {
  if (OnProgress) OnProgress(this, percent);
}

void TImageIO::NotifyFinished() {
  ReportProgress(100);
  if (OnFinishWork) OnFinishWork(this);
}

// The codec's progress goes to OnProgress, and Aborting points at m_aborting, so a codec and a
// progress handler share one stop flag. The lambda captures this, so the record must not outlive
// the object.
TProgressRec TImageIO::MakeProgressRec() {
  TProgressRec rec;
  rec.fOnProgress = [this](void*, int percent) { ReportProgress(percent); };
  rec.Sender = this;
  rec.Aborting = &m_aborting;
  return rec;
}

// Every failure also raises the stop flag, so callers can test m_aborting alone and read
// m_lastError for the reason.
void TImageIO::SetFailure(const std::string& reason) {
  m_aborting = true;
  m_lastError = reason;
}

// A built-in row wins over an external row with the same extension; FormatByType below does the
// same for codes.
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
  // Without a target buffer the call does nothing: it sets no failure and sends no finish
  // notification.
  if (!m_bitmap) return;
  m_lastError.clear();
  if (fileName.empty()) {
    SetFailure("empty file name");
    NotifyFinished();
    return;
  }
  // A code of 1 or more overrides the extension. Otherwise the extension decides, for example
  // "photo.JPG" gives ".jpg".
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
  // Built-in codes are checked first, so they never reach an external row with the same code.
  if (FindBuiltinFormat(fileFormat)) {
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
  const TIKFileFormatInfo* format = FindBuiltinFormat(fileType);
  if (!format) {
    SetFailure("unknown file type " + std::to_string(fileType));
    NotifyFinished();
    return;
  }
  // A file that cannot be opened throws EFOpenError with the expanded path, before any progress or
  // finish notification.
  auto file = TFileStream::OpenRead(fileName);
  if (!file) throw EFOpenError(ExpandFileName(fileName), file.error());
  // The buffered wrapper exists only for this load and is destroyed before the file stream it
  // reads from.
  if (format->ReadBufferSize > 0) {
    io::TIKBufferedReadStream buffered(**file, format->ReadBufferSize);
    RunLoad(buffered, *format, fileName);
  } else {
    RunLoad(**file, *format, fileName);
  }
}

void TImageIO::LoadFromStream(TStream& stream, int fileType) {
  const TIKFileFormatInfo* format = FindBuiltinFormat(fileType);
  if (!format) {
    SetFailure("unknown file type " + std::to_string(fileType));
    NotifyFinished();
    return;
  }
  RunLoad(stream, *format, std::string());
}

void TImageIO::RunLoad(TStream& stream, const TIKFileFormatInfo& format, const std::string& fileName) {
  m_aborting = false;
  m_lastError.clear();
  TProgressRec rec = MakeProgressRec();
  // This path still sends the finish notification but sets no failure.
  if (!m_bitmap) {
    NotifyFinished();
    return;
  }
  // Drops the previous file's metadata before the codec fills in the new one.
  m_params->ResetInfo();
  TCodecContext context;
  // A Photoshop document loads its layers into a view when PSD_LoadLayers asks for it.
  std::vector<TPsdLoadedLayer> fileLayers;
  // Layers go into a view only for a PSD load with PSD_LoadLayers set and an attached view that is
  // a TImageView; otherwise only m_bitmap is loaded.
  auto* layeredView = format.FileType == ioPSD && m_params->PSD_LoadLayers ? dynamic_cast<TImageView*>(m_view) : nullptr;
  if (layeredView) {
    if (m_params->PSD_ReplaceLayers) layeredView->LayersClear(); // the target becomes layer 0's buffer
    context.LoadedLayers = &fileLayers;
  }
  // Removes any alpha channel left from the previous image, so a file without alpha does not
  // inherit one.
  m_bitmap->RemoveAlphaChannel(false);
  context.Background = m_view ? m_view->HostBackground() : m_background;
  TCodecResult r;
  try {
    r = format.Load ? format.Load(stream, *m_bitmap, *m_params, rec, context)
                    : MissingCodec(rec, format, "reader");
    // Layers move into the view only after a successful load that was not stopped.
    if (r.ok() && !m_aborting && layeredView && !fileLayers.empty())
      PutPsdLayersIntoView(*layeredView, fileLayers, m_params->PSD_ReplaceLayers, m_bitmap->Width(),
                           m_bitmap->Height());
  } catch (const std::bad_alloc&) {
    // Allocation failures and every other std::exception become codec results, so such exceptions
    // from a decoder do not leave RunLoad.
    r = {TCodecStatus::OutOfMemory, "while decoding"};
  } catch (const std::exception& e) {
    r = {TCodecStatus::CorruptData, e.what()};
  }
  // A successful result with the stop flag raised still counts as a failure, for example "PNG:
  // stopped".
  if (!r.ok())
    SetFailure(std::string(format.Name) + ": " + r.Message());
  else if (m_aborting)
    SetFailure(std::string(format.Name) + ": stopped");
  // The steps from here on run after a failure too, so any partial image the reader left gets a
  // valid resolution and is reported to the view.
  SyncLoadedAlpha(*m_bitmap);
  if (context.OfferedBackground) SetBackground(*context.OfferedBackground);
  m_params->FixResolution();
  if (m_view) m_view->SetHostDpi(m_params->DpiX, m_params->DpiY);
  m_params->FileType = format.FileType;
  m_params->FileName = fileName;
  if (m_view) m_view->HostImageChanged();
  NotifyFinished();
}

// A missing read function fails without touching the record.
void TImageIO::LoadExternal(const std::string& fileName, const TIKFileFormatInfo& info) {
  if (!info.ReadFunction) {
    SetFailure("no reader for " + std::string(info.FullName));
    NotifyFinished();
    return;
  }
  m_params->FileName.clear();
  m_params->FileType = 0;
  m_params->ResetInfo();
  // The flag is raised first so that a call without a buffer, or one ended by the open throw,
  // stays flagged; it is cleared only once the file is open.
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
    // An external reader that signals failure only through the flag gets a generic message.
    if (m_aborting && m_lastError.empty()) m_lastError = std::string(info.FullName) + ": read failed";
    SyncLoadedAlpha(*m_bitmap);
    // Unlike RunLoad, the resolution goes to the view only after a successful read, and it is not
    // passed through FixResolution.
    if (!m_aborting && m_view) m_view->SetHostDpi(m_params->DpiX, m_params->DpiY);
    if (m_view) m_view->HostImageChanged();
  }
  NotifyFinished();
}

// ---- saving -------------------------------------------------------------------------------

void TImageIO::SaveToFile(const std::string& fileName, int imageFormat) {
  m_lastError.clear();
  const std::string ext = ExtractFileExt(fileName);
  // The save table is consulted first. For example, "out.png" with imageFormat -1 takes the first
  // row in save order whose save extensions hold ".png".
  if (const TIKFileFormatInfo* format = FindSaveFormat(ext, imageFormat)) {
    SaveFile(fileName, format->FileType);
    return;
  }
  // In the fallback, a code of 0 or more is looked up by type and a negative one by extension. A
  // built-in row found this way still saves through SaveFile.
  const TIKFileFormatInfo* info = imageFormat >= 0 ? FormatByType(imageFormat) : FormatByExtension(ext);
  if (info && FindBuiltinFormat(info->FileType)) {
    SaveFile(fileName, info->FileType);
    return;
  }
  if (info && info->WriteFunction) {
    SaveExternal(fileName, *info);
    return;
  }
  // This failure sends no finish notification.
  SetFailure(ext.empty() ? "the file name has no extension" : "no writer for extension \"" + ext + "\"");
}

void TImageIO::SaveFile(const std::string& fileName, int fileType) {
  const TIKFileFormatInfo* format = FindBuiltinFormat(fileType);
  m_lastError.clear();
  // Raised in advance so that an early return leaves the save flagged; RunSave clears it.
  m_aborting = true;
  if (!format) {
    SetFailure("unknown file type " + std::to_string(fileType));
    return;
  }
  // Bytes go to the writer's temporary file, and Commit, reached only after a save that was not
  // stopped, is what produces the target file.
  auto writer = io::TSafeFileWriter::Create(fileName);
  if (!writer) throw EFCreateError(ExpandFileName(fileName), writer.error());
  RunSave((*writer)->Stream(), *format);
  // Name and type are recorded even when the save failed.
  m_params->FileName = fileName;
  m_params->FileType = format->FileType;
  // A short write has a reason the system knows better than the codec ("No space left on device").
  if (m_aborting && (*writer)->WriteError()) SetFailure(std::strerror((*writer)->WriteError()));
  if (m_aborting) return; // the writer's destructor removes the temporary file
  auto done = (*writer)->Commit();
  if (!done) {
    SetFailure(std::string(format->Name) + ": " + done.error());
    // A failed commit is both recorded as a failure and thrown.
    throw EFCreateError(ExpandFileName(fileName), done.error());
  }
}

void TImageIO::AppendToFileTIFF(const std::string& fileName) {
  // A file that does not exist yet is written as a fresh TIFF, and the record counts it as one
  // image.
  if (::access(fileName.c_str(), F_OK) != 0) {
    SaveFile(fileName, ioTIFF);
    if (!m_aborting) m_params->TIFF_ImageCount = 1;
    return;
  }
  m_lastError.clear();
  m_aborting = true;
  // The existing file is read whole into memory, and the page is appended to that copy. The result
  // then goes through a safe writer, so a failure before Commit does not replace the file.
  TMemoryStream file;
  {
    auto in = TFileStream::OpenRead(fileName);
    if (!in) throw EFOpenError(ExpandFileName(fileName), in.error());
    // A negative size reported by the stream is read as 0 bytes.
    file.Bytes().resize(static_cast<size_t>(std::max<int64_t>(0, (*in)->Size())));
    if (!(*in)->ReadExact(file.Bytes().data(), file.Bytes().size()))
      throw EFOpenError(ExpandFileName(fileName), std::strerror(errno));
  }
  // Works on a copy of the TIFF row, so swapping Save leaves the registry's own row untouched.
  TIKFileFormatInfo format = *FindBuiltinFormat(ioTIFF);
  format.Save = AppendTiffStream;
  RunSave(file, format);
  m_params->FileName = fileName;
  m_params->FileType = ioTIFF;
  if (m_aborting) return;
  auto writer = io::TSafeFileWriter::Create(fileName);
  if (!writer) throw EFCreateError(ExpandFileName(fileName), writer.error());
  // A short write is recorded as a failure with the system's reason when the writer has one; it is
  // not thrown.
  if (!(*writer)->Stream().WriteExact(file.Bytes().data(), file.Bytes().size())) {
    m_aborting = true;
    SetFailure(std::string(format.Name) + ": " +
               ((*writer)->WriteError() ? std::strerror((*writer)->WriteError()) : "short write"));
    return;
  }
  auto done = (*writer)->Commit();
  if (!done) {
    SetFailure(std::string(format.Name) + ": " + done.error());
    throw EFCreateError(ExpandFileName(fileName), done.error());
  }
}

// A stream save has no temporary file: any bytes a failing codec already wrote stay in the stream.
void TImageIO::SaveToStream(TStream& stream, int fileType) {
  const TIKFileFormatInfo* format = FindBuiltinFormat(fileType);
  m_lastError.clear();
  if (!format) {
    SetFailure("unknown file type " + std::to_string(fileType));
    return;
  }
  RunSave(stream, *format);
}

void TImageIO::RunSave(TStream& stream, const TIKFileFormatInfo& format) {
  m_aborting = false;
  m_lastError.clear();
  TProgressRec rec = MakeProgressRec();
  if (!m_bitmap || m_bitmap->IsEmpty()) {
    // Nothing to write is a refused save, so no empty file appears.
    SetFailure(std::string(format.Name) + ": " + CodecStatusText(TCodecStatus::EmptyImage));
    NotifyFinished();
    return;
  }
  TCodecContext context;
  TCodecResult r;
  // viewSave lives for the whole call, because context points into its layers and composite.
  TPsdViewSave viewSave;
  try {
    // A Photoshop document saved from a view holds the view's layers and their composite.
    if (auto* view = dynamic_cast<TImageView*>(m_view); view && format.FileType == ioPSD && format.Save) {
      PreparePsdViewSave(*view, viewSave);
      context.SavedLayers = &viewSave.Layers;
      context.Merged = &viewSave.Merged;
    }
    r = format.Save ? format.Save(stream, *m_bitmap, *m_params, rec, context)
                    : MissingCodec(rec, format, "writer");
  } catch (const std::bad_alloc&) {
    r = {TCodecStatus::OutOfMemory, "while encoding"};
  } catch (const std::exception& e) {
    // Any other exception counts as a failed write.
    r = {TCodecStatus::WriteFailed, e.what()};
  }
  if (!r.ok())
    SetFailure(std::string(format.Name) + ": " + r.Message());
  else if (m_aborting)
    SetFailure(std::string(format.Name) + ": stopped");
  NotifyFinished();
}

void TImageIO::SaveExternal(const std::string& fileName, const TIKFileFormatInfo& info) {
  m_aborting = true;
  if (!m_bitmap || m_bitmap->IsEmpty()) {
    SetFailure(std::string(info.FullName) + ": " + CodecStatusText(TCodecStatus::EmptyImage));
    return;
  }
  // External writers receive only 24-bit RGB or 1-bit images. Any other pixel format is converted
  // in the target buffer itself, which stays converted after the save.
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
  // The finish notification comes before Commit, so a handler runs before the target file exists.
  NotifyFinished();
  if (m_aborting) {
    // An external writer that signals failure only through the flag gets a generic message.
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
