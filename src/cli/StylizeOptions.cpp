#include "cli/StylizeOptions.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <string_view>

#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"

namespace ink::cli {

namespace {

Error UsageError(std::string_view option, std::string_view what) {
  return Error{"option " + std::string(option) + ": " + std::string(what)};
}

std::optional<long long> ParseInteger(std::string_view text) {
  long long v = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return v;
}

// RRGGBB (optionally with a leading '#') to a colour value 0x00BBGGRR.
std::optional<TColor> ParseRRGGBB(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + 6, v, 16);
  if (ec != std::errc() || p != text.data() + 6) return std::nullopt;
  const unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

std::optional<TDocLayer> LayerByName(std::string_view name) {
  if (name == "outline") return kLayerOutline;
  if (name == "shading") return kLayerShading;
  if (name == "colours" || name == "colors") return kLayerColours;
  if (name == "background") return kLayerBackground;
  return std::nullopt;
}

std::optional<TTransform> TransformByName(std::string_view name) {
  if (name == "cw") return TTransform::RotateCW;
  if (name == "ccw") return TTransform::RotateCCW;
  if (name == "180") return TTransform::Rotate180;
  if (name == "fliph") return TTransform::FlipH;
  if (name == "flipv") return TTransform::FlipV;
  return std::nullopt;
}

const TSliderDecl* SliderByFlag(std::string_view flag) {
  for (const TSliderDecl& s : kSliderDecls)
    if (s.cliFlag == flag) return &s;
  return nullptr;
}

// True when this build can write files with that extension: the format is registered and
// its writer accepts a one-pixel picture.
bool CanWrite(std::string_view ext) {
  const TIKFileFormatInfo* info = FindFormatByExtension(BuiltinFileFormats(), ext);
  if (!info) return false;
  TIKBitmap probe(1, 1, ik24RGB);
  probe.Fill(0);
  TImageIO io;
  io.SetAttachedBitmap(&probe);
  TMemoryStream out;
  io.SaveToStream(out, info->FileType);
  return !io.Aborting();
}

std::string RangeText(const TSliderDecl& s) {
  return "expects a whole number from " + std::to_string(s.min) + " to " + std::to_string(s.max);
}

} // namespace

Result<TStylizeOptions> ParseStylizeOptions(std::span<char* const> args) {
  TStylizeOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    bool hasInlineValue = false;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasInlineValue = true;
    }
    auto next = [&]() -> std::optional<std::string_view> {
      if (hasInlineValue) return value;
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string_view(args[++i]);
    };
    auto needValue = [&](std::string_view what) -> Result<std::string_view> {
      auto v = next();
      if (!v) return UsageError(arg, "needs " + std::string(what));
      return *v;
    };

    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-n" || arg == "--no-clobber") {
      o.noClobber = true;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--no-auto-orient") {
      o.autoOrient = false;
    } else if (arg == "--quality") {
      auto v = needValue("a JPEG quality");
      if (!v) return Error{v.error()};
      auto n = ParseInteger(*v);
      if (!n || *n < 1 || *n > 100) return UsageError(arg, "expects a whole number from 1 to 100");
      o.quality = static_cast<int>(*n);
    } else if (arg == "--white-balance") {
      o.whiteBalance = true;
    } else if (arg == "-o" || arg == "--output") {
      auto v = needValue("a file name");
      if (!v) return Error{v.error()};
      o.output = std::string(*v);
    } else if (arg == "-d" || arg == "--output-dir") {
      auto v = needValue("a folder");
      if (!v) return Error{v.error()};
      o.outputDir = std::string(*v);
    } else if (arg == "--format") {
      auto v = needValue("a file extension such as png or jpg");
      if (!v) return Error{v.error()};
      std::string ext(*v);
      if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
      if (ext.empty() || !CanWrite(ext))
        return UsageError(arg, "'" + std::string(*v) + "' is not an image format Inkvale writes");
      o.format = ext;
    } else if (arg == "-j" || arg == "--jobs") {
      auto v = needValue("a number of files to process at once");
      if (!v) return Error{v.error()};
      auto n = ParseInteger(*v);
      if (!n || *n < 1 || *n > 256) return UsageError(arg, "expects a whole number from 1 to 256");
      o.jobs = static_cast<int>(*n);
    } else if (arg == "--outline-width") {
      auto v = needValue("a number or 'auto'");
      if (!v) return Error{v.error()};
      const TSliderDecl& s = SliderDecl(TSliderId::OutlineTrackBar);
      if (*v == "auto") {
        o.sliders[static_cast<size_t>(s.id)].reset();
        continue;
      }
      auto n = ParseInteger(*v);
      if (!n || *n < s.min || *n > s.max) return UsageError(arg, RangeText(s) + " or 'auto'");
      o.sliders[static_cast<size_t>(s.id)] = static_cast<int>(*n);
    } else if (const TSliderDecl* s = SliderByFlag(arg)) {
      auto v = needValue("a number");
      if (!v) return Error{v.error()};
      auto n = ParseInteger(*v);
      if (!n || *n < s->min || *n > s->max) return UsageError(arg, RangeText(*s));
      o.sliders[static_cast<size_t>(s->id)] = static_cast<int>(*n);
    } else if (arg == "--background-colour" || arg == "--background-color") {
      auto v = needValue("a colour RRGGBB");
      if (!v) return Error{v.error()};
      auto c = ParseRRGGBB(*v);
      if (!c) return UsageError(arg, "expects a colour as six hexadecimal digits RRGGBB");
      o.backgroundColour = *c;
    } else if (arg == "--hide") {
      auto v = needValue("a list of layers");
      if (!v) return Error{v.error()};
      std::string_view list = *v;
      while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        auto layer = LayerByName(name);
        if (!layer) return UsageError(arg, "expects layers among outline, shading, colours, background");
        o.hidden.push_back(*layer);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    } else if (arg == "--mask") {
      auto v = needValue("a mask image file");
      if (!v) return Error{v.error()};
      o.mask = std::string(*v);
    } else if (arg == "--transform") {
      auto v = needValue("cw, ccw, 180, fliph or flipv");
      if (!v) return Error{v.error()};
      auto t = TransformByName(*v);
      if (!t) return UsageError(arg, "expects cw, ccw, 180, fliph or flipv");
      o.transforms.push_back(*t);
    } else if (arg == "--random-hue") {
      auto v = needValue("a seed");
      if (!v) return Error{v.error()};
      auto n = ParseInteger(*v);
      if (!n || *n < 0 || *n > UINT32_MAX) return UsageError(arg, "expects a whole number from 0 to 4294967295");
      o.randomHueSeed = static_cast<uint32_t>(*n);
    } else if (arg == "--dump-layers") {
      auto v = needValue("a folder");
      if (!v) return Error{v.error()};
      o.dumpLayersDir = std::string(*v);
    } else if (arg.starts_with("-") && arg != "-") {
      return Error{"unknown option " + std::string(arg)};
    } else {
      o.inputs.emplace_back(arg);
    }
  }
  if (o.help) return o;
  if (o.inputs.empty()) return Error{"no input file given"};
  if (o.output.empty() == o.outputDir.empty()) return Error{"give either -o OUTPUT or -d OUTDIR"};
  if (!o.output.empty() && o.inputs.size() > 1) return Error{"-o takes one input; use -d OUTDIR for several"};
  if (!o.output.empty() && !CanWrite(ExtractFileExt(o.output)))
    return Error{"option -o: '" + o.output + "' does not end in an image format Inkvale writes"};
  if (auto clash = OutputClash(o)) return Error{*clash};
  return o;
}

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
  if (options.dumpLayersDir.empty()) return files;
  const std::filesystem::path dir = DumpFolderFor(options, input);
  for (int i = 0; i <= kLayerOutline; ++i) files.push_back((dir / ("layer" + std::to_string(i) + ".png")).string());
  files.push_back((dir / "composite.png").string());
  return files;
}

std::string DumpFolderFor(const TStylizeOptions& options, const std::string& input) {
  if (options.dumpLayersDir.empty() || options.inputs.size() <= 1) return options.dumpLayersDir;
  return (std::filesystem::path(options.dumpLayersDir) / std::filesystem::path(input).stem()).string();
}

std::string OutputPathFor(const TStylizeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  const std::filesystem::path stem = std::filesystem::path(input).stem();
  return (std::filesystem::path(options.outputDir) / stem).string() + "." + options.format;
}

std::string StylizeUsage() {
  std::string u =
      "Usage: inkvale stylize INPUT... (-o OUTPUT | -d OUTDIR) [options]\n"
      "\n"
      "Turns photos into cartoon drawings and saves the flattened picture in the format the\n"
      "output's extension selects.\n"
      "\n"
      "Output:\n"
      "  -o FILE                  output file (one input only)\n"
      "  -d DIR                   output folder; each output takes its input's name\n"
      "  --format EXT             extension of the outputs with -d (default png)\n"
      "  --dump-layers DIR        also write layer0.png to layer4.png and composite.png\n"
      "                           (in DIR/<input name>/ when there are several inputs)\n"
      "\n"
      "Effect settings:\n";
  auto line = [&](std::string_view flag, std::string_view arg, const TSliderDecl& s) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  %-24s %.*s (%d-%d, default %s)\n",
                  (std::string(flag) + " " + std::string(arg)).c_str(), static_cast<int>(s.help.size()),
                  s.help.data(), s.min, s.max,
                  s.id == TSliderId::OutlineTrackBar ? "auto" : std::to_string(s.start).c_str());
    u += buf;
  };
  for (const TSliderDecl& s : kSliderDecls)
    if (s.id <= TSliderId::ToonBlur) line(s.cliFlag, s.id == TSliderId::OutlineTrackBar ? "N|auto" : "N", s);
  u += "  --white-balance          auto white balance of the photo first\n"
       "\n"
       "Layer settings:\n"
       "  --background-colour RRGGBB  colour of the background layer (default FFFFFF)\n";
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
       "Exit status: 0 all files written, 1 some file failed, 2 usage error.\n";
  return u;
}

} // namespace ink::cli
