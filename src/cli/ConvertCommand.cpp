// inkvale convert [options] INPUT OUTPUT: reads INPUT with the codec its extension selects and
// writes OUTPUT with the codec OUTPUT's extension selects. "-" reads standard input (the format
// from its first bytes) or writes standard output (the format from --format).

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "cli/Command.h"
#include "cli/FileChecks.h"
#include "cli/FormatList.h"
#include "cli/ImageCommands.h"
#include "cli/LoadImage.h"
#include "cli/OptionParsing.h"
#include "cli/Pipes.h"
#include "cli/Report.h"
#include "io/IOErrors.h"
#include "io/common/Exif.h"
#include "io/ImageIO.h"

namespace ink::cli {

namespace {

constexpr std::string_view kCommand = "convert";
// Marker code of JPEG APP1, the segment that carries EXIF.
constexpr uint8_t kJpegApp1 = 0xE1;

// Printed to stdout for --help; the Formats section is the text FormatListText returns, inserted
// through %s.
void PrintConvertUsage(FILE* out) {
  std::fprintf(out,
               "Usage: inkvale convert [options] INPUT OUTPUT\n"
               "\n"
               "Converts an image file. The formats follow the file-name extensions; the output\n"
               "is written with the default save settings (JPEG quality 80, PNG level 5, 24-bit\n"
               "BMP) and the source's resolution; a JPEG made from a JPEG also keeps its ICC\n"
               "profile, EXIF, XMP, IPTC and comments.\n"
               "INPUT '-' reads standard input (its format from its first bytes); OUTPUT '-'\n"
               "writes standard output in the --format given.\n"
               "\n"
               "Options:\n"
               "  --format EXT             format of OUTPUT (must agree with its extension)\n"
               "  --quality N              JPEG quality (1-100, default 80)\n"
               "  -n, --no-clobber         leave OUTPUT alone when it exists\n"
               "  --strict                 fail on damaged input the decoder got past\n"
               "  --no-auto-orient         keep the stored pixels instead of turning the picture\n"
               "                           upright from its EXIF orientation\n"
               "\n"
               "Formats:\n%s"
               "\n"
               "Exit status: 0 written (or skipped with -n), 1 a file could not be read or\n"
               "written, 2 usage error, 130 interrupted.\n",
               FormatListText().c_str());
}

// The parsed command line. format and quality stay empty when not given, so the saver keeps its
// own defaults.
struct TConvertOptions {
  std::vector<std::string> files;
  std::optional<std::string> format; // extension without its dot
  std::optional<int> quality;
  bool noClobber = false;
  bool strict = false;
  bool autoOrient = true;
  bool help = false;
};

// Value options are gathered into vectors and then checked by LastValue and NumberIn. Positional
// arguments go to files.
Result<TConvertOptions> ParseConvertOptions(std::span<char* const> args) {
  TConvertOptions o;
  std::vector<std::string> format, quality;
  bool noAutoOrient = false;
  CLI::App app;
  PrepareApp(app);
  app.add_flag("-h,--help", o.help);
  app.add_flag("-n,--no-clobber", o.noClobber);
  app.add_flag("--strict", o.strict);
  app.add_flag("--no-auto-orient", noAutoOrient);
  AddValueOption(app, "--format", format);
  AddValueOption(app, "--quality", quality);
  app.add_option("files", o.files);
  if (auto parsed = ParseWithApp(app, args, o.files); !parsed) return Error{parsed.error()};
  // --help returns before any check, so "convert --help" works without files or valid options.
  if (o.help) return o;
  o.autoOrient = !noAutoOrient;
  auto f = LastValue(format, "--format", "a file extension such as png or jpg");
  if (!f) return Error{f.error()};
  if (*f) {
    std::string ext = **f;
    // A leading dot is accepted: ".png" becomes "png". A lone "." becomes empty and is rejected.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (ext.empty() || !WritesExtension(ext)) return UsageError("--format", "'" + **f + "' is not an image format Inkvale writes");
    o.format = ext;
  }
  auto q = NumberIn(quality, "--quality", 1, 100, "a JPEG quality");
  if (!q) return Error{q.error()};
  if (*q) o.quality = static_cast<int>(**q);
  // Checked after the options, so an option error is reported first. One file gives "expects INPUT
  // and OUTPUT" and three give "expects only INPUT and OUTPUT".
  if (o.files.size() != 2)
    return Error{o.files.size() < 2 ? "expects INPUT and OUTPUT" : "expects only INPUT and OUTPUT"};
  const std::string& output = o.files[1];
  // For standard output, --format is the only source of the format. For a file, the two extensions
  // must resolve to the same format entry, since the lookups are compared by pointer.
  if (output == kStandardStream) {
    if (!o.format) return Error{"writing to standard output ('-') needs --format"};
  } else if (o.format && FindFormatByExtension(BuiltinFileFormats(), *o.format) !=
                             FindFormatByExtension(BuiltinFileFormats(), ExtractFileExt(output))) {
    return UsageError("--format", "'" + *o.format + "' disagrees with the extension of '" + output + "'");
  }
  return o;
}

// lstat does not follow symbolic links, so for --no-clobber a link whose target is missing still
// counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Loads the picture from standard input, its format from its first bytes.
bool LoadStandardInput(TImageIO& io, TIKBitmap& bitmap, const TConvertOptions& o) {
  // The whole stream is read into memory first, because the format is detected from its first
  // bytes before decoding.
  auto bytes = ReadStandardInput();
  if (!bytes) {
    Report(kCommand, CannotRead(kStandardInputName, bytes.error()));
    return false;
  }
  auto type = FileTypeOfPipedPicture(*bytes);
  if (!type) {
    Report(kCommand, CannotRead(kStandardInputName, type.error()));
    return false;
  }
  io.SetAttachedBitmap(&bitmap);
  // Set before LoadFromStream so the --no-auto-orient choice applies to this load.
  io.Params().JPEG_EnableAdjustOrientation = o.autoOrient;
  TMemoryStream stream(std::move(*bytes));
  io.LoadFromStream(stream, *type);
  if (io.Aborting()) {
    Report(kCommand, CannotRead(kStandardInputName, io.LastError()));
    return false;
  }
  // A picture that was damaged but still decoded fails the command under --strict; otherwise it
  // only prints a warning and continues.
  if (auto damage = DamageWarning(io.Params())) {
    if (o.strict) {
      Report(kCommand, CannotRead(kStandardInputName, *damage));
      return false;
    }
    Report(kCommand, std::string("warning: ") + kStandardInputName + ": " + *damage);
  }
  return true;
}

// Carries what the source held into the target where the target format can hold it: the
// resolution always; into a JPEG from a JPEG also the extra markers (ICC profile, EXIF, XMP,
// IPTC, comments). EXIF of a picture turned upright is rebuilt with orientation 1, so that
// viewers do not turn it again.
void CarryMetadata(const TIOParams& from, TIOParams& to, int targetType) {
  // Resolution is copied for every target format.
  to.DpiX = from.DpiX;
  to.DpiY = from.DpiY;
  if (targetType != ioJPEG || from.FileType != ioJPEG) return;
  to.JPEG_MarkerList = from.JPEG_MarkerList;
  to.XMP_Info = from.XMP_Info;
  if (!from.EXIF_HasEXIFData) return;
  // Only the first APP1 marker that holds EXIF is examined; the break stops after it.
  for (int i = 0; i < from.JPEG_MarkerList.Count(); ++i) {
    const TIKMarker& m = from.JPEG_MarkerList.Item(i);
    if (m.Code != kJpegApp1 || !io::IsExifMarker(m.Data)) continue;
    // The TIFF data starts right after the EXIF signature, so the span skips sizeof kExifSignature
    // bytes.
    const std::span<const uint8_t> tiff(m.Data.data() + sizeof io::kExifSignature,
                                        m.Data.size() - sizeof io::kExifSignature);
    // The loader reports orientation 1 once it has turned the pixels; the marker still holds
    // the stored one. Only then is the marker rebuilt; otherwise it travels as it is.
    if (io::ReadExifBlock(tiff, to, nullptr) && to.EXIF_Orientation != from.EXIF_Orientation)
      to.EXIF_Orientation = from.EXIF_Orientation;
    else
      to.ResetEXIF();
    break;
  }
}

// Encodes into memory and writes to stdout only after the encoder succeeds, so a failed encode
// writes nothing. A format not found passes type 0.
int SaveStandardOutput(TImageIO& saver, const std::string& format) {
  const TIKFileFormatInfo* info = FindFormatByExtension(BuiltinFileFormats(), format);
  TMemoryStream out;
  saver.SaveToStream(out, info ? info->FileType : 0);
  if (saver.Aborting()) {
    Report(kCommand, CannotWrite(kStandardOutputName, saver.LastError()));
    return kExitFailure;
  }
  if (auto written = WriteStandardOutput(out.Bytes()); !written) {
    Report(kCommand, CannotWrite(kStandardOutputName, written.error()));
    return kExitFailure;
  }
  return kExitOk;
}

} // namespace

int RunConvert(std::span<char*> args) {
  // The parser takes a span of const pointers, so the same array is viewed with const elements.
  auto parsed = ParseConvertOptions(std::span<char* const>(args.data(), args.size()));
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
  const bool toPipe = output == kStandardStream, fromPipe = input == kStandardStream;
  // Replacing the input in place is refused. A pipe has no path to compare, so it skips the check.
  if (!toPipe && !fromPipe && IsSameFile(input, output)) {
    ReportUsage(kCommand, "the output \"" + output + "\" is the input \"" + input + "\"; refusing to replace it");
    return kExitUsage;
  }
  // stat follows links, so a link to a folder is also refused before any decoding.
  if (struct stat st {}; !toPipe && ::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Report(kCommand, CannotWrite(output, "Is a directory"));
    return kExitFailure;
  }
  // A skip counts as success and exits 0, as the usage text states.
  if (o.noClobber && !toPipe && Exists(output)) {
    Report(kCommand, "skipped \"" + input + "\": \"" + output + "\" already exists");
    return kExitOk;
  }

  TIKBitmap bitmap;
  TImageIO loader;
  const bool loaded = fromPipe ? LoadStandardInput(loader, bitmap, o)
                               : LoadForCommand(kCommand, loader, bitmap, input,
                                                {.autoOrient = o.autoOrient, .strict = o.strict});
  if (!loaded) return kExitFailure;

  TImageIO saver;
  saver.SetAttachedBitmap(&bitmap);
  // The info fields are cleared before CarryMetadata fills in what the target can hold.
  saver.Params().ResetInfo();
  const std::string targetExt = toPipe ? *o.format : ExtractFileExt(output);
  const TIKFileFormatInfo* target = FindFormatByExtension(BuiltinFileFormats(), targetExt);
  CarryMetadata(loader.Params(), saver.Params(), target ? target->FileType : 0);
  // Without --quality, the saver's default quality stays.
  if (o.quality) saver.Params().JPEG_Quality = *o.quality;
  // As the window's Save: the thumbnail is made whether or not EXIF data will carry it.
  saver.Params().UpdateEXIFThumbnail();
  if (toPipe) return SaveStandardOutput(saver, *o.format);
  // File errors are caught as EIKFileError, while encoder failures set Aborting instead, so both
  // are checked.
  try {
    saver.SaveToFile(output);
  } catch (const EIKFileError& e) {
    Report(kCommand, CannotWrite(output, e.SystemText()));
    return kExitFailure;
  }
  if (saver.Aborting()) {
    // Falls back to a generic message when the codec left no error text.
    Report(kCommand,
           CannotWrite(output, saver.LastError().empty() ? "the file could not be written" : saver.LastError()));
    return kExitFailure;
  }
  return kExitOk;
}

} // namespace ink::cli
