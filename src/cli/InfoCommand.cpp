// inkvale info [--json] INPUT...: loads each INPUT and prints what the reader found: one
// "key: value" line per field (values escaped, so that every field stays one line), or with
// --json one JSON object per file and line.

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/Command.h"
#include "cli/ImageCommands.h"
#include "cli/JobMemory.h"
#include "cli/LoadImage.h"
#include "cli/OptionParsing.h"
#include "cli/Report.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/psd/Psd.h"

namespace ink::cli {

namespace {

constexpr std::string_view kCommand = "info";

void PrintInfoUsage(FILE* out) {
  std::fprintf(out, "Usage: inkvale info [--json] INPUT...\n"
                    "\n"
                    "Loads image files and prints their parameters: one \"key: value\" line per field\n"
                    "(backslash, newline and other control characters escaped as \\\\, \\n, \\xHH),\n"
                    "files separated by an empty line. With --json, one JSON object per file and line,\n"
                    "its keys those of the text with '_' for spaces.\n"
                    "\n"
                    "Exit status: 0 every file read, 1 some file could not be read, 2 usage error.\n");
}

// Values outside the listed cases fall through to "unknown" rather than failing.
const char* JpegColorSpaceName(TIOJPEGColorSpace c) {
  switch (c) {
  case ioJPEG_RGB: return "RGB";
  case ioJPEG_GRAYLEV: return "grey";
  case ioJPEG_YCbCr: return "YCbCr";
  case ioJPEG_CMYK: return "CMYK";
  case ioJPEG_YCbCrK: return "YCCK";
  }
  return "unknown";
}

// ioTIFF_UNKNOWN breaks out of the switch, so it shares the "unknown" return with values outside
// the enumeration.
const char* TiffCompressionName(TIOTIFFCompression c) {
  switch (c) {
  case ioTIFF_UNCOMPRESSED:
    return "none";
  case ioTIFF_CCITT1D:
    return "CCITT modified Huffman";
  case ioTIFF_G3FAX1D:
    return "CCITT group 3, one-dimensional";
  case ioTIFF_G3FAX2D:
    return "CCITT group 3, two-dimensional";
  case ioTIFF_G4FAX:
    return "CCITT group 4";
  case ioTIFF_LZW:
    return "LZW";
  case ioTIFF_OLDJPEG:
    return "old-style JPEG";
  case ioTIFF_JPEG:
    return "JPEG";
  case ioTIFF_PACKBITS:
    return "PackBits";
  case ioTIFF_ZIP:
    return "Deflate (8)";
  case ioTIFF_DEFLATE:
    return "Deflate (32946)";
  case ioTIFF_UNKNOWN:
    break;
  }
  return "unknown";
}

const char* TiffPhotometricName(TIOTIFFPhotometInterpret p) {
  switch (p) {
  case ioTIFF_WHITEISZERO:
    return "WhiteIsZero";
  case ioTIFF_BLACKISZERO:
    return "BlackIsZero";
  case ioTIFF_RGB:
    return "RGB";
  case ioTIFF_RGBPALETTE:
    return "palette";
  case ioTIFF_TRANSPMASK:
    return "transparency mask";
  case ioTIFF_CMYK:
    return "CMYK";
  case ioTIFF_YCBCR:
    return "YCbCr";
  case ioTIFF_CIELAB:
    return "CIELab";
  }
  return "unknown";
}

const char* BmpVersionName(TIOBMPVersion v) {
  switch (v) {
  case ioBMP_BM: return "Windows (other header size)";
  case ioBMP_BM3: return "Windows 3";
  case ioBMP_BMOS2V1: return "OS/2 version 1";
  case ioBMP_BMOS2V2: return "OS/2 version 2";
  }
  return "unknown";
}

// How people call the buffer's pixel formats.
const char* ReadablePixelFormat(TIKPixelFormat f) {
  // Any format not listed, including no format at all, reads as "none".
  switch (f) {
  case ik1g: return "1-bit black and white";
  case ik8p: return "8-bit palette";
  case ik8g: return "8-bit grey";
  case ik16g: return "16-bit grey";
  case ik24RGB: return "24-bit RGB";
  case ik32f: return "32-bit floating point";
  case ikCMYK: return "32-bit CMYK";
  case ik48RGB: return "48-bit RGB";
  case ikCIELab: return "24-bit CIE Lab";
  case ik32RGB: return "32-bit RGB";
  default: return "none";
  }
}

// A value on one line: backslash and control characters escaped.
std::string Escaped(std::string_view value) {
  std::string out;
  for (const char ch : value) {
    // Bytes are compared as unsigned, so bytes above 127 pass through unchanged instead of
    // counting as control characters. For example, a tab becomes backslash and t, and byte 0x01
    // becomes \x01.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else out += ch;
  }
  return out;
}

// The fields of one file, kept for both forms of output.
class TInfoFields {
public:
  // Each field is written twice: as a line of m_text and as a member of m_json, so the text and
  // --json outputs hold the same fields. In the text, booleans read yes or no, strings are escaped
  // and anything else is its compact JSON form. The key itself is never escaped.
  void Add(const std::string& key, const nlohmann::json& value) {
    std::string text;
    if (value.is_boolean()) text = value.get<bool>() ? "yes" : "no";
    else if (value.is_string()) text = Escaped(value.get<std::string>());
    else text = value.dump();
    m_text += key + ": " + text + "\n";
    // A key added twice keeps both text lines but only the last value in JSON.
    m_json[JsonKey(key)] = value;
  }
  // A field with a text form of its own ("300 x 300").
  void Add(const std::string& key, const nlohmann::json& value, const std::string& text) {
    // Only the text is escaped; the value is stored as given. For example,
    // {"width":300,"height":300} is stored beside the text "300 x 300".
    m_text += key + ": " + Escaped(text) + "\n";
    m_json[JsonKey(key)] = value;
  }
  // One named entry of a group ("png text Title: ..." / "png_text": {"Title": ...}).
  void AddToGroup(const std::string& group, const std::string& name, const std::string& value) {
    // The group name is not escaped but the entry name is. In JSON the entries nest under the
    // group's key, so entries with equal names keep only the last value.
    m_text += group + " " + Escaped(name) + ": " + Escaped(value) + "\n";
    m_json[JsonKey(group)][name] = value;
  }
  const std::string& Text() const { return m_text; }
  const nlohmann::json& Json() const { return m_json; }

private:
  // Only spaces are replaced: "exif orientation" becomes "exif_orientation".
  static std::string JsonKey(std::string key) {
    for (char& c : key)
      if (c == ' ') c = '_';
    return key;
  }
  std::string m_text;
  // Starts as an empty object, so a dump with no fields gives {} rather than null.
  nlohmann::json m_json = nlohmann::json::object();
};

// The EXIF group and the embedded profile, which JPEG and TIFF files both carry.
void DescribeExifAndProfile(const TIOParams& p, TInfoFields& f) {
  // This field is always written, so a file without EXIF shows "no" rather than an absent key. The
  // detail fields follow only when EXIF is present and the values are non-empty.
  f.Add("exif", p.EXIF_HasEXIFData);
  if (p.EXIF_HasEXIFData) {
    f.Add("exif orientation", p.EXIF_Orientation);
    if (!p.EXIF_Make.empty()) f.Add("exif make", p.EXIF_Make);
    if (!p.EXIF_Model.empty()) f.Add("exif model", p.EXIF_Model);
    if (!p.EXIF_DateTime.empty()) f.Add("exif date", p.EXIF_DateTime);
  }
  f.Add("icc profile bytes", p.InputICCProfile.Raw.size());
}

void DescribeFormatFields(const TIOParams& p, TInfoFields& f) {
  switch (p.FileType) {
  case ioJPEG:
    f.Add("jpeg progressive", p.JPEG_Progressive);
    f.Add("jpeg colour space", JpegColorSpaceName(p.JPEG_ColorSpace));
    // The stored number is the divisor: with JPEG_Scale_Used 2 the JSON holds 2 and the text reads
    // 1/2.
    f.Add("jpeg scale", p.JPEG_Scale_Used, "1/" + std::to_string(p.JPEG_Scale_Used));
    f.Add("jpeg markers", p.JPEG_MarkerList.Count());
    f.Add("jpeg warnings", p.JPEG_WarningTot);
    if (!p.JPEG_WarningText.empty()) f.Add("jpeg first warning", p.JPEG_WarningText);
    DescribeExifAndProfile(p, f);
    break;
  case ioPNG:
    f.Add("png interlaced", p.PNG_Interlaced);
    f.Add("png texts", p.PNG_TextKeys.size());
    // The loop is bounded by both lists, so keys without a value, or values without a key, are
    // left out.
    for (size_t i = 0; i < p.PNG_TextKeys.size() && i < p.PNG_TextValues.size(); ++i)
      f.AddToGroup("png text", p.PNG_TextKeys[i], p.PNG_TextValues[i]);
    break;
  case ioGIF:
    f.Add("gif version", p.GIF_Version);
    f.Add("gif screen", nlohmann::json{{"width", p.GIF_WinWidth}, {"height", p.GIF_WinHeight}},
          std::to_string(p.GIF_WinWidth) + " x " + std::to_string(p.GIF_WinHeight));
    f.Add("gif interlaced", p.GIF_Interlaced);
    f.Add("gif transparent colour", p.GIF_FlagTranspColor);
    f.Add("gif comments", p.GIF_Comments.size());
    break;
  case ioBMP:
    f.Add("bmp header", BmpVersionName(p.BMP_Version));
    // Any compression value other than ioBMP_RLE is shown as none.
    f.Add("bmp compression", p.BMP_Compression == ioBMP_RLE ? "RLE" : "none");
    break;
  case ioPCX:
    f.Add("pcx version", p.PCX_Version);
    f.Add("pcx compression", p.PCX_Compression == ioPCX_RLE ? "RLE" : "none");
    break;
  case ioTIFF:
    f.Add("tiff pages", p.ImageCount);
    f.Add("tiff compression", TiffCompressionName(p.TIFF_Compression));
    f.Add("tiff photometric", TiffPhotometricName(p.TIFF_PhotometInterpret));
    // Any byte order other than ioBigEndian is shown as little-endian.
    f.Add("tiff byte order", p.TIFF_ByteOrder == ioBigEndian ? "big-endian" : "little-endian");
    f.Add("tiff planar configuration", p.TIFF_PlanarConf);
    f.Add("tiff fill order", p.TIFF_FillOrder);
    DescribeExifAndProfile(p, f);
    break;
  case ioTGA:
    f.Add("tga compression", p.TGA_Compressed ? "RLE" : "none");
    f.Add("tga id", p.TGA_Descriptor);
    f.Add("tga author", p.TGA_Author);
    f.Add("tga job name", p.TGA_ImageName);
    f.Add("tga gamma", p.TGA_Gamma);
    f.Add("tga aspect ratio", p.TGA_AspectRatio);
    break;
  default:
    break;
  }
  // This sits outside the switch, so XMP is reported for any format whose reader filled it.
  if (!p.XMP_Info.empty()) f.Add("xmp", p.XMP_Info);
}

// The document's colour mode and layer count, which the merged image alone does not show.
void DescribePsdDocument(const std::string& input, TInfoFields& f) {
  // Reopens input and parses it apart from the load. An open or parse failure adds no fields and
  // does not fail the file.
  auto file = TFileStream::OpenRead(input);
  TPsdInfo psd;
  if (!file || !ReadPsdInfo(**file, psd)) return;
  f.Add("psd colour mode", PsdColourModeName(psd.ColourMode));
  f.Add("psd layers", psd.LayerCount);
}

TInfoFields Describe(const std::string& input, const TIKBitmap& bitmap, const TIOParams& p) {
  TInfoFields f;
  // A type absent from the registry is shown as "unknown" rather than left out.
  const TIKFileFormatInfo* info = FindFormatByType(BuiltinFileFormats(), p.FileType);
  f.Add("file", input);
  f.Add("format", info ? std::string(info->FullName) : std::string("unknown"));
  f.Add("width", bitmap.Width());
  f.Add("height", bitmap.Height());
  f.Add("pixel format", ReadablePixelFormat(bitmap.PixelFormat()));
  f.Add("bits per sample", p.BitsPerSample);
  f.Add("samples per pixel", p.SamplesPerPixel);
  // A file that states no resolution is shown at the default the loader gives it, marked so.
  std::optional<bool> stored = StoresResolution(input);
  // A positive EXIF resolution counts as stored even when the header scan says otherwise or cannot
  // tell.
  if (p.EXIF_XResolution > 0) stored = true;
  nlohmann::json dpi{{"x", p.DpiX}, {"y", p.DpiY}};
  std::string dpiText = std::to_string(p.DpiX) + " x " + std::to_string(p.DpiY);
  // stored has three states. Unknown adds no "stored" key and no marker; true adds "stored": true;
  // false also appends the marker. Example: DpiX and DpiY of 72 with nothing stored give "72 x 72
  // (none stored)" and {"x":72,"y":72,"stored":false}.
  if (stored) dpi["stored"] = *stored;
  if (stored == false) dpiText += " (none stored)";
  f.Add("dpi", dpi, dpiText);
  f.Add("alpha", bitmap.HasAlphaChannel());
  f.Add("colour map size", p.ColorMapCount);
  f.Add("frames", p.ImageCount);
  DescribeFormatFields(p, f);
  // ioPSD has no case of its own in DescribeFormatFields, so its document fields are added here,
  // after the generic ones.
  if (p.FileType == ioPSD) DescribePsdDocument(input, f);
  return f;
}

} // namespace

// Parses the options, then loads and describes each input in turn. A file that fails to load sets
// the failure status, and the remaining inputs are still described.
int RunInfo(std::span<char*> args) {
  bool help = false, json = false;
  std::vector<std::string> inputs;
  CLI::App app;
  PrepareApp(app);
  app.add_flag("-h,--help", help);
  app.add_flag("--json", json);
  app.add_option("inputs", inputs);
  if (auto parsed = ParseWithApp(app, std::span<char* const>(args.data(), args.size()), inputs); !parsed) {
    ReportUsage(kCommand, parsed.error());
    return kExitUsage;
  }
  // Help is checked before the input count, so --help alone succeeds.
  if (help) {
    PrintInfoUsage(stdout);
    return kExitOk;
  }
  if (inputs.empty()) {
    ReportUsage(kCommand, "expects INPUT");
    return kExitUsage;
  }
  int code = kExitOk;
  bool first = true;
  for (const std::string& input : inputs) {
    TIKBitmap bitmap;
    TImageIO io;
    // A failure only marks the exit code and prints nothing here. first stays unchanged, so no
    // stray blank line appears.
    if (!LoadForCommand(kCommand, io, bitmap, input)) {
      code = kExitFailure;
      continue;
    }
    const TInfoFields fields = Describe(input, bitmap, io.Params());
    // An indent of -1 writes each object on one line, which the one-object-per-line output needs.
    if (json) {
      // Bytes that are not UTF-8 (old text chunks) are replaced rather than failing the file.
      std::printf("%s\n", fields.Json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
      // Every text block after the first one printed is preceded by an empty line.
      std::printf("%s%s", first ? "" : "\n", fields.Text().c_str());
    }
    // Set only after a file has been described, so failed files never count as the first.
    first = false;
  }
  return code;
}

} // namespace ink::cli
