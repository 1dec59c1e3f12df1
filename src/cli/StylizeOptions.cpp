/*
 * Parses the arguments of the stylize command in two stages: a CLI::App first collects every value
 * as text into TTypedOptions, then check functions convert and range-check that text into
 * TStylizeOptions, stopping at the first error message. ParseStylizeOptions runs CheckOutputs,
 * CheckSliders and CheckLayerSettings, then CheckPreset. CheckPreset fills only what those left
 * unset, so it must come after them. CheckCombination then applies the rules that span several
 * options, ending with OutputClash. StyleSettingsOf, OutputPathFor, DumpFolderFor and
 * FilesWrittenFor derive settings and file paths from the checked options, and StylizeUsage builds
 * the help text partly from the slider declarations.
 */
#include "cli/StylizeOptions.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "cli/FormatList.h"
#include "cli/OptionParsing.h"
#include "io/FormatRegistry.h"
#include "styler/DataFolder.h"
#include "styler/Presets.h"

namespace ink::cli {

namespace {

// Maps one piece of a --hide list to its layer; both the "colours" and "colors" spellings give the
// colour layer, and any other text, an empty piece included, gives nullopt.
std::optional<TDocLayer> LayerByName(std::string_view name) {
  if (name == "outline") return kLayerOutline;
  if (name == "shading") return kLayerShading;
  if (name == "colours" || name == "colors") return kLayerColours;
  if (name == "background") return kLayerBackground;
  return std::nullopt;
}

// Names must match exactly; an empty name also gives nullopt, but CheckLayerSettings reports an
// empty --transform before calling this.
std::optional<TTransform> TransformByName(std::string_view name) {
  if (name == "cw") return TTransform::RotateCW;
  if (name == "ccw") return TTransform::RotateCCW;
  if (name == "180") return TTransform::Rotate180;
  if (name == "fliph") return TTransform::FlipH;
  if (name == "flipv") return TTransform::FlipV;
  return std::nullopt;
}

// For a slider declared from 0 to 10 this gives "expects a whole number from 0 to 10".
std::string RangeText(const TSliderDecl& s) {
  return "expects a whole number from " + std::to_string(s.min) + " to " + std::to_string(s.max);
}

// The values as typed, checked after parsing so that every error names its option and what it
// takes. Each value option keeps one entry per time it was given ("" when its value was
// missing); a setting given twice takes the last value.
struct TTypedOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> output, outputDir, format, jobs, quality, background, hide, mask, transforms, randomHue,
      dumpLayers, layers, preset, presetFile;
  // One vector per declared slider, indexed by its TSliderId cast to size_t, the same indexing
  // TStylizeOptions::sliders uses.
  std::array<std::vector<std::string>, kSliderCount> sliders;
  bool help = false, quiet = false, whiteBalance = false, noClobber = false, strict = false, noAutoOrient = false;
};

// The option names of a setting: its declared flag, and the "color" spelling of a "colour" one.
std::string OptionNames(std::string_view flag) {
  std::string names(flag);
  // Only the first "colour" is respelt, and 6 is its length: a flag "--x-colour" becomes
  // "--x-colour,--x-color", while a flag without "colour" keeps its single name.
  if (const size_t at = names.find("colour"); at != std::string::npos)
    names += "," + std::string(flag).replace(at, 6, "color");
  return names;
}

// Binds every option to its field of t; flags set bools, value options append their text, and
// every positional argument lands in t.inputs.
void DeclareOptions(CLI::App& app, TTypedOptions& t) {
  PrepareApp(app);
  auto value = [&](const std::string& names, std::vector<std::string>& into) { AddValueOption(app, names, into); };
  app.add_flag("-h,--help", t.help);
  app.add_flag("-q,--quiet", t.quiet);
  app.add_flag("--white-balance", t.whiteBalance);
  app.add_flag("-n,--no-clobber", t.noClobber);
  app.add_flag("--strict", t.strict);
  app.add_flag("--no-auto-orient", t.noAutoOrient);
  value("-o,--output", t.output);
  value("-d,--output-dir", t.outputDir);
  value("--format", t.format);
  value("-j,--jobs", t.jobs);
  value("--quality", t.quality);
  // The slider options come from kSliderDecls, so adding a declaration adds its option without
  // touching this list.
  for (const TSliderDecl& s : kSliderDecls) value(OptionNames(s.cliFlag), t.sliders[static_cast<size_t>(s.id)]);
  value("--background-colour,--background-color", t.background);
  value("--hide", t.hide);
  value("--mask", t.mask);
  value("--transform", t.transforms);
  value("--random-hue", t.randomHue);
  value("--dump-layers", t.dumpLayers);
  value("--layers", t.layers);
  value("--preset", t.preset);
  value("--preset-file", t.presetFile);
  app.add_option("inputs", t.inputs);
}

// The settings that take 'auto' instead of a number.
bool TakesAuto(TSliderId id) { return id == TSliderId::OutlineTrackBar || id == TSliderId::ShadingAmount; }

// The two 'auto' sliders take the last value given and accept either 'auto' or an in-range whole
// number; every other slider goes through NumberIn with its declared bounds.
std::optional<std::string> CheckSliders(const TTypedOptions& t, TStylizeOptions& o) {
  for (const TSliderDecl& s : kSliderDecls) {
    const auto& given = t.sliders[static_cast<size_t>(s.id)];
    if (TakesAuto(s.id)) {
      auto v = LastValue(given, s.cliFlag, "a number or 'auto'");
      if (!v) return v.error();
      // An empty optional means the option was never given, so the slider stays unset and keeps
      // its start value, or gets one from a preset later.
      if (!*v) continue;
      // An outline 'auto' stores nothing, leaving the slider unset so the width is chosen per
      // picture; only black shading records 'auto' in shadingAuto.
      if (**v == "auto") {
        // The outline width is chosen from the picture size anyway, unless given.
        if (s.id == TSliderId::ShadingAmount) o.shadingAuto = true;
        continue;
      }
      auto n = ParseInteger(**v);
      // Non-numbers and numbers outside the declaration both fail: with bounds 0 to 10, "11" and
      // "x" give the same message.
      if (!n || *n < s.min || *n > s.max) return UsageError(s.cliFlag, RangeText(s) + " or 'auto'").message;
      o.sliders[static_cast<size_t>(s.id)] = static_cast<int>(*n);
      if (s.id == TSliderId::ShadingAmount) o.shadingAuto = false;
      continue;
    }
    auto n = NumberIn(given, s.cliFlag, s.min, s.max);
    if (!n) return n.error();
    if (*n) o.sliders[static_cast<size_t>(s.id)] = static_cast<int>(**n);
  }
  return std::nullopt;
}

// The background colour keeps the last value given; --hide and --transform instead accumulate
// every occurrence, in the order given.
std::optional<std::string> CheckLayerSettings(const TTypedOptions& t, TStylizeOptions& o) {
  auto colour = LastValue(t.background, "--background-colour", "a colour RRGGBB");
  if (!colour) return colour.error();
  if (*colour) {
    auto c = ParseColourText(**colour);
    if (!c) return UsageError("--background-colour", "expects a colour as six hexadecimal digits RRGGBB").message;
    o.backgroundColour = *c;
  }
  // Each --hide value is a comma list, and repeated --hide options add to the same list; a layer
  // named twice is pushed twice, which StyleSettingsOf tolerates.
  for (const std::string& list : t.hide) {
    if (list.empty()) return UsageError("--hide", "needs a list of layers").message;
    std::string_view rest = list;
    // Tracing "outline,shading": the comma at 7 gives "outline" and the prefix of 8 is dropped,
    // then "shading" has no comma and ends the loop. An empty piece, as in "outline," or "a,,b",
    // is not a layer name and fails.
    while (true) {
      const size_t comma = rest.find(',');
      auto layer = LayerByName(rest.substr(0, comma));
      if (!layer) return UsageError("--hide", "expects layers among outline, shading, colours, background").message;
      o.hidden.push_back(*layer);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const std::string& name : t.transforms) {
    if (name.empty()) return UsageError("--transform", "needs cw, ccw, 180, fliph or flipv").message;
    auto tr = TransformByName(name);
    if (!tr) return UsageError("--transform", "expects cw, ccw, 180, fliph or flipv").message;
    o.transforms.push_back(*tr);
  }
  // The seed spans the full uint32_t range, so the cast below cannot lose bits.
  auto seed = NumberIn(t.randomHue, "--random-hue", 0, UINT32_MAX, "a seed");
  if (!seed) return seed.error();
  if (*seed) o.randomHueSeed = static_cast<uint32_t>(**seed);
  auto mask = LastValue(t.mask, "--mask", "a mask image file");
  if (!mask) return mask.error();
  // Only the path is stored here; whether the mask file can be read is not checked at this stage.
  if (*mask) o.mask = **mask;
  return std::nullopt;
}

// -o and -d are read with OnlyValue, unlike --format and --dump-layers, which take the last value
// given.
std::optional<std::string> CheckOutputs(const TTypedOptions& t, TStylizeOptions& o) {
  auto output = OnlyValue(t.output, "-o", "a file name");
  if (!output) return output.error();
  if (*output) o.output = **output;
  auto dir = OnlyValue(t.outputDir, "-d", "a folder");
  if (!dir) return dir.error();
  if (*dir) o.outputDir = **dir;
  auto format = LastValue(t.format, "--format", "a file extension such as png or jpg");
  if (!format) return format.error();
  if (*format) {
    std::string ext = **format;
    // One leading dot is dropped, so ".jpg" and "jpg" both store "jpg". A lone "." becomes empty
    // and fails, and the message quotes the text as typed.
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (ext.empty() || !WritesExtension(ext))
      return UsageError("--format", "'" + **format + "' is not an image format Inkvale writes").message;
    o.format = ext;
    o.formatGiven = true;
  }
  auto dump = LastValue(t.dumpLayers, "--dump-layers", "a folder");
  if (!dump) return dump.error();
  if (*dump) o.dumpLayersDir = **dump;
  auto layers = OnlyValue(t.layers, "--layers", "a .psd file name");
  if (!layers) return layers.error();
  if (*layers) o.layersFile = **layers;
  // -j accepts 1 to 256 and --quality 1 to 100; when either is absent, jobs keeps 1 and quality
  // stays unset.
  auto jobs = NumberIn(t.jobs, "-j", 1, 256, "a number of files to process at once");
  if (!jobs) return jobs.error();
  if (*jobs) o.jobs = static_cast<int>(**jobs);
  auto quality = NumberIn(t.quality, "--quality", 1, 100, "a JPEG quality");
  if (!quality) return quality.error();
  if (*quality) o.quality = static_cast<int>(**quality);
  return std::nullopt;
}

// The preset --preset names, looked up in --preset-file when given, else among the built-in
// presets and the user's presets file (the one the window saves to). --preset-file alone takes
// the file's only preset.
Result<TStylePreset> FindPreset(const std::optional<std::string>& name, const std::optional<std::string>& file) {
  // An unopenable path fails here, and so does a directory, which is tested separately from the
  // stream opening.
  if (file && (!std::ifstream(*file) || std::filesystem::is_directory(*file)))
    return UsageError("--preset-file", "cannot read '" + *file + "'");
  // Without --preset-file the store reads the user's presets file in the user data folder.
  const TPresetStore store(file ? *file : PresetsFile(UserDataFolder()));
  // This path is reached only with --preset-file given, because CheckPreset returns before calling
  // when both options are absent, so *file holds a value below.
  if (!name) {
    const std::vector<TStylePreset> saved = store.Saved();
    // A file with zero presets or with several presets is an error naming the count; only a single
    // preset is taken without a name.
    if (saved.size() == 1) return saved.front();
    return UsageError("--preset-file", "'" + *file + "' holds " + std::to_string(saved.size()) +
                                           " presets; choose one with --preset NAME");
  }
  if (auto found = store.Find(*name)) return *found;
  std::string known;
  // The error lists every known name joined by ", "; an empty store gives "(there are: )".
  for (const TStylePreset& p : store.All()) known += (known.empty() ? "" : ", ") + p.Name;
  return UsageError("--preset", "no preset named '" + *name + "' (there are: " + known + ")");
}

// A preset gives the settings the options leave out: options given beside it win.
std::optional<std::string> CheckPreset(const TTypedOptions& t, TStylizeOptions& o) {
  auto name = LastValue(t.preset, "--preset", "a preset name");
  if (!name) return name.error();
  auto file = LastValue(t.presetFile, "--preset-file", "a presets file");
  if (!file) return file.error();
  // With neither --preset nor --preset-file, the options stay exactly as the earlier checks left
  // them.
  if (!*name && !*file) return std::nullopt;
  auto preset = FindPreset(*name, *file);
  if (!preset) return preset.error();
  const TStyleSettings& s = preset->Settings;
  for (const TSliderDecl& decl : kSliderDecls) {
    const size_t i = static_cast<size_t>(decl.id);
    // A slider given on the command line, even as 'auto', is kept. An auto-width outline preset
    // leaves the slider unset, so the width is chosen per picture.
    if (!t.sliders[i].empty() || (decl.id == TSliderId::OutlineTrackBar && s.AutoOutlineWidth)) continue;
    if (decl.id == TSliderId::ShadingAmount && s.AutoBlackShading) {
      o.shadingAuto = true;
      continue;
    }
    o.sliders[i] = s.Slider(decl.id);
  }
  // White balance is on if either the flag or the preset asks for it.
  o.whiteBalance = o.whiteBalance || s.WhiteBalance;
  // The preset's background is used only when --background-colour was absent and the preset's
  // colour differs from kStartBackgroundColour.
  if (!o.backgroundColour && s.BackgroundColour != kStartBackgroundColour) o.backgroundColour = s.BackgroundColour;
  // Layers the preset hides are added to those hidden by --hide without duplicates, so the result
  // is the union: an option cannot show a layer the preset hides.
  for (const TLayerName& l : kLayerNames)
    if (!s.Visible[l.Layer] && std::find(o.hidden.begin(), o.hidden.end(), l.Layer) == o.hidden.end())
      o.hidden.push_back(l.Layer);
  return std::nullopt;
}

// The checks that need all options: which outputs the inputs make.
std::optional<std::string> CheckCombination(const TStylizeOptions& o) {
  if (o.inputs.empty()) return "no input file given";
  // Exactly one of -o and -d is required; giving both fails the same way as giving neither.
  if (o.output.empty() == o.outputDir.empty()) return "give either -o OUTPUT or -d OUTDIR";
  if (!o.output.empty() && o.inputs.size() > 1) return "-o takes one input; use -d OUTDIR for several";
  if (!o.layersFile.empty()) {
    if (o.inputs.size() > 1) return "--layers takes one input";
    if (ExtractFileExt(o.layersFile) != ".psd")
      return "option --layers: '" + o.layersFile + "' must end in .psd (the layers are written as a Photoshop document)";
    // Only equal strings are compared, so two spellings of the same path are not detected here.
    if (o.layersFile == o.output) return "option --layers: '" + o.layersFile + "' is also the output";
  }
  if (o.inputs.size() > 1 && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())
    return "standard input ('-') can only be the one input";
  // Standard output has no file extension to pick the format from, so --format must name it.
  if (o.output == "-") {
    if (!o.formatGiven) return "option -o: writing to standard output ('-') needs --format";
  } else if (!o.output.empty()) {
    const std::string ext = ExtractFileExt(o.output);
    if (!WritesExtension(ext)) return "option -o: '" + o.output + "' does not end in an image format Inkvale writes";
    // Both lookups use the built-in format table, so --format agrees with -o when both extensions
    // find the same entry. Without --format, o.format keeps "png" and is not compared.
    const TIKFileFormatInfo* byName = FindFormatByExtension(BuiltinFileFormats(), ext);
    const TIKFileFormatInfo* byFormat = FindFormatByExtension(BuiltinFileFormats(), o.format);
    if (o.formatGiven && byName != byFormat)
      return "option --format: '" + o.format + "' disagrees with the extension of -o '" + o.output + "'";
  }
  return OutputClash(o);
}

} // namespace

// Parsing errors from the option parser are returned before any value check. --help returns at
// once with only help set, so bad values beside it are never reported.
Result<TStylizeOptions> ParseStylizeOptions(std::span<char* const> args) {
  TTypedOptions t;
  CLI::App app;
  DeclareOptions(app, t);
  if (auto parsed = ParseWithApp(app, args, t.inputs); !parsed) return Error{parsed.error()};
  TStylizeOptions o;
  o.help = t.help;
  if (o.help) return o;
  o.inputs = t.inputs;
  o.quiet = t.quiet;
  o.whiteBalance = t.whiteBalance;
  o.noClobber = t.noClobber;
  o.strict = t.strict;
  o.autoOrient = !t.noAutoOrient;
  // The order matters: CheckPreset reads t.sliders and the o.backgroundColour and o.hidden set by
  // the checks before it, and the first error stops the rest.
  for (auto check : {CheckOutputs, CheckSliders, CheckLayerSettings, CheckPreset})
    if (auto error = check(t, o)) return Error{*error};
  // CheckCombination runs last because it needs the inputs, outputs and format all in place.
  if (auto error = CheckCombination(o)) return Error{*error};
  return o;
}

// Starts from default settings and changes only what the options set; unset sliders keep their
// start values.
TStyleSettings StyleSettingsOf(const TStylizeOptions& options) {
  TStyleSettings s;
  for (const TSliderDecl& decl : kSliderDecls)
    if (auto v = options.sliders[static_cast<size_t>(decl.id)]) s.SetSlider(decl.id, *v);
  // Applied after the sliders, so an auto black shading overrides whatever value the shading
  // slider holds.
  if (options.shadingAuto) s.SetAutoBlackShading();
  s.WhiteBalance = options.whiteBalance;
  if (options.backgroundColour) s.BackgroundColour = *options.backgroundColour;
  for (TDocLayer layer : options.hidden) s.Visible[layer] = false;
  return s;
}

// Maps each output path to the first input that writes it. With -d, "a/pic.jpg" and "b/pic.png"
// both give OUTDIR/pic.<format> and are reported. With -o a second input has already been
// rejected.
std::optional<std::string> OutputClash(const TStylizeOptions& options) {
  std::map<std::string, const std::string*> writers;
  for (const std::string& input : options.inputs) {
    const std::string output = OutputPathFor(options, input);
    auto [it, fresh] = writers.emplace(output, &input);
    if (!fresh)
      return "inputs '" + *it->second + "' and '" + input + "' would both write '" + output + "'";
  }
  return std::nullopt;
}

std::vector<std::string> FilesWrittenFor(const TStylizeOptions& options, const std::string& input) {
  std::vector<std::string> files{OutputPathFor(options, input)};
  if (!options.layersFile.empty()) files.push_back(options.layersFile);
  if (options.dumpLayersDir.empty()) return files;
  const std::filesystem::path dir = DumpFolderFor(options, input);
  // Writes one layerN.png for each layer index from 0 up to kLayerOutline, then the composite, all
  // inside the per-input folder from DumpFolderFor.
  for (int i = 0; i <= kLayerOutline; ++i) files.push_back((dir / ("layer" + std::to_string(i) + ".png")).string());
  files.push_back((dir / "composite.png").string());
  return files;
}

std::string DumpFolderFor(const TStylizeOptions& options, const std::string& input) {
  if (options.dumpLayersDir.empty()) return {};
  // With dump folder "d", input "photos/cat.jpg" gives "d/cat", and standard input ("-") gives
  // "d/stdin".
  const std::filesystem::path name = input == "-" ? std::filesystem::path("stdin") : std::filesystem::path(input).stem();
  return (std::filesystem::path(options.dumpLayersDir) / name).string();
}

std::string OutputPathFor(const TStylizeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  const std::filesystem::path stem = std::filesystem::path(input).stem();
  // With -d "out", input "photos/cat.jpg" and format "png" this gives "out/cat.png"; the input's
  // own extension is replaced.
  return (std::filesystem::path(options.outputDir) / stem).string() + "." + options.format;
}

// Slider lines are generated from kSliderDecls and split by id: those up to ToonBlur appear under
// effect settings and the rest under layer settings, so the split follows the enum order.
std::string StylizeUsage() {
  std::string u =
      "Usage: inkvale stylize [options] INPUT... (-o OUTPUT | -d OUTDIR) [--] [INPUT...]\n"
      "\n"
      "Turns photos into cartoon drawings and saves the flattened picture in the format the\n"
      "output's extension selects. Options take their value as '-j 2', '-j2' or '--jobs=2';\n"
      "names after '--' are inputs even when they start with a dash.\n"
      "\n"
      "Output:\n"
      "  -o FILE                  output file (one input only; missing folders are made);\n"
      "                           '-' writes to standard output in the --format given\n"
      "  -d DIR                   output folder; each output takes its input's name\n"
      "  --format EXT             format of the outputs (default png; with -o it must\n"
      "                           agree with the extension)\n"
      "  --dump-layers DIR        also write layer0.png to layer4.png and composite.png\n"
      "                           into DIR/<input name>/\n"
      "  --layers FILE.psd        also write the five layers as a Photoshop document\n"
      "                           (names, opacities, visibility, blend modes) for\n"
      "                           retouching in GIMP, Krita or Photoshop\n"
      "\n"
      "Effect settings:\n";
  auto line = [&](std::string_view flag, std::string_view arg, const TSliderDecl& s) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "  %-24s %.*s (%d-%d, default %s)\n",
                  (std::string(flag) + " " + std::string(arg)).c_str(), static_cast<int>(s.help.size()),
                  s.help.data(), s.min, s.max,
                  s.id == TSliderId::OutlineTrackBar ? "auto" : std::to_string(s.start).c_str());
    u += buf;
  };
  for (const TSliderDecl& s : kSliderDecls)
    if (s.id <= TSliderId::ToonBlur) line(s.cliFlag, TakesAuto(s.id) ? "N|auto" : "N", s);
  std::string builtIn;
  // The built-in preset names are listed from BuiltinPresets at run time, so the help text follows
  // that list.
  for (const TStylePreset& p : BuiltinPresets()) builtIn += (builtIn.empty() ? "" : ", ") + p.Name;
  u += "  --white-balance          auto white balance of the photo first\n"
       "  Black shading 'auto' takes, for each picture, the level (at most 128) below which\n"
       "  about a quarter of its pixels lie on its grey histogram, so that dark photos do not\n"
       "  come out mostly black.\n"
       "  --preset NAME            start from a preset saved in the window or a built-in one\n"
       "                           (" + builtIn + ");\n"
       "                           options given beside it win\n"
       "  --preset-file FILE       look the preset up in FILE (alone: FILE's only preset)\n"
       "\n"
       "Layer settings:\n"
       "  --background-colour RRGGBB  colour of the background layer (default FFFFFF);\n"
       "                           every 'colour' option is also spelt 'color'\n";
  for (const TSliderDecl& s : kSliderDecls)
    if (s.id > TSliderId::ToonBlur) line(s.cliFlag, "N", s);
  u += "  --hide LIST              hide layers: outline,shading,colours,background\n"
       "  --mask FILE              restrict the effect layers with a grey mask image\n"
       "  --transform T            cw, ccw, 180, fliph or flipv (repeatable; after Apply)\n"
       "  --random-hue SEED        one random hue shift with that seed\n"
       "\n"
       "Other:\n"
       "  --quality N              JPEG quality of the outputs (1-100, default 80)\n"
       "  -n, --no-clobber         skip inputs whose output exists\n"
       "  --strict                 fail a file whose data is damaged (a cut or corrupt JPEG)\n"
       "                           instead of warning and stylizing what could be decoded\n"
       "  --no-auto-orient         keep the stored pixels instead of turning the picture\n"
       "                           upright from its EXIF orientation\n"
       "  -j N                     process N files at once\n"
       "  -q                       quiet: no progress, only errors\n"
       "\n"
       "An input '-' reads the picture from standard input (one input only).\n"
       "\n"
       "Formats:\n" +
       FormatListText() +
       "\n"
       "Exit status: 0 all files written (or skipped with -n), 1 some file failed, 2 usage\n"
       "error, 130 interrupted.\n";
  return u;
}

} // namespace ink::cli
