// The convert and info commands, run as the real program: exit codes, messages, outputs.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "support/TempDir.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

std::string Data(const std::string& rel) { return std::string(INKVALE_TEST_DATA) + "/" + rel; }

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Single-quotes s for the shell; each quote inside becomes '\'' so the argument stays one word.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct TRun {
  int code = -1;
  std::string out, err;
};

// Unlike the shared CommandTest, this fixture owns a TTempDir and does not redirect the program's
// standard input.
class ImageCommands : public ::testing::Test {
protected:
  // An empty path means no scratch folder was made, and each test then stops here.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
  std::string File(const std::string& name) const { return m_temp.File(name); }

  TRun Inkvale(const std::vector<std::string>& args) {
    std::string cmd = Quote(std::string(INKVALE_BIN_DIR) + "/inkvale");
    for (const auto& a : args) cmd += " " + Quote(a);
    // Both streams go to files in the scratch folder and are read back, then removed so the next
    // run starts with none.
    cmd += " >" + Quote(File(".out")) + " 2>" + Quote(File(".err"));
    const int status = std::system(cmd.c_str());
    TRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(File(".out"));
    r.err = Slurp(File(".err"));
    fs::remove(File(".out"));
    fs::remove(File(".err"));
    return r;
  }

  test::TTempDir m_temp;
  // Declared after m_temp, so the folder exists when its path is read; members are built in
  // declaration order.
  const std::string m_dir = m_temp.Path();
};

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(ImageCommands, ConvertBetweenFormats) {
  struct Case {
    const char* input;
    const char* output;
    int type;
  };
  // Each case converts a fixture to a file whose extension picks the output format, then reloads
  // it and checks the detected FileType; g.targa shows that .targa is taken as Targa.
  for (const Case c : {Case{"jpeg/baseline_q90.jpg", "a.png", ioPNG}, Case{"png/rgb8.png", "b.bmp", ioBMP},
                       Case{"bmp/rle8.bmp", "c.jpg", ioJPEG}, Case{"png/rgba8.png", "d.png", ioPNG},
                       Case{"png/rgb8.png", "e.gif", ioGIF}, Case{"gif/interlaced_magick.gif", "f.png", ioPNG},
                       Case{"tga/rgb24_rle_netpbm.tga", "e.pcx", ioPCX}, Case{"pcx/ega4_netpbm.pcx", "f.tga", ioTGA},
                       Case{"png/rgba8.png", "g.targa", ioTGA}, Case{"psd/cmyk.psd", "h.png", ioPNG},
                       Case{"png/rgb8.png", "i.psd", ioPSD}, Case{"tiff/rgb_lzw_pred.tif", "j.tif", ioTIFF},
                       Case{"png/rgba8.png", "k.tiff", ioTIFF}}) {
    SCOPED_TRACE(c.output);
    const TRun r = Inkvale({"convert", Data(c.input), File(c.output)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    TIKBitmap b;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(File(c.output));
    EXPECT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(io.Params().FileType, c.type);
    // 300 is the density info reports when none is stored, as for png/rgb8.png in the info test.
    EXPECT_EQ(io.Params().DpiX, 300);
  }
  // The alpha channel of a PNG survives a PNG output.
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.LoadFromFile(File("d.png"));
  // io is reused for the second load below, so its Params then describe g.targa.
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(io.Params().SamplesPerPixel, 4);
  // And a Targa output.
  io.LoadFromFile(File("g.targa"));
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(io.Params().SamplesPerPixel, 4);
}

TEST_F(ImageCommands, ConvertFailuresExitWithOneAndOneLine) {
  // A file with known content, used at the end to show that a failed save leaves it as it was.
  std::ofstream(File("old.png")) << "previous";
  fs::create_directory(File("folder.png"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mentions; // the file named in the message
  };
  const std::string missing = File("missing.jpg");
  // Each case fails at a different stage: reading, choosing a format, or writing. mentions is the
  // part of the path that the single message line must contain.
  const std::vector<Case> cases = {
      {"missing input", {"convert", missing, File("x.png")}, missing},
      {"undecodable input", {"convert", Data("jpeg/png_named.jpg"), File("x.png")}, "png_named.jpg"},
      {"unknown input extension", {"convert", Data("png/rgb8.png") + ".xyz", File("x.png")}, ".xyz"},
      {"unknown output extension", {"convert", Data("png/rgb8.png"), File("x.xyz")}, "x.xyz"},
      {"output folder missing", {"convert", Data("png/rgb8.png"), File("none/x.png")}, "none/x.png"},
      {"output is a folder", {"convert", Data("png/rgb8.png"), File("folder.png")}, "folder.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun r = Inkvale(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // Failures print nothing on standard output.
    EXPECT_EQ(r.out, "");
  }
  // Neither an x.png nor a file with the unknown extension is left behind.
  EXPECT_FALSE(fs::exists(File("x.png")));
  EXPECT_FALSE(fs::exists(File("x.xyz")));
  // The missing file's message is the system's own.
  const TRun r = Inkvale({"convert", missing, File("x.png")});
  EXPECT_EQ(r.err, "inkvale convert: cannot read \"" + missing + "\": No such file or directory\n");
  // A failed save never destroys an existing file.
  EXPECT_EQ(Slurp(File("old.png")), "previous");
  // png_named.jpg does not decode, so the run fails, and old.png must keep its content.
  const TRun bad = Inkvale({"convert", Data("jpeg/png_named.jpg"), File("old.png")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(Slurp(File("old.png")), "previous");
}

TEST_F(ImageCommands, UsageErrorsExitWithTwo) {
  // Missing or extra operands and an unknown option each give exit code 2 and a hint to that
  // command's --help; args[0] is the command name.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"convert"}, {"convert", "a.png"}, {"convert", "a", "b", "c"}, {"info"}, {"info", "--sparkle", "a"}}) {
    const TRun r = Inkvale(args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_NE(r.err.find("Run 'inkvale " + args[0] + " --help' for the options."), std::string::npos) << r.err;
  }
  // --help itself is not an error: it exits 0 and prints to standard output.
  const TRun help = Inkvale({"convert", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: inkvale convert"), std::string::npos);
}

// Splits each line of info's output at its first ': '. Lines without one are dropped, and a
// repeated key keeps its last value; "dpi: 72 x 72" gives key dpi and value "72 x 72".
std::map<std::string, std::string> KeyValues(const std::string& out) {
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) kv[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return kv;
}

TEST_F(ImageCommands, InfoPrintsTheLoadedParameters) {
  struct Case {
    const char* file;
    std::map<std::string, std::string> want;
  };
  // Each case lists only the fields it checks, and fields not listed are not compared.
  const Case cases[] = {
      {"jpeg/progressive.jpg",
       {{"format", "JPEG Bitmap"},
        {"width", "64"},
        {"height", "48"},
        {"bits per sample", "8"},
        {"samples per pixel", "3"},
        {"dpi", "300 x 300 (none stored)"}, // JFIF without a unit
        {"alpha", "no"},
        {"frames", "1"},
        {"jpeg progressive", "yes"},
        {"jpeg colour space", "YCbCr"}}},
      {"png/palette4.png",
       {{"format", "Portable Network Graphics"},
        {"bits per sample", "4"},
        {"samples per pixel", "1"},
        {"colour map size", "16"},
        {"png interlaced", "no"}}},
      {"png/interlaced_rgba.png", {{"alpha", "yes"}, {"png interlaced", "yes"}}},
      {"png/text_phys72.png", {{"dpi", "72 x 72"}, {"png text Title", "Inkvale fixture"}}},
      {"png/rgb8.png", {{"dpi", "300 x 300 (none stored)"}}},
      {"jpeg/density_dpi72.jpg", {{"dpi", "72 x 72"}}},
      {"jpeg/exif_orient6_res180.jpg", {{"dpi", "180 x 180"}}}, // EXIF only
      {"bmp/dpi72.bmp", {{"dpi", "72 x 72"}}},
      {"bmp/os2_core24.bmp", {{"dpi", "300 x 300 (none stored)"}}},
      {"bmp/rle8.bmp",
       {{"format", "Windows Bitmap"}, {"bmp compression", "RLE"}, {"colour map size", "256"}}},
      {"gif/animated_offset_gifbuild.gif",
       {{"format", "CompuServe Bitmap"},
        {"width", "200"},
        {"height", "100"},
        {"alpha", "yes"},
        {"frames", "2"},
        {"colour map size", "4"},
        {"gif version", "GIF89a"},
        {"gif screen", "200 x 100"},
        {"gif comments", "1"}}},
      {"gif/interlaced_magick.gif", {{"gif interlaced", "yes"}, {"frames", "1"}, {"bits per sample", "8"}}},
      {"pcx/ega4_netpbm.pcx",
       {{"format", "PaintBrush"},
        {"bits per sample", "4"},
        {"colour map size", "16"},
        {"pcx version", "5"},
        {"pcx compression", "RLE"}}},
      {"tiff/three_pages.tif",
       {{"format", "TIFF Bitmap"}, {"frames", "3"}, {"tiff pages", "3"}, {"tiff compression", "none"}}},
      {"tiff/rgb_deflate32946_pred.tif",
       {{"tiff compression", "Deflate (32946)"}, {"tiff byte order", "big-endian"}, {"tiff photometric", "RGB"}}},
      {"tiff/jpeg_ycbcr_tiles.tif", {{"tiff compression", "JPEG"}, {"tiff pages", "1"}, {"exif", "no"}}},
      {"tiff/metadata_pillow.tif", {{"exif", "yes"}, {"exif make", "Morrowfen"}, {"icc profile bytes", "588"}}},
      {"tiff/wide_fax2tiff_g4.tif", {{"tiff compression", "CCITT group 4"}, {"tiff fill order", "2"}}},
      {"tga/extension_area.tga",
       {{"format", "Targa Bitmap"},
        {"samples per pixel", "3"},
        {"tga compression", "none"},
        {"tga id", "pattern id"},
        {"tga author", "Ada Lovelace"},
        {"tga gamma", "1.8"}}},
      {"psd/layers3.psd",
       {{"format", "Photoshop PSD"},
        {"width", "30"},
        {"samples per pixel", "4"},
        {"alpha", "yes"},
        {"psd colour mode", "RGB"},
        {"psd layers", "3"}}},
      {"psd/bitmap.psd", {{"pixel format", "1-bit black and white"}, {"psd colour mode", "Bitmap"}, {"psd layers", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TRun r = Inkvale({"info", Data(c.file)});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto kv = KeyValues(r.out);
    // at is reached only when count is non-zero, so an absent key compares as the text <missing>
    // instead of throwing.
    for (const auto& [k, v] : c.want) EXPECT_EQ(kv.count(k) ? kv.at(k) : "<missing>", v) << k;
  }
  // nothing.png is never created, so info fails with a single line.
  const TRun r = Inkvale({"info", File("nothing.png")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.err), 1);
}

} // namespace
} // namespace ink

namespace ink {
namespace {

TEST_F(ImageCommands, ConvertCarriesWhatTheTargetCanHold) {
  struct Case {
    const char* input;
    const char* output;
    std::map<std::string, std::string> want; // info fields of the output
  };
  // Converts and then runs info on the output to see what the target kept: density across formats,
  // the ICC profile (whose expected size is that of the jpeg/icc_srgb.icc fixture), and EXIF. In
  // the EXIF case, width 48 against the stored 64 shows the pixels were turned a quarter turn.
  const Case cases[] = {
      {"jpeg/density_dpi72.jpg", "dpi72.png", {{"dpi", "72 x 72"}}},
      {"png/text_phys72.png", "dpi72.bmp", {{"dpi", "72 x 72"}}},
      {"jpeg/icc_srgb.jpg", "icc.jpg", {{"icc profile bytes", std::to_string(fs::file_size(Data("jpeg/icc_srgb.icc")))}}},
      // Turned upright: EXIF kept, its orientation now 1.
      {"jpeg/exif_orient6_res180.jpg", "exif.jpg",
       {{"width", "48"}, {"dpi", "180 x 180"}, {"exif orientation", "1"}, {"exif make", "Inkvale Camera"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ASSERT_EQ(Inkvale({"convert", Data(c.input), File(c.output)}).code, 0);
    const TRun r = Inkvale({"info", File(c.output)});
    const auto kv = KeyValues(r.out);
    for (const auto& [k, v] : c.want) EXPECT_EQ(kv.count(k) ? kv.at(k) : "<missing>", v) << k;
  }
  // Stored pixels kept: the tag stays as it was.
  ASSERT_EQ(Inkvale({"convert", "--no-auto-orient", Data("jpeg/exif_orient6_res180.jpg"), File("stored.jpg")}).code, 0);
  const auto kv = KeyValues(Inkvale({"info", File("stored.jpg")}).out);
  // 64 is the stored width; the oriented copy above is 48 wide.
  EXPECT_EQ(kv.at("width"), "64");
  EXPECT_EQ(kv.at("exif orientation"), "6");
}

} // namespace
} // namespace ink
