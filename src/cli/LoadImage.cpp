/*
 * Loads a picture for a command and turns every way the load can go wrong into one reported line.
 * Unreadable files are caught before decoding, and decoder exceptions and aborts become "cannot
 * read" messages. Damaged JPEG data that the decoder got past becomes a warning, or a failure
 * under strict checks. LoadFailureReason and DamageWarning build the reason texts that
 * LoadForCommand reports.
 */
#include "cli/LoadImage.h"

#include "cli/FileChecks.h"
#include "cli/Report.h"
#include "io/IOErrors.h"

namespace ink::cli {

std::string LoadFailureReason(const std::string& fileName, const std::string& reason) {
  const std::string sniffed = SniffFormat(fileName);
  // The sniffed format is appended only when it is known and differs from the format the extension
  // names; otherwise the decoder's reason stands alone.
  if (sniffed.empty() || sniffed == FormatOfExtension(ExtractFileExt(fileName))) return reason;
  return reason + " (the file looks like a " + sniffed + " file)";
}

std::optional<std::string> DamageWarning(const TIOParams& params) {
  // Only JPEG loads carry a warning count here, so any other file type, or a count of zero, means
  // there is no damage to report.
  if (params.FileType != ioJPEG || params.JPEG_WarningTot <= 0) return std::nullopt;
  std::string text = "damaged data: " + (params.JPEG_WarningText.empty() ? std::string("decoder warning")
                                                                          : params.JPEG_WarningText);
  if (params.JPEG_WarningTot > 1) text += " (" + std::to_string(params.JPEG_WarningTot) + " warnings)";
  return text;
}

bool LoadForCommand(std::string_view command, TImageIO& io, TIKBitmap& bitmap, const std::string& fileName,
                    const TLoadChecks& checks) {
  if (auto problem = ReadProblem(fileName)) {
    Report(command, CannotRead(fileName, *problem));
    return false;
  }
  io.SetAttachedBitmap(&bitmap);
  io.Params().JPEG_EnableAdjustOrientation = checks.autoOrient;
  try {
    io.LoadFromFile(fileName);
  } catch (const EIKFileError& e) {
    Report(command, CannotRead(fileName, e.SystemText()));
    return false;
  }
  if (io.Aborting()) {
    const std::string reason = io.LastError().empty() ? "the file could not be decoded" : io.LastError();
    Report(command, CannotRead(fileName, LoadFailureReason(fileName, reason)));
    return false;
  }
  if (auto damage = DamageWarning(io.Params())) {
    if (checks.strict) {
      Report(command, CannotRead(fileName, *damage));
      return false;
    }
    Report(command, "warning: \"" + fileName + "\": " + *damage);
  }
  return true;
}

} // namespace ink::cli
