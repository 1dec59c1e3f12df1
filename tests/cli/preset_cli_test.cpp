// inkvale stylize --preset / --preset-file, and the command line the window copies: read back
// by the program's own option parser, through a real shell, it gives the same settings.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/ParseStylize.h"
#include "cli/StylizeOptions.h"
#include "io/ImageIO.h"
#include "styler/Presets.h"
#include "styler/StylizeCommandLine.h"
#include "support/BitmapTestUtil.h"
#include "support/TempDir.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

using test::ParseStylize;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which makes
// the byte comparisons below fail rather than crash.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell line; the exit code, with standard output in out.
int Shell(const std::string& line, std::string* out = nullptr) {
  // The line runs under /bin/sh through popen. Standard output is read in 4096-byte chunks until
  // fread returns 0, and the pclose status is decoded like a system() status. Returns -1 if popen
  // fails or the shell did not exit normally.
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the settings to round-trip: the defaults, one case with every slider, flag, layer and
// colour changed, two edge cases, and each built-in preset.
std::vector<TStyleSettings> SettingsCases() {
  std::vector<TStyleSettings> cases(1); // the start values: no options at all
  TStyleSettings every;
  // A slider that starts at its minimum moves to its maximum and any other moves to its minimum,
  // so each slider lands away from its start value whenever its range holds more than one value.
  for (const TSliderDecl& d : kSliderDecls) every.SetSlider(d.id, d.min == d.start ? d.max : d.min);
  every.WhiteBalance = true;
  for (const TLayerName& l : kLayerNames) every.Visible[l.Layer] = false;
  every.BackgroundColour = 0x0A0B0C;
  cases.push_back(every);
  TStyleSettings widthAtStart; // a width set by hand to the start value is still given
  widthAtStart.SetSlider(TSliderId::OutlineTrackBar, SliderDecl(TSliderId::OutlineTrackBar).start);
  widthAtStart.Visible[kLayerColours] = false;
  cases.push_back(widthAtStart);
  TStyleSettings shadingAuto; // black shading read from each picture
  shadingAuto.SetAutoBlackShading();
  cases.push_back(shadingAuto);
  for (const TStylePreset& p : BuiltinPresets()) cases.push_back(p.Settings);
  return cases;
}

// Round trip: the words StylizeArguments gives for s, with an output and an input appended, must
// parse back to exactly s. shown joins the words only for failure messages.
TEST(CopiedCommand, ParsesBackToTheSameSettings) {
  for (const TStyleSettings& s : SettingsCases()) {
    std::vector<std::string> args = StylizeArguments(s);
    const std::string shown = [&] {
      std::string t;
      for (const auto& a : args) t += a + " ";
      return t;
    }();
    // The parser refuses a run without an input and an -o or -d output, so both are added after
    // the setting words.
    args.insert(args.end(), {"-o", "out.png", "in.jpg"});
    auto o = ParseStylize(args);
    ASSERT_TRUE(o) << shown << ": " << o.error();
    EXPECT_EQ(cli::StyleSettingsOf(*o), s) << shown;
  }
  // Default settings produce no words at all.
  EXPECT_TRUE(StylizeArguments(TStyleSettings{}).empty());
}

// Words made only of safe characters stay bare. Anything else, including the empty word, spaces,
// $, glob characters, newlines and non-ASCII, is wrapped in single quotes. An embedded quote
// becomes '\'' (close, escaped quote, reopen).
TEST(CopiedCommand, QuotesEveryWordForTheShell) {
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {{"photo.jpg", "photo.jpg"},
               {"/a/b-c_d.png", "/a/b-c_d.png"},
               {"", "''"},
               {"two words", "'two words'"},
               {"it's", "'it'\\''s'"},
               {"$HOME", "'$HOME'"},
               {"a\nb", "'a\nb'"},
               {"*.png", "'*.png'"},
               {"ü.png", "'ü.png'"}};
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.word), c.quoted) << c.word;
}

// The copied line is expanded by a real shell and parsed back. The awkward path checks quoting of
// quotes, $, backticks and non-ASCII. The dash name checks that it is not taken as an option.
TEST(CopiedCommand, ThroughAShellTheWordsArriveIntact) {
  TStyleSettings s = SettingsCases()[1];
  for (const std::string input : {"/tmp/it's a $HOME `photo` ü.png", "-dash.jpg", "plain.jpg"}) {
    const std::string line = StylizeCommandLine(s, input);
    // rfind with position 0 is a prefix test. The prefix is 16 characters long, which is why
    // substr(16) below keeps only the argument words.
    ASSERT_EQ(line.rfind("inkvale stylize ", 0), 0u) << line;
    // The same words, printed one per NUL by the shell instead of run.
    std::string out;
    // printf repeats its format once per argument, so each word comes back followed by one NUL,
    // and no word can contain a NUL.
    ASSERT_EQ(Shell("printf '%s\\0' " + line.substr(16), &out), 0);
    std::vector<std::string> words;
    // Splits on NULs. Every word ends with a NUL, so the last word is taken and the loop then
    // stops.
    for (size_t at = 0, nul; (nul = out.find('\0', at)) != std::string::npos; at = nul + 1)
      words.push_back(out.substr(at, nul - at));
    auto o = ParseStylize(words);
    ASSERT_TRUE(o) << line << ": " << o.error();
    EXPECT_EQ(cli::StyleSettingsOf(*o), s);
    EXPECT_EQ(o->inputs, std::vector<std::string>{input});
    // With no output chosen, the copied line names the suggested output for the input.
    EXPECT_EQ(o->output, SuggestedOutput(input));
  }
  // The suggested output sits beside the input with "-inkvale.png" replacing the extension. A name
  // starting with a dash gets "./" so it cannot read as an option. Default settings with no input
  // give placeholder words.
  EXPECT_EQ(SuggestedOutput("/x/y/photo.jpeg"), "/x/y/photo-inkvale.png");
  EXPECT_EQ(SuggestedOutput("-dash.jpg"), "./-dash-inkvale.png");
  EXPECT_EQ(StylizeCommandLine(TStyleSettings{}, ""), "inkvale stylize -o OUTPUT.png -- INPUT.jpg");
}

// ---------------------------------------------------------------------------------------

class PresetOptions : public ::testing::Test {
protected:
  // m_temp is declared before m_file, and members are initialised in declaration order, so the
  // folder exists when m_file is built from it.
  test::TTempDir m_temp;
  const std::string m_file = m_temp.File("mine.ini");
};

TEST_F(PresetOptions, APresetGivesWhatTheOptionsLeaveOut) {
  // A preset alone, with no other setting options, gives exactly that preset's settings.
  const TStylePreset& ink = BuiltinPresets().back();
  auto plain = ParseStylize({"a.jpg", "-o", "b.png", "--preset", ink.Name});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(cli::StyleSettingsOf(*plain), ink.Settings);

  TStyleSettings saved;
  saved.SetSlider(TSliderId::OutlineTrackBar, 30);
  saved.SetSlider(TSliderId::ToonColours, 12);
  saved.WhiteBalance = true;
  saved.Visible[kLayerBackground] = false;
  saved.BackgroundColour = 0x00FF00;
  // The store holds two presets, so --preset must choose one. The lowercase "mine" finding "Mine"
  // shows the lookup ignores case.
  TPresetStore store(m_file);
  ASSERT_TRUE(store.Save("Mine", saved));
  ASSERT_TRUE(store.Save("Other", TStyleSettings{}));
  // Options given beside the preset replace its values: outline width becomes auto, toon colours
  // 4, and the background 0000FF (RRGGBB) becomes 0xFF0000. --hide outline adds to the preset's
  // hidden background rather than replacing it.
  auto beside = ParseStylize({"a.jpg", "-o", "b.png", "--preset-file", m_file, "--preset", "mine", "--outline-width",
                       "auto", "--toon-colours", "4", "--background-colour", "0000FF", "--hide", "outline"});
  ASSERT_TRUE(beside) << beside.error();
  TStyleSettings expected = saved;
  expected.SetAutoOutlineWidth();
  expected.SetSlider(TSliderId::ToonColours, 4);
  expected.BackgroundColour = 0xFF0000;
  expected.Visible[kLayerOutline] = false;
  EXPECT_EQ(cli::StyleSettingsOf(*beside), expected);

  // With one preset left in the file, --preset-file alone selects it.
  ASSERT_TRUE(store.Remove("Other"));
  auto only = ParseStylize({"a.jpg", "-o", "b.png", "--preset-file", m_file});
  ASSERT_TRUE(only) << only.error();
  EXPECT_EQ(cli::StyleSettingsOf(*only), saved);
}

// Each bad combination must fail with this exact message. An unknown name lists the built-in
// presets and then the file's. A file with two presets and no --preset is refused. A missing file
// and a folder both read as "cannot read".
TEST_F(PresetOptions, UsageErrorsSayWhatIsThere) {
  TPresetStore store(m_file);
  ASSERT_TRUE(store.Save("One", TStyleSettings{}));
  ASSERT_TRUE(store.Save("Two", TStyleSettings{}));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--preset", "Nope", "--preset-file", m_file},
       "option --preset: no preset named 'Nope' (there are: Light for dark photos, Bold comic, Soft pastel, "
       "Ink sketch, "
       "One, Two)"},
      {{"--preset-file", m_file},
       "option --preset-file: '" + m_file + "' holds 2 presets; choose one with --preset NAME"},
      {{"--preset-file", m_temp.File("none.ini")},
       "option --preset-file: cannot read '" + m_temp.File("none.ini") + "'"},
      {{"--preset-file", m_temp.Path(), "--preset", "One"},
       "option --preset-file: cannot read '" + m_temp.Path() + "'"},
      {{"--preset"}, "option --preset: needs a preset name"},
  };
  // The three leading words make the run otherwise valid, so only the preset options can cause the
  // error.
  for (const auto& c : cases) {
    std::vector<std::string> args{"a.jpg", "-o", "b.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = ParseStylize(args);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

// The real program: a preset saved in the user's data folder, by name, writes the same picture
// as the options it stands for, and so does the copied command line run by a shell.
TEST_F(PresetOptions, TheProgramFindsTheWindowsPresetsFile) {
  // A small gradient photo, saved under a name with a space and an apostrophe so the shell quoting
  // is exercised end to end.
  TIKBitmap photo = test::MakeRGB(60, 40, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6),
                static_cast<uint8_t>((x * y) & 0xFF)};
  });
  const std::string input = m_temp.File("my photo's.png");
  {
    TImageIO io;
    io.SetAttachedBitmap(&photo);
    io.SaveToFile(input);
    ASSERT_FALSE(io.Aborting());
  }
  // The preset is saved where PresetsFile places it for this data folder. The run below points
  // XDG_DATA_HOME there, so the program must find the same file.
  const std::string data = m_temp.File("data home");
  TStyleSettings s = BuiltinPresets().front().Settings;
  s.SetSlider(TSliderId::ToonColours, 7);
  s.BackgroundColour = 0x336699;
  ASSERT_TRUE(TPresetStore(PresetsFile(data)).Save("Night walk", s));

  const std::string bin = std::string(INKVALE_BIN_DIR) + "/inkvale";
  const std::string byPreset = m_temp.File("by-preset.png");
  // The name is given in different case from how it was saved, so the program's lookup must also
  // ignore case.
  ASSERT_EQ(Shell("XDG_DATA_HOME=" + ShellQuote(data) + " " + ShellQuote(bin) +
                  " stylize -q --preset 'night WALK' -o " + ShellQuote(byPreset) + " -- " +
                  ShellQuote(input)),
            0);
  // substr(15) keeps everything after "inkvale stylize", so -q can be inserted after the
  // subcommand. The copied line writes to SuggestedOutput(input).
  const std::string line = StylizeCommandLine(s, input);
  ASSERT_EQ(Shell(ShellQuote(bin) + " stylize -q" + line.substr(15)), 0) << line; // the built program
  const std::string copied = SuggestedOutput(input);
  ASSERT_TRUE(fs::exists(copied)) << copied;
  // Byte-identical PNGs: the preset run and the copied options produce the same picture.
  EXPECT_EQ(Slurp(copied), Slurp(byPreset));
  // And the preset did change the picture.
  const std::string plain = m_temp.File("plain.png");
  // Without the preset the output must differ, otherwise the equality above would prove nothing.
  ASSERT_EQ(Shell(ShellQuote(bin) + " stylize -q -o " + ShellQuote(plain) + " -- " + ShellQuote(input)), 0);
  EXPECT_NE(Slurp(plain), Slurp(byPreset));
}

} // namespace
} // namespace ink
