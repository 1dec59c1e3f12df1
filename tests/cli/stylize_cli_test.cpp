// inkvale stylize: option checking, and whole runs of the real program.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "cli/ParseStylize.h"
#include "cli/StylizeOptions.h"
#include "io/ImageIO.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"
#include "support/TempDir.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

using test::ParseStylize;

// One call sets every option kind. Sliders land in an array of optionals indexed by TSliderId, and
// a slider not given stays empty, as ShadingOpacity shows.
TEST(StylizeOptions, ReadsEverySetting) {
  auto o = ParseStylize({"a.jpg", "-o", "out.png", "--outline-width", "12", "--line-simplify", "3", "--line-stylize", "4",
                  "--black-shading", "90", "--smooth-black", "2", "--toon-colours", "8", "--toon-smooth", "0",
                  "--white-balance", "--background-colour", "FF8000", "--outline-opacity", "10", "--hide",
                  "shading,colours", "--mask", "m.png", "--transform", "cw", "--transform", "fliph",
                  "--random-hue", "42", "-j", "2", "-q"});
  ASSERT_TRUE(o) << o.error();
  auto slider = [&](TSliderId id) { return o->sliders[static_cast<size_t>(id)]; };
  EXPECT_EQ(slider(TSliderId::OutlineTrackBar), 12);
  EXPECT_EQ(slider(TSliderId::OutlineBlur), 3);
  EXPECT_EQ(slider(TSliderId::ShadingAmount), 90);
  EXPECT_EQ(slider(TSliderId::ToonColours), 8);
  EXPECT_EQ(slider(TSliderId::ToonBlur), 0);
  EXPECT_EQ(slider(TSliderId::OutlineOpacity), 10);
  EXPECT_FALSE(slider(TSliderId::ShadingOpacity).has_value());
  EXPECT_TRUE(o->whiteBalance);
  // FF8000 is red FF, green 80, blue 00, stored as 0x0080FF.
  EXPECT_EQ(o->backgroundColour, 0x0080FF); // RRGGBB -> 0x00BBGGRR
  EXPECT_EQ(o->hidden, (std::vector<TDocLayer>{kLayerShading, kLayerColours}));
  EXPECT_EQ(o->transforms, (std::vector<cli::TTransform>{cli::TTransform::RotateCW, cli::TTransform::FlipH}));
  EXPECT_EQ(o->randomHueSeed, 42u);
  EXPECT_EQ(o->jobs, 2);
  EXPECT_TRUE(o->quiet);
  // "auto" for the outline width leaves the first slider unset and does not turn on automatic
  // black shading.
  auto autoWidth = ParseStylize({"a.jpg", "-o", "b.bmp", "--outline-width", "auto"});
  ASSERT_TRUE(autoWidth);
  EXPECT_FALSE(autoWidth->sliders[0].has_value());
  EXPECT_FALSE(autoWidth->shadingAuto);
  // Black shading 'auto' sets no level; the last of several values counts.
  for (const auto& [values, isAuto, level] : {std::tuple{std::vector<std::string>{"auto"}, true, -1},
                                              {{"90", "auto"}, true, -1},
                                              {{"auto", "90"}, false, 90}}) {
    // Each value becomes its own --black-shading option and the last one wins. A later "auto"
    // clears the level, read here as -1 through value_or. A later number turns auto off.
    std::vector<std::string> args{"a.jpg", "-o", "b.bmp"};
    for (const std::string& v : values) args.insert(args.end(), {"--black-shading", v});
    auto shading = ParseStylize(args);
    ASSERT_TRUE(shading) << shading.error();
    EXPECT_EQ(shading->shadingAuto, isAuto);
    EXPECT_EQ(shading->sliders[static_cast<size_t>(TSliderId::ShadingAmount)].value_or(-1), level);
  }
}

// Every case must fail with exactly this message, which names the option and its accepted range or
// words. --toon-colors=2 shows that the "color" spelling reports under its "colour" name.
TEST(StylizeOptions, UsageErrorsNameTheOptionAndItsRange) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a.jpg", "-o", "b.png", "--toon-colours", "40"}, "option --toon-colours: expects a whole number from 3 to 32"},
      {{"a.jpg", "-o", "b.png", "--outline-width", "1"}, "option --outline-width: expects a whole number from 2 to 100 or 'auto'"},
      {{"a.jpg", "-o", "b.png", "--black-shading", "-1"}, "option --black-shading: expects a whole number from 0 to 255 or 'auto'"},
      {{"a.jpg", "-o", "b.png", "--line-simplify", "x"}, "option --line-simplify: expects a whole number from 0 to 5"},
      {{"a.jpg", "-o", "b.png", "--background-opacity", "256"}, "option --background-opacity: expects a whole number from 0 to 255"},
      {{"a.jpg", "-o", "b.png", "--hide", "sky"}, "option --hide: expects layers among outline, shading, colours, background"},
      {{"a.jpg", "-o", "b.png", "--transform", "spin"}, "option --transform: expects cw, ccw, 180, fliph or flipv"},
      {{"a.jpg", "-o", "b.png", "--background-colour", "12345"}, "option --background-colour: expects a colour as six hexadecimal digits RRGGBB"},
      {{"a.jpg", "-o", "b.png", "--toon-smooth"}, "option --toon-smooth: needs a number"},
      {{"a.jpg", "-d", "out", "--format", "xyz"}, "option --format: 'xyz' is not an image format Inkvale writes"},
      {{"a.jpg", "b.jpg", "-o", "c.png"}, "-o takes one input; use -d OUTDIR for several"},
      {{"a.jpg"}, "give either -o OUTPUT or -d OUTDIR"},
      {{"-o", "c.png"}, "no input file given"},
      {{"a.jpg", "-o", "c.xyz"}, "option -o: 'c.xyz' does not end in an image format Inkvale writes"},
      {{"a.jpg", "-o", "c"}, "option -o: 'c' does not end in an image format Inkvale writes"},
      {{"a.jpg", "-o", "c.png", "--sparkle"}, "unknown option --sparkle"},
      {{"one/a.jpg", "two/a.png", "-d", "out"}, "inputs 'one/a.jpg' and 'two/a.png' would both write 'out/a.png'"},
      {{"a.jpg", "-o", "b.png", "-o", "c.png"}, "option -o: is given more than once"},
      {{"a.jpg", "-d", "x", "--output-dir=y"}, "option -d: is given more than once"},
      {{"a.jpg", "-o", "b.png", "--format", "jpg"}, "option --format: 'jpg' disagrees with the extension of -o 'b.png'"},
      {{"a.jpg", "-o", "-"}, "option -o: writing to standard output ('-') needs --format"},
      {{"-", "b.jpg", "-d", "out"}, "standard input ('-') can only be the one input"},
      {{"a.jpg", "-o", "b.png", "--quality", "0"}, "option --quality: expects a whole number from 1 to 100"},
      {{"a.jpg", "-o", "b.png", "-j"}, "option -j: needs a number of files to process at once"},
      {{"a.jpg", "-o", "b.png", "--toon-colors=2"}, "option --toon-colours: expects a whole number from 3 to 32"},
      {{"a.jpg", "b.jpg", "-d", "out", "--layers", "l.psd"}, "--layers takes one input"},
      {{"a.jpg", "-o", "b.png", "--layers", "l.png"},
       "option --layers: 'l.png' must end in .psd (the layers are written as a Photoshop document)"},
      {{"a.jpg", "-o", "b.psd", "--layers", "b.psd"}, "option --layers: 'b.psd' is also the output"},
  };
  // ASSERT_FALSE stops at the first case that unexpectedly parses, naming its expected message.
  for (const auto& c : cases) {
    auto r = ParseStylize(c.args);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

// Attached short values (-j2, -oout.jpg), "=" forms, the "color" spelling, a repeated option where
// the last wins, and "--" ending the options so "-dash.png" is an input.
TEST(StylizeOptions, TakesTheUsualForms) {
  auto o = ParseStylize({"-j2", "-oout.jpg", "--toon-colours=9", "--background-color", "00FF00", "--toon-colors", "7",
                  "--format=jpeg", "--quality=95", "--", "-dash.png"});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->jobs, 2);
  EXPECT_EQ(o->output, "out.jpg");
  EXPECT_EQ(o->sliders[static_cast<size_t>(TSliderId::ToonColours)], 7); // the last one given
  EXPECT_EQ(o->backgroundColour, 0x00FF00);
  EXPECT_EQ(o->quality, 95);
  EXPECT_EQ(o->inputs, std::vector<std::string>{"-dash.png"});
  // "-" is accepted as both input and output once --format names the output format.
  auto piped = ParseStylize({"-", "-o", "-", "--format", "png"});
  ASSERT_TRUE(piped) << piped.error();
  EXPECT_EQ(piped->inputs, std::vector<std::string>{"-"});
  EXPECT_EQ(piped->output, "-");
  // Every setting flag of the declarations is an option; the "colour" ones also as "color".
  for (const TSliderDecl& s : kSliderDecls) {
    std::string flag(s.cliFlag);
    auto r = ParseStylize({"a.jpg", "-o", "b.png", flag, std::to_string(s.max)});
    ASSERT_TRUE(r) << flag << ": " << r.error();
    EXPECT_EQ(r->sliders[static_cast<size_t>(s.id)], s.max) << flag;
    if (const size_t at = flag.find("colour"); at != std::string::npos) {
      auto us = ParseStylize({"a.jpg", "-o", "b.png", flag.replace(at, 6, "color"), std::to_string(s.min)});
      ASSERT_TRUE(us) << flag << ": " << us.error();
      EXPECT_EQ(us->sliders[static_cast<size_t>(s.id)], s.min) << flag;
    }
  }
}

// With -d and --format, each output is the input's stem with the format's extension inside the
// output folder.
TEST(StylizeOptions, OutputNamesFollowTheInputs) {
  auto o = ParseStylize({"dir/photo.jpeg", "x.png", "-d", "out", "--format", "bmp"});
  ASSERT_TRUE(o);
  EXPECT_EQ(cli::OutputPathFor(*o, "dir/photo.jpeg"), "out/photo.bmp");
  // Every input dumps its layers into a folder of its own, whether one input or many.
  EXPECT_EQ(cli::DumpFolderFor(*o, "dir/photo.jpeg"), "");
  o->dumpLayersDir = "layers";
  EXPECT_EQ(cli::DumpFolderFor(*o, "dir/photo.jpeg"), "layers/photo");
  o->inputs.resize(1);
  EXPECT_EQ(cli::DumpFolderFor(*o, "dir/photo.jpeg"), "layers/photo");
  EXPECT_EQ(cli::DumpFolderFor(*o, "-"), "layers/stdin");
}

// ---------------------------------------------------------------------------------------

class StylizeCommand : public ::testing::Test {
protected:
  // Every test starts from a 48 x 32 gradient photo saved as PNG in its own temporary folder.
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    TIKBitmap photo = test::MakeRGB(48, 32, [](int x, int y) {
      return TRGB{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7), static_cast<uint8_t>((x + y) * 3)};
    });
    m_photo = Save(photo, "photo.png");
  }

  // Writes b under name in the scratch folder and returns the full path. Save errors are not
  // checked here.
  std::string Save(TIKBitmap& b, const std::string& name) {
    TImageIO io;
    io.SetAttachedBitmap(&b);
    const std::string path = (m_dir / name).string();
    io.SaveToFile(path);
    return path;
  }

  // Runs the program with arguments; returns the exit code, standard error in err.
  int Run(const std::string& args, std::string* err = nullptr) {
    const std::string errFile = (m_dir / "stderr.txt").string();
    const std::string cmd = std::string(INKVALE_BIN_DIR) + "/inkvale stylize " + args + " 2>" + errFile;
    const int status = std::system(cmd.c_str());
    if (err) {
      std::ifstream f(errFile);
      *err = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Unlike the other helpers, a failed load is not reported; the caller's size or pixel checks
  // catch it.
  static TIKBitmap Load(const std::string& path) {
    TIKBitmap b;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(path);
    return b;
  }

  // m_temp comes before m_dir so the folder exists before its path is copied.
  test::TTempDir m_temp;
  const fs::path m_dir{m_temp.Path()};
  std::string m_photo;
};

// The composite's pixels follow from the settings alone: the photo (opaque, drawn first),
// half of a green background over it, and a shading layer that is all white (threshold 0)
// and so leaves the minimum blend unchanged.
TEST_F(StylizeCommand, WritesTheCompositeTheSettingsDescribe) {
  const std::string out = (m_dir / "out.png").string();
  ASSERT_EQ(Run(m_photo + " -o " + out +
                " --hide outline,colours --black-shading 0 --background-colour 00FF00 --background-opacity 128 -q"),
            0);
  const TIKBitmap written = Load(out);
  ASSERT_EQ(written.Width(), 48);
  ASSERT_EQ(written.Height(), 32);
  // d mixed towards r with weight 128: d + floor(128 (r - d) / 256).
  auto half = [](int d, int r) { return d + static_cast<int>(std::floor(128 * (r - d) / 256.0)); };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      const int b = x * 5, g = y * 7, r = (x + y) * 3; // the photo of SetUp (TRGB is blue, green, red)
      // Green background: blue and red are pulled halfway to 0, and green halfway to 255.
      const TRGB expected{static_cast<uint8_t>(half(b, 0)), static_cast<uint8_t>(half(g, 255)),
                          static_cast<uint8_t>(half(r, 0))};
      ASSERT_EQ(test::Pixel24(written, x, y), expected) << x << "," << y;
    }
}

// A value out of range is a usage error, exit status 2, and the message names the option and its
// range.
TEST_F(StylizeCommand, UsageErrorsExitWith2) {
  std::string err;
  EXPECT_EQ(Run(m_photo + " -o x.png --toon-colours 99", &err), 2);
  EXPECT_NE(err.find("--toon-colours: expects a whole number from 3 to 32"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists("x.png"));
}

// Three inputs (unreadable bytes, a good photo and a missing file) with two jobs. The run exits 1,
// still writes the good one, and reports the two failures, naming the missing file.
TEST_F(StylizeCommand, ABadFileIsReportedAndSkipped) {
  std::ofstream(m_dir / "broken.png") << "not a picture";
  const std::string outDir = (m_dir / "out").string();
  std::string err;
  const int code = Run((m_dir / "broken.png").string() + " " + m_photo + " " + (m_dir / "missing.jpg").string() +
                           " -d " + outDir + " --format bmp -j 2 -q",
                       &err);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(fs::exists(fs::path(outDir) / "photo.bmp"));
  EXPECT_FALSE(fs::exists(fs::path(outDir) / "broken.bmp"));
  EXPECT_NE(err.find("2 of 3 files failed"), std::string::npos) << err;
  EXPECT_NE(err.find("missing.jpg"), std::string::npos) << err;
}

// The mask is black on its left half and white on its right. The dump holds five layers and the
// composite. Layer 0 has no alpha, while the colours layer (layer 2) has alpha 0 where the mask is
// black and 255 where it is white.
TEST_F(StylizeCommand, DumpsTheLayersWithTheirAlpha) {
  TIKBitmap mask = test::MakeRGB(48, 32, [](int x, int) { return x < 24 ? TRGB{} : TRGB{255, 255, 255}; });
  const std::string maskFile = Save(mask, "mask.bmp");
  const std::string dump = (m_dir / "layers").string();
  ASSERT_EQ(Run(m_photo + " -o " + (m_dir / "c.jpg").string() + " --mask " + maskFile + " --dump-layers " + dump + " -q"), 0);
  for (const char* name : {"layer0.png", "layer1.png", "layer2.png", "layer3.png", "layer4.png", "composite.png"})
    EXPECT_TRUE(fs::exists(fs::path(dump) / "photo" / name)) << name;
  EXPECT_FALSE(Load(dump + "/photo/layer0.png").HasAlphaChannel());
  const TIKBitmap colours = Load(dump + "/photo/layer2.png");
  ASSERT_TRUE(colours.HasAlphaChannel());
  EXPECT_EQ(test::Pixel8(*colours.AlphaChannelIfAny(), 2, 5), 0);   // masked out
  EXPECT_EQ(test::Pixel8(*colours.AlphaChannelIfAny(), 40, 5), 255); // kept
}

// Each picture of a run gets its own automatic level: a dark one (a black quarter, the rest
// grey 60) is shaded only in its black quarter, where 128 would blacken it all, and so is a
// bright one (the rest grey 220), which keeps 128.
TEST_F(StylizeCommand, BlackShadingAutoReadsEachPicture) {
  // Both pictures are 40 x 20 with the left 10 columns black; the rest is grey 60 or grey 220.
  for (const auto& [name, rest] : {std::pair{"dark", 60}, {"bright", 220}}) {
    TIKBitmap b = test::MakeRGB(40, 20, [rest = rest](int x, int) {
      const auto v = static_cast<uint8_t>(x < 10 ? 0 : rest);
      return TRGB{v, v, v};
    });
    Save(b, std::string(name) + ".png");
  }
  const std::string dump = (m_dir / "layers").string();
  ASSERT_EQ(Run((m_dir / "dark.png").string() + " " + (m_dir / "bright.png").string() + " -d " +
                (m_dir / "out").string() + " --black-shading auto --dump-layers " + dump + " -q"),
            0);
  // layer3 is the shading layer. Exactly 10 x 20 = 200 pixels may be black, those of the black
  // quarter, so the automatic level was chosen for each picture.
  for (const char* name : {"dark", "bright"}) {
    SCOPED_TRACE(name);
    const TIKBitmap shading = Load(dump + "/" + name + "/layer3.png");
    ASSERT_EQ(shading.Width(), 40);
    int black = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) black += test::Pixel24(shading, x, y) == TRGB{0, 0, 0};
    EXPECT_EQ(black, 10 * 20);
  }
  // The help text must document the auto form and how its level is picked.
  std::string help;
  Run("--help > " + (m_dir / "help.txt").string());
  std::ifstream f(m_dir / "help.txt");
  help.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  EXPECT_NE(help.find("--black-shading N|auto"), std::string::npos) << help;
  EXPECT_NE(help.find("about a quarter of its pixels"), std::string::npos) << help;
}

// Pillow reads the layered document: five layers with their names and rectangles, and the
// same merged pixels as the composite written beside it. The records' opacity, blend key and
// hidden flag, which Pillow does not expose, are read from the file by the script itself.
constexpr const char* kLayersOracle = R"(import struct, sys
from PIL import Image
psd, png = sys.argv[1], sys.argv[2]
im = Image.open(psd)
print(len(im.layers))
for layer in im.layers:
    print(layer[0], layer[2])
merged, composite = im.convert('RGB'), Image.open(png).convert('RGB')
print('differing', sum(1 for a, b in zip(merged.getdata(), composite.getdata()) if a != b))
d = open(psd, 'rb').read()
at = 26
for _ in range(2):
    at += 4 + struct.unpack('>I', d[at:at + 4])[0]
at += 8
count = struct.unpack('>h', d[at:at + 2])[0]
at += 2
for _ in range(count):
    channels = struct.unpack('>H', d[at + 16:at + 18])[0]
    at += 18 + 6 * channels
    key, opacity, flags = d[at + 4:at + 8].decode(), d[at + 8], d[at + 10]
    print(key, opacity, 'hidden' if flags & 2 else 'shown')
    at += 16 + struct.unpack('>I', d[at + 12:at + 16])[0]
)";

// Writes the composite and a PSD with the background hidden and set opacities, then asks Pillow
// through the script to check it. The test is skipped, after the file's existence is checked, if
// python3 cannot import PIL.
TEST_F(StylizeCommand, LayersAreWrittenAsAPhotoshopDocumentOtherReadersOpen) {
  const std::string out = (m_dir / "out.png").string(), layers = (m_dir / "layers.psd").string();
  ASSERT_EQ(Run(m_photo + " -o " + out + " --layers " + layers +
                " --hide background --shading-opacity 100 --colours-opacity 200 --toon-colours 4 -q"),
            0);
  ASSERT_TRUE(fs::exists(layers));
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "Pillow is not installed";
  const std::string script = (m_dir / "oracle.py").string();
  std::ofstream(script) << kLayersOracle;
  // 2>&1 makes any Python traceback part of the compared text, so a script failure shows in the
  // test output.
  FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + layers + " " + out + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string seen;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) seen += buf;
  ::pclose(pipe);
  // Records appear in the order Photo, Background, Colours, Shading, Outline, each with the key,
  // opacity and visibility the options gave it: Background hidden, Colours at 200, Shading at 100.
  EXPECT_EQ(seen, "5\n"
                  "Photo (0, 0, 48, 32)\n"
                  "Background (0, 0, 48, 32)\n"
                  "Colours (0, 0, 48, 32)\n"
                  "Shading (0, 0, 48, 32)\n"
                  "Outline (0, 0, 48, 32)\n"
                  "differing 0\n"
                  "norm 255 shown\n"
                  "norm 255 hidden\n"
                  "norm 200 shown\n"
                  "dark 100 shown\n"
                  "dark 255 shown\n");
}

} // namespace
} // namespace ink
