#pragma once
// TImageIO: the input/output object of a view. It reads image files into the view's current
// buffer and writes that buffer out, choosing the codec from the file name's extension
// alone (the content is never inspected to pick a format).
//
// Failures: a file that cannot be opened raises EFOpenError, one that cannot be created
// EFCreateError (io/IOErrors.h); everything else (unknown extension, content the codec
// cannot read, a failing write) sets Aborting and leaves a readable reason in LastError().
// A save never leaves a partial file behind and never destroys an existing file when it
// fails: it writes a temporary file in the same folder and renames it at the end.

#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/ImageHost.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/FormatRegistry.h"
#include "io/IOParams.h"

namespace ink {

class TImageIO final : public TBufferListener, public TIOParamsOwner {
public:
  TImageIO();
  ~TImageIO() override;
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // Binds to a view: the target follows the view's current layer buffer, and the view's
  // resolution is copied into Params whenever that buffer changes.
  void SetAttachedView(TImageHost* view);
  TImageHost* AttachedView() const { return m_view; }
  // Binds to a bare buffer instead (tests, the command line); null unbinds.
  void SetAttachedBitmap(TIKBitmap* bitmap);
  // Target of loads and source of saves; null when nothing is attached.
  TIKBitmap* IKBitmap() const { return m_bitmap; }
  TIKBitmap* OwnerBitmap() const override { return m_bitmap; }

  TIOParams& Params() { return *m_params; }
  const TIOParams& Params() const { return *m_params; }

  // Outcome of the last load or save: true when it failed or was refused.
  bool Aborting() const { return m_aborting; }
  // Reason of the last failure ("" after a success): the codec's status and detail.
  const std::string& LastError() const { return m_lastError; }

  bool NativePixelFormat() const { return m_params->IsNativePixelFormat; }
  void SetNativePixelFormat(bool v) { m_params->IsNativePixelFormat = v; }

  // Background colour offered by some readers (PNG background chunk, GIF); it reaches the
  // view only when ChangeBackground is set.
  TColor Background() const { return m_background; }
  void SetBackground(TColor c);
  bool ChangeBackground = false;

  bool AsyncMode = false;     // loads and saves always run on the calling thread
  bool AutoAdjustDPI = false; // not used
  bool StreamHeaders = false; // not used

  TIKProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // ---- dispatch
  // imageFormat -1: the extension decides; 1 or more: that file type.
  void LoadFromFile(const std::string& fileName, int imageFormat = -1);
  void LoadFromFileFormat(const std::string& fileName, int fileFormat);
  void SaveToFile(const std::string& fileName, int imageFormat = -1);
  // Stream variants with an explicit file type.
  void LoadFromStream(TStream& stream, int fileType);
  void SaveToStream(TStream& stream, int fileType);

  // ---- per-format entry points
  void LoadFromFileJpeg(const std::string& f) { LoadFile(f, ioJPEG); }
  void LoadFromStreamJpeg(TStream& s) { LoadFromStream(s, ioJPEG); }
  void SaveToFileJpeg(const std::string& f) { SaveFile(f, ioJPEG); }
  void SaveToStreamJpeg(TStream& s) { SaveToStream(s, ioJPEG); }
  void LoadFromFilePNG(const std::string& f) { LoadFile(f, ioPNG); }
  void LoadFromStreamPNG(TStream& s) { LoadFromStream(s, ioPNG); }
  void SaveToFilePNG(const std::string& f) { SaveFile(f, ioPNG); }
  void SaveToStreamPNG(TStream& s) { SaveToStream(s, ioPNG); }
  void LoadFromFileGIF(const std::string& f) { LoadFile(f, ioGIF); }
  void LoadFromStreamGIF(TStream& s) { LoadFromStream(s, ioGIF); }
  void SaveToFileGIF(const std::string& f) { SaveFile(f, ioGIF); }
  void SaveToStreamGIF(TStream& s) { SaveToStream(s, ioGIF); }
  void LoadFromFileBMP(const std::string& f) { LoadFile(f, ioBMP); }
  void LoadFromStreamBMP(TStream& s) { LoadFromStream(s, ioBMP); }
  void SaveToFileBMP(const std::string& f) { SaveFile(f, ioBMP); }
  void SaveToStreamBMP(TStream& s) { SaveToStream(s, ioBMP); }
  void LoadFromFilePCX(const std::string& f) { LoadFile(f, ioPCX); }
  void LoadFromStreamPCX(TStream& s) { LoadFromStream(s, ioPCX); }
  void SaveToFilePCX(const std::string& f) { SaveFile(f, ioPCX); }
  void SaveToStreamPCX(TStream& s) { SaveToStream(s, ioPCX); }
  void LoadFromFileTIFF(const std::string& f) { LoadFile(f, ioTIFF); }
  void LoadFromStreamTIFF(TStream& s) { LoadFromStream(s, ioTIFF); }
  void SaveToFileTIFF(const std::string& f) { SaveFile(f, ioTIFF); }
  void SaveToStreamTIFF(TStream& s) { SaveToStream(s, ioTIFF); }
  // Adds the buffer as a new page after the pages of an existing TIFF file (a file that does
  // not exist yet is saved as a one-page file). The whole file is written anew through a
  // temporary file, so a failure leaves it as it was. Params().TIFF_ImageCount becomes the
  // number of pages the file holds.
  void AppendToFileTIFF(const std::string& fileName);
  void LoadFromFileTGA(const std::string& f) { LoadFile(f, ioTGA); }
  void LoadFromStreamTGA(TStream& s) { LoadFromStream(s, ioTGA); }
  void SaveToFileTGA(const std::string& f) { SaveFile(f, ioTGA); }
  void SaveToStreamTGA(TStream& s) { SaveToStream(s, ioTGA); }
  void LoadFromFilePSD(const std::string& f) { LoadFile(f, ioPSD); }
  void LoadFromStreamPSD(TStream& s) { LoadFromStream(s, ioPSD); }
  void SaveToFilePSD(const std::string& f) { SaveFile(f, ioPSD); }
  void SaveToStreamPSD(TStream& s) { SaveToStream(s, ioPSD); }

  // ---- formats added from outside the built-in set (this object only)
  void AddExternalFormat(const TIKFileFormatInfo& info) { m_external.push_back(info); }

  // ---- progress
  // Calls OnProgress when assigned.
  void ReportProgress(int percent);
  // ReportProgress(100), then OnFinishWork.
  void NotifyFinished();

protected:
  void ViewBufferChanged() override;

private:
  TProgressRec MakeProgressRec();
  void SetFailure(const std::string& reason);
  void LoadFile(const std::string& fileName, int fileType);
  void SaveFile(const std::string& fileName, int fileType);
  void RunLoad(TStream& stream, const TIKFileFormatInfo& format, const std::string& fileName);
  void RunSave(TStream& stream, const TIKFileFormatInfo& format);
  void LoadExternal(const std::string& fileName, const TIKFileFormatInfo& info);
  void SaveExternal(const std::string& fileName, const TIKFileFormatInfo& info);
  // Look-ups over the built-in table followed by this object's external formats.
  const TIKFileFormatInfo* FormatByExtension(const std::string& ext) const;
  const TIKFileFormatInfo* FormatByType(int fileType) const;

  TImageHost* m_view = nullptr;
  TIKBitmap* m_bitmap = nullptr;
  std::unique_ptr<TIOParams> m_params;
  bool m_aborting = false;
  std::string m_lastError;
  TColor m_background = clBlack;
  std::vector<TIKFileFormatInfo> m_external;
};

} // namespace ink
