#include "clipboard/Clipboard.h"

#include <thread>

#include "clipboard/ClipboardBlocks.h"
#include "core/ProcessingFrame.h"
#include "io/IOParams.h"

namespace ink {

void TClipboard::Wait(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

namespace {

// Another program may hold the clipboard for a moment; give it about 200 ms.
bool OpenWithRetries(TClipboard& clipboard) {
  for (int attempt = 1; attempt <= kClipboardOpenAttempts; ++attempt) {
    if (clipboard.Open()) return true;
    if (attempt < kClipboardOpenAttempts) clipboard.Wait(kClipboardRetryWait);
  }
  return false;
}

} // namespace

bool SelCopyToClip(TImageProcFrame& proc, TClipboard& clipboard, bool useInternalFormat) {
  const TIKBitmap* image = proc.Target();
  const TImageHost* view = proc.AttachedView();
  const int dpiX = view ? view->HostDpiX() : kDefaultDpi;
  const int dpiY = view ? view->HostDpiY() : kDefaultDpi;

  if (!OpenWithRetries(clipboard)) return false;
  clipboard.Empty();
  auto dib = image ? BuildDIBBlock(*image, dpiX, dpiY) : std::nullopt;
  if (!dib || !clipboard.SetData(TClipboardFormat::DIB, std::move(*dib))) {
    clipboard.Close();
    return false;
  }
  // The raw form is a bonus for programs that know it: its failure is silent.
  if (useInternalFormat)
    if (auto raw = BuildRAWBlock(*image)) clipboard.SetData(TClipboardFormat::InkvaleRaw, std::move(*raw));
  clipboard.Close();
  return true;
}

} // namespace ink
