// inkvale convert INPUT OUTPUT: reads INPUT with the codec its extension selects and writes
// OUTPUT with the codec OUTPUT's extension selects, with the default save parameters (those
// of a freshly created input/output object, as every save of the application uses).

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/Command.h"
#include "cli/FormatList.h"
#include "cli/ImageCommands.h"
#include "cli/LoadImage.h"
#include "io/IOErrors.h"
#include "io/ImageIO.h"

namespace ink::cli {

namespace {
void PrintConvertUsage(FILE* out) {
  std::fprintf(out,
               "Usage: inkvale convert INPUT OUTPUT\n"
               "\n"
               "Converts an image file. The formats follow the file-name extensions; the output\n"
               "is written with the default save settings (300 dpi, JPEG quality 80, PNG level 5,\n"
               "24-bit BMP).\n"
               "\n"
               "Formats:\n%s",
               FormatListText().c_str());
}
} // namespace

int RunConvert(std::span<char*> args) {
  if (args.size() == 1 && (std::string_view(args[0]) == "-h" || std::string_view(args[0]) == "--help")) {
    PrintConvertUsage(stdout);
    return kExitOk;
  }
  if (args.size() != 2) {
    PrintConvertUsage(stderr);
    return kExitUsage;
  }
  const std::string input = args[0], output = args[1];
  TIKBitmap bitmap;
  TImageIO loader;
  if (!LoadForCommand(loader, bitmap, input)) return kExitFailure;

  TImageIO saver;
  saver.SetAttachedBitmap(&bitmap);
  saver.Params().ResetInfo();
  // As the window's Save: the thumbnail is made whether or not EXIF data will carry it.
  saver.Params().UpdateEXIFThumbnail();
  try {
    saver.SaveToFile(output);
  } catch (const EIKFileError& e) {
    std::fprintf(stderr, "inkvale: %s\n", e.what());
    return kExitFailure;
  }
  if (saver.Aborting()) {
    std::fprintf(stderr, "inkvale: cannot write \"%s\": %s\n", output.c_str(),
                 saver.LastError().empty() ? "the file could not be written" : saver.LastError().c_str());
    return kExitFailure;
  }
  return kExitOk;
}

} // namespace ink::cli
