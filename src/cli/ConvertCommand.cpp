// inkvale convert [options] INPUT OUTPUT: reads INPUT with the codec its extension selects and
// writes OUTPUT with the codec OUTPUT's extension selects, with the default save parameters
// (those of a freshly created input/output object, as every save of the application uses).

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "cli/Command.h"
#include "cli/FileChecks.h"
#include "cli/ImageCommands.h"
#include "cli/LoadImage.h"
#include "cli/Report.h"
#include "io/IOErrors.h"
#include "io/ImageIO.h"

namespace ink::cli {

namespace {

constexpr std::string_view kCommand = "convert";

void PrintConvertUsage(FILE* out) {
  std::fprintf(out, "Usage: inkvale convert [options] INPUT OUTPUT\n"
                    "\n"
                    "Converts an image file. The formats follow the file-name extensions\n"
                    "(JPEG, PNG, BMP, GIF, TIFF, PCX, Targa, PSD); the output is written with the\n"
                    "default save settings (300 dpi, JPEG quality 80, PNG level 5, 24-bit BMP).\n"
                    "\n"
                    "Options:\n"
                    "  -n, --no-clobber         leave OUTPUT alone when it exists\n"
                    "  --strict                 fail on damaged input the decoder got past\n"
                    "  --no-auto-orient         keep the stored pixels instead of turning the picture\n"
                    "                           upright from its EXIF orientation\n"
                    "\n"
                    "Exit status: 0 written (or skipped with -n), 1 a file could not be read or\n"
                    "written, 2 usage error.\n");
}

struct TConvertOptions {
  std::vector<std::string> files;
  bool noClobber = false;
  bool strict = false;
  bool autoOrient = true;
  bool help = false;
};

Result<TConvertOptions> ParseConvertOptions(std::span<char*> args) {
  TConvertOptions o;
  bool filesOnly = false;
  for (std::string_view arg : args) {
    if (filesOnly || arg == "-" || !arg.starts_with("-")) {
      o.files.emplace_back(arg);
    } else if (arg == "--") {
      filesOnly = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "-n" || arg == "--no-clobber") {
      o.noClobber = true;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--no-auto-orient") {
      o.autoOrient = false;
    } else {
      return Error{"unknown option " + std::string(arg)};
    }
  }
  if (o.help) return o;
  if (o.files.size() != 2)
    return Error{o.files.size() < 2 ? "expects INPUT and OUTPUT" : "expects only INPUT and OUTPUT"};
  return o;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

int RunConvert(std::span<char*> args) {
  auto parsed = ParseConvertOptions(args);
  if (!parsed) {
    ReportUsage(kCommand, parsed.error());
    return kExitUsage;
  }
  const TConvertOptions& o = *parsed;
  if (o.help) {
    PrintConvertUsage(stdout);
    return kExitOk;
  }
  const std::string& input = o.files[0];
  const std::string& output = o.files[1];
  if (IsSameFile(input, output)) {
    ReportUsage(kCommand, "the output \"" + output + "\" is the input \"" + input + "\"; refusing to replace it");
    return kExitUsage;
  }
  if (struct stat st {}; ::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Report(kCommand, CannotWrite(output, "Is a directory"));
    return kExitFailure;
  }
  if (o.noClobber && Exists(output)) {
    Report(kCommand, "skipped \"" + input + "\": \"" + output + "\" already exists");
    return kExitOk;
  }

  TIKBitmap bitmap;
  TImageIO loader;
  if (!LoadForCommand(kCommand, loader, bitmap, input, {.autoOrient = o.autoOrient, .strict = o.strict}))
    return kExitFailure;

  TImageIO saver;
  saver.SetAttachedBitmap(&bitmap);
  saver.Params().ResetInfo();
  // The thumbnail only travels inside EXIF data, and a fresh record has none.
  if (saver.Params().EXIF_HasEXIFData) saver.Params().UpdateEXIFThumbnail();
  try {
    saver.SaveToFile(output);
  } catch (const EIKFileError& e) {
    Report(kCommand, CannotWrite(output, e.SystemText()));
    return kExitFailure;
  }
  if (saver.Aborting()) {
    Report(kCommand,
           CannotWrite(output, saver.LastError().empty() ? "the file could not be written" : saver.LastError()));
    return kExitFailure;
  }
  return kExitOk;
}

} // namespace ink::cli
