#pragma once
// The inner layer of codec errors: a small status plus a detail text for the command line
// and logs. At the dispatch edge every failure becomes the Aborting flag (and, for the file
// system, one of the two file errors); the detail stays readable through TImageIO::LastError.

#include <cstdint>
#include <string>

#include "core/Progress.h"

namespace ink {

enum class TCodecStatus : uint8_t {
  Ok,
  BadSignature, // the bytes are not this format
  BadHeader,    // the header is malformed or inconsistent
  Unsupported,  // a valid variant this codec does not handle
  TooLarge,     // dimensions beyond the pixel cap or beyond what the bytes can fill
  Truncated,    // the data ends before the image does
  CorruptData,  // the compressed data is malformed
  OutOfMemory,  // the buffer could not be allocated
  WriteFailed,  // the stream refused bytes
  EmptyImage,   // nothing to write
  NotAvailable, // the format's codec is not part of this build yet
};

const char* CodecStatusText(TCodecStatus s);

struct TCodecResult {
  TCodecStatus Status = TCodecStatus::Ok;
  std::string Detail;

  bool ok() const { return Status == TCodecStatus::Ok; }
  // "status: detail", or the status text alone.
  std::string Message() const;
};

// Sets the abort flag of the progress record and returns the failure.
inline TCodecResult CodecFail(const TProgressRec& progress, TCodecStatus status, std::string detail) {
  progress.Abort();
  return TCodecResult{status, std::move(detail)};
}

} // namespace ink
