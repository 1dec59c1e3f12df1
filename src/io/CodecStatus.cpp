/*
 * Maps each codec status to a fixed English text, and Message joins that text with the result's
 * detail.
 */
#include "io/CodecStatus.h"

namespace ink {

const char* CodecStatusText(TCodecStatus s) {
  switch (s) {
  case TCodecStatus::Ok:
    return "ok";
  case TCodecStatus::BadSignature:
    return "not a file of this format";
  case TCodecStatus::BadHeader:
    return "malformed header";
  case TCodecStatus::Unsupported:
    return "unsupported variant";
  case TCodecStatus::TooLarge:
    return "image too large";
  case TCodecStatus::Truncated:
    return "truncated data";
  case TCodecStatus::CorruptData:
    return "corrupt data";
  case TCodecStatus::OutOfMemory:
    return "out of memory";
  case TCodecStatus::WriteFailed:
    return "write failed";
  case TCodecStatus::EmptyImage:
    return "empty image";
  case TCodecStatus::NotAvailable:
    return "format not available";
  }
  // Reached only by a value outside the enumerators, such as a byte cast to the enum.
  return "unknown error";
}

std::string TCodecResult::Message() const {
  std::string m = CodecStatusText(Status);
  // For example, Truncated with detail "row 12" gives "truncated data: row 12".
  if (!Detail.empty()) m += ": " + Detail;
  return m;
}

} // namespace ink
