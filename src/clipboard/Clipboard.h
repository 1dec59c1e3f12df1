#pragma once
// SelCopyToClip: puts a processing object's picture on a clipboard, as a device-independent
// bitmap and, on request, as the buffer's raw form too.
//
// The clipboard is an interface of our own, so the copy runs and is tested without a
// display; the window implements it over the desktop clipboard.

#include <chrono>
#include <cstdint>
#include <vector>

namespace ink {

class TImageProcFrame;

enum class TClipboardFormat : uint8_t {
  DIB,       // the standard device-independent bitmap
  InkvaleRaw // the buffer's raw form, under kRawFormatName
};

// The name the raw form is registered under.
inline constexpr char kRawFormatName[] = "INKVALE RAW FORMAT";

class TClipboard {
public:
  virtual ~TClipboard() = default;
  // Takes the clipboard for this program; false while another program holds it.
  virtual bool Open() = 0;
  // Drops whatever the clipboard held.
  virtual void Empty() = 0;
  // Hands a block over; the clipboard owns it from then on. False when it was refused.
  virtual bool SetData(TClipboardFormat format, std::vector<uint8_t> block) = 0;
  // Gives the clipboard back; what was handed over becomes visible to other programs.
  virtual void Close() = 0;
  // Waits between two attempts to open; tests replace the wait.
  virtual void Wait(std::chrono::milliseconds span);
};

// Attempts to open a busy clipboard, and the wait between two attempts.
inline constexpr int kClipboardOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kClipboardRetryWait{20};

// Copies the whole picture of proc's target (at its view's resolution) to clipboard: the
// bitmap block, then, with useInternalFormat, the raw block. True when the bitmap was
// placed; a raw block that fails alone still leaves the bitmap and returns true. A
// clipboard that stays busy through every attempt is left as it was.
bool SelCopyToClip(TImageProcFrame& proc, TClipboard& clipboard, bool useInternalFormat);

} // namespace ink
