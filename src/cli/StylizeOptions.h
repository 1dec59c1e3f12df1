#pragma once
// Options of `inkvale stylize`, parsed and checked against the declared setting ranges.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Checked.h"
#include "styler/Settings.h"
#include "styler/StyleSettings.h"

namespace ink::cli {

enum class TTransform : uint8_t { RotateCW, RotateCCW, Rotate180, FlipH, FlipV };

struct TStylizeOptions {
  std::vector<std::string> inputs;
  std::string output;      // -o
  std::string outputDir;   // -d
  std::string format = "png";
  bool formatGiven = false; // --format was given (it must then agree with -o)
  std::array<std::optional<int>, kSliderCount> sliders{}; // unset: the start value
  bool shadingAuto = false; // --black-shading auto: the level from each picture's histogram
  bool whiteBalance = false;
  std::optional<TColor> backgroundColour;
  std::vector<TDocLayer> hidden;
  std::string mask;
  std::vector<TTransform> transforms;
  std::optional<uint32_t> randomHueSeed;
  std::string dumpLayersDir;
  std::string layersFile; // --layers: the layers as a Photoshop document
  int jobs = 1;
  bool noClobber = false;  // -n: skip inputs whose output exists
  bool strict = false;     // damaged input data fails its file
  bool autoOrient = true;  // turn pictures upright from their EXIF orientation first
  std::optional<int> quality; // JPEG quality of the outputs
  bool quiet = false;
  bool help = false;
};

// Parses the arguments after "stylize". A usage error names the option and what it takes.
Result<TStylizeOptions> ParseStylizeOptions(std::span<char* const> args);

// The style settings the options describe (start values where an option is not given).
TStyleSettings StyleSettingsOf(const TStylizeOptions& options);

// Every file a run writes for an input: the output, the layered document, then the layer
// dump's files.
std::vector<std::string> FilesWrittenFor(const TStylizeOptions& options, const std::string& input);

// Output file of an input: -o as given, or OUTDIR/<input stem>.<format>.
std::string OutputPathFor(const TStylizeOptions& options, const std::string& input);

// Why two inputs would write the same output file (same name in different folders), or nothing.
std::optional<std::string> OutputClash(const TStylizeOptions& options);

// Folder for the layer dump of an input: DIR/<input stem> (DIR/stdin for standard input), so
// that one file's layers never overwrite another's and a run of one file looks like a run of many.
std::string DumpFolderFor(const TStylizeOptions& options, const std::string& input);

std::string StylizeUsage();

} // namespace ink::cli
