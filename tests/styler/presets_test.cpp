// Presets: the file format, the store's changes, damaged files, and settings moving between a
// preset and the document.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/ImageIO.h"
#include "styler/DataFolder.h"
#include "styler/Presets.h"
#include "styler/ShadingLevel.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"
#include "support/TempDir.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Overwrites the file through a temporary stream without checking for errors, so a bad path only
// shows in later assertions.
void Spill(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Settings far from the start values in every field.
TStyleSettings Unusual() {
  // Used both as a saved preset and as the expected value after round trips, so a field the file
  // format drops or misreads shows as a mismatch.
  TStyleSettings s;
  s.SetSlider(TSliderId::OutlineTrackBar, 17);
  s.SetSlider(TSliderId::OutlineBlur, 5);
  s.SetSlider(TSliderId::OutlineStylize, 3);
  s.SetSlider(TSliderId::ShadingAmount, 0);
  s.SetSlider(TSliderId::ShadingBlur, 10);
  s.SetSlider(TSliderId::ToonColours, 32);
  s.SetSlider(TSliderId::ToonBlur, 0);
  s.SetSlider(TSliderId::OutlineOpacity, 1);
  s.SetSlider(TSliderId::ShadingOpacity, 0);
  s.SetSlider(TSliderId::ToonColoursOpacity, 254);
  s.SetSlider(TSliderId::BackgroundOpacity, 128);
  s.WhiteBalance = true;
  s.Visible[kLayerShading] = false;
  s.Visible[kLayerBackground] = false;
  s.BackgroundColour = 0x123456; // RRGGBB 563412
  return s;
}

// Members initialise in declaration order: `m_temp` must come first, since `m_file` is built from
// its path and `m_store` from `m_file`.
class PresetStoreTest : public ::testing::Test {
protected:
  std::vector<std::string> SavedNames() const {
    std::vector<std::string> names;
    for (const TStylePreset& p : m_store.Saved()) names.push_back(p.Name);
    return names;
  }

  test::TTempDir m_temp;
  const std::string m_file = PresetsFile(m_temp.Path());
  TPresetStore m_store{m_file};
};

TEST_F(PresetStoreTest, SaveRenameRemoveRoundTrip) {
  TStyleSettings second;
  second.SetSlider(TSliderId::ToonColours, 9);
  // Surrounding spaces are trimmed before the name is stored, as the `SavedNames` check below
  // shows.
  ASSERT_TRUE(m_store.Save("  Night street ", Unusual())); // made folder and file
  ASSERT_TRUE(m_store.Save("Warm", second));
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Night street", "Warm"}));

  // A fresh store reads exactly what was saved.
  const TPresetStore other(m_file);
  // `Find` matches names regardless of case.
  ASSERT_TRUE(other.Find("night STREET"));
  EXPECT_EQ(other.Find("night STREET")->Settings, Unusual());
  EXPECT_EQ(other.Find("Warm")->Settings, second);

  // Saving under an existing name (in any case) replaces that preset in its place.
  ASSERT_TRUE(m_store.Save("NIGHT street", second));
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"NIGHT street", "Warm"}));
  EXPECT_EQ(m_store.Find("night street")->Settings, second);

  ASSERT_TRUE(m_store.Rename("warm", "Sunset"));
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"NIGHT street", "Sunset"}));
  EXPECT_FALSE(m_store.Find("Warm"));
  // A rename that changes only the case is allowed and does not count as a clash with itself.
  ASSERT_TRUE(m_store.Rename("Sunset", "SUNSET")); // only the case changes
  ASSERT_TRUE(m_store.Remove("night street"));
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"SUNSET"}));
  EXPECT_EQ(m_store.Find("sunset")->Settings, second);
}

TEST_F(PresetStoreTest, RefusesWhatWouldLoseOrHideAPreset) {
  ASSERT_TRUE(m_store.Save("Mine", Unusual()));
  ASSERT_TRUE(m_store.Save("Yours", TStyleSettings{}));
  const std::string before = Slurp(m_file);
  // The operations run as the array is built, in order; because every one of them fails, each runs
  // against the same two saved presets.
  const struct {
    const char* what;
    Result<bool> result;
    const char* message;
  } cases[] = {
      {"save over a built-in", m_store.Save("bold COMIC", Unusual()), "built-in"},
      {"rename onto a built-in", m_store.Rename("Mine", "Ink sketch"), "built-in"},
      {"rename onto another", m_store.Rename("Mine", "yours"), "already exists"},
      {"rename a built-in", m_store.Rename("Ink sketch", "Other"), "no saved preset"},
      {"rename a missing one", m_store.Rename("Nobody", "Other"), "no saved preset"},
      {"remove a built-in", m_store.Remove("Soft pastel"), "no saved preset"},
      {"remove a missing one", m_store.Remove("Nobody"), "no saved preset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result);
    EXPECT_NE(c.result.error().find(c.message), std::string::npos) << c.result.error();
  }
  // No refused operation may touch the file, byte for byte.
  EXPECT_EQ(Slurp(m_file), before);
}

TEST(PresetNames, Rules) {
  const struct {
    std::string name;
    bool usable;
  } cases[] = {
      {"Night", true},
      {"Über grün 2", true},
      {"a=b; c", true},
      {"", false},
      {" lead", false},
      {"[x]", false},
      {"a]b", false},
      {";comment", false},
      {"#comment", false},
      {"tab\there", false},
      {"new\nline", false},
      {std::string(kMaxPresetName, 'x'), true},
      {std::string(kMaxPresetName + 1, 'x'), false},
  };
  // `PresetNameProblem` returns something false for a usable name. The length limit is inclusive:
  // exactly `kMaxPresetName` characters passes, one more fails.
  for (const auto& c : cases) EXPECT_EQ(!PresetNameProblem(c.name), c.usable) << "'" << c.name << "'";
  // Tidying strips leading and trailing spaces and tabs.
  EXPECT_EQ(TidyPresetName("  Night \t"), "Night");
}

TEST_F(PresetStoreTest, ReplacesTheFileByRenameLeavingNoTemporaryFile) {
  ASSERT_TRUE(m_store.Save("One", TStyleSettings{}));
  const std::string first = Slurp(m_file);
  // A second name for the old file: a write in place would change it too.
  const std::string link = m_temp.File("old-presets.ini");
  // A hard link keeps the old file's contents reachable under a second name after `m_file` is
  // replaced.
  ASSERT_EQ(::link(m_file.c_str(), link.c_str()), 0);
  ASSERT_TRUE(m_store.Save("Two", Unusual()));
  // The link still holds the first contents, so the new file was written elsewhere and renamed
  // over `m_file`.
  EXPECT_EQ(Slurp(link), first);
  EXPECT_NE(Slurp(m_file), first);
  // Only the presets file remains in its folder, so no temporary file is left behind after the
  // rename.
  for (const auto& entry : fs::directory_iterator(fs::path(m_file).parent_path()))
    EXPECT_EQ(entry.path().filename(), "Inkvale-presets.ini") << entry.path();
}

TEST_F(PresetStoreTest, AFileThatCannotBeWrittenIsReportedAndKept) {
  ASSERT_TRUE(m_store.Save("One", TStyleSettings{}));
  // The file's name taken by a folder: nothing can replace it.
  TPresetStore blocked(m_temp.File("folder.ini"));
  fs::create_directory(m_temp.File("folder.ini"));
  auto saved = blocked.Save("Two", TStyleSettings{});
  ASSERT_FALSE(saved);
  // The error names the path that could not be written, and the blocking folder is left in place.
  EXPECT_NE(saved.error().find("folder.ini"), std::string::npos) << saved.error();
  EXPECT_TRUE(fs::is_directory(m_temp.File("folder.ini")));
}

TEST(PresetFile, WritesOneKeyPerSettingNamedAfterItsControl) {
  // `FormatPresetFile` takes a list of presets and writes an INI-style section per preset.
  const std::string text = FormatPresetFile({{"Night", Unusual(), false}});
  const std::string expected =
      "\n[Night]\n"
      "OutlineTrackBar=17\nOutlineBlur=5\nOutlineStylize=3\nShadingAmount=0\nShadingBlur=10\n"
      "ToonColours=32\nToonBlur=0\nWhiteBalance=1\n"
      "ViewOutline=1\nOutlineOpacity=1\nViewShading=0\nShadingOpacity=0\n"
      "ViewToon=1\nToonColoursOpacity=254\nViewBackground=0\nBackgroundOpacity=128\n"
      "BackgroundColour=563412\n";
  // Only the tail is compared, so whatever the file holds before the first section is left free.
  ASSERT_GE(text.size(), expected.size());
  EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
  // The default outline width is written as "auto" rather than a number.
  EXPECT_NE(FormatPresetFile({{"Auto", TStyleSettings{}, false}}).find("OutlineTrackBar=auto\n"),
            std::string::npos);
  TStyleSettings shadingAuto;
  shadingAuto.SetAutoBlackShading();
  const std::string autoText = FormatPresetFile({{"Dark", shadingAuto, false}});
  EXPECT_NE(autoText.find("ShadingAmount=auto\n"), std::string::npos);
  // Parsing the written text back restores the automatic shading exactly.
  const TPresetFileContents back = ParsePresetFile(autoText);
  ASSERT_EQ(back.Presets.size(), 1u);
  EXPECT_EQ(back.Presets[0].Settings, shadingAuto);
}

TEST(PresetFile, ReadsWhatItCanOfADamagedFile) {
  TStyleSettings clamped;
  clamped.SetSlider(TSliderId::ToonColours, 32);
  clamped.SetSlider(TSliderId::ShadingAmount, 0);
  TStyleSettings wide;
  wide.SetSlider(TSliderId::OutlineTrackBar, 40);
  // Each case gives the names that must survive and whether the file counts as damaged; a bad line
  // marks damage but the rest of the file is still read.
  const struct {
    const char* trap;
    std::string text;
    std::vector<std::string> names;
    bool damaged;
  } cases[] = {
      {"empty", "", {}, false},
      {"comments, blanks, CRLF and odd case",
       "; c\r\n# c\r\n\r\n[A]\r\n  toONcolours = 5 \r\n",
       {"A"},
       false},
      {"key before any section", "ToonColours=9\n[A]\n", {"A"}, true},
      {"unknown key", "[A]\nSparkle=1\n", {"A"}, true},
      {"not a number", "[A]\nToonColours=lots\n", {"A"}, true},
      {"bad flag", "[A]\nWhiteBalance=yes\n", {"A"}, true},
      {"bad colour", "[A]\nBackgroundColour=12345\n", {"A"}, true},
      {"line without =", "[A]\nToonColours\n", {"A"}, true},
      {"unclosed section", "[A\nToonColours=9\n[B]\n", {"B"}, true},
      {"empty name", "[]\nToonColours=9\n", {}, true},
      {"duplicate name keeps the first", "[A]\n[a]\nToonColours=9\n", {"A"}, true},
      {"binary", std::string("\0\xff\xfe[\x01]\n\x80=\x81\n", 11), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trap);
    const TPresetFileContents read = ParsePresetFile(c.text);
    std::vector<std::string> names;
    for (const TStylePreset& p : read.Presets) {
      names.push_back(p.Name);
      EXPECT_EQ(p.Settings, TStyleSettings{}); // nothing readable was set
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(read.Damaged, c.damaged);
  }
  // Numbers out of range are clamped, as the sliders clamp them.
  const TPresetFileContents out =
      ParsePresetFile("[A]\nToonColours=99\nShadingAmount=-5\n[B]\nOutlineTrackBar=40\n");
  ASSERT_EQ(out.Presets.size(), 2u);
  EXPECT_FALSE(out.Damaged);
  EXPECT_EQ(out.Presets[0].Settings, clamped);
  EXPECT_EQ(out.Presets[1].Settings, wide);
}

// Files written by hand (tests/data/presets): blanks, CRLF, case and a leading '#' are
// taken as a user means them; every file in bad/ is read as damaged yet keeps its preset "Kept".
TEST(PresetFile, ReadsTheFixtures) {
  const std::string dir = std::string(INKVALE_TEST_DATA) + "/presets/";
  const TPresetFileContents hand = ParsePresetFile(Slurp(dir + "hand_edited_crlf.ini"));
  EXPECT_FALSE(hand.Damaged);
  ASSERT_EQ(hand.Presets.size(), 2u);
  TStyleSettings evening;
  evening.SetSlider(TSliderId::ShadingAmount, 70);
  evening.SetSlider(TSliderId::ToonColours, 7);
  evening.WhiteBalance = true;
  evening.Visible[kLayerShading] = false;
  evening.BackgroundColour = 0xC0E0FF;
  TStyleSettings poster;
  poster.SetSlider(TSliderId::OutlineTrackBar, 12);
  poster.SetSlider(TSliderId::ToonBlur, 0);
  poster.SetSlider(TSliderId::OutlineOpacity, 255); // 300 clamped
  EXPECT_EQ(hand.Presets[0].Name, "Evening walk");
  EXPECT_EQ(hand.Presets[0].Settings, evening);
  EXPECT_EQ(hand.Presets[1].Name, "Poster");
  EXPECT_EQ(hand.Presets[1].Settings, poster);

  const TPresetFileContents every = ParsePresetFile(Slurp(dir + "every_key.ini"));
  EXPECT_FALSE(every.Damaged);
  ASSERT_EQ(every.Presets.size(), 1u);
  // A file setting every key gives exactly the first built-in preset's settings.
  EXPECT_EQ(every.Presets[0].Settings, BuiltinPresets().front().Settings);

  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir + "bad")) {
    SCOPED_TRACE(entry.path().filename().string());
    const TPresetFileContents bad = ParsePresetFile(Slurp(entry.path().string()));
    EXPECT_TRUE(bad.Damaged);
    ASSERT_FALSE(bad.Presets.empty());
    EXPECT_EQ(bad.Presets.front().Name, "Kept");
    ++files;
  }
  // At least five bad fixtures are required, so an empty or missing folder fails instead of
  // passing with no checks.
  EXPECT_GE(files, 5);
}

TEST_F(PresetStoreTest, ADamagedFileIsKeptAsBakBeforeItIsReplaced) {
  fs::create_directories(fs::path(m_file).parent_path());
  // The "garbage" line has no '=', so the file is damaged, but "Kept" is still read with
  // `ToonColours` at 9.
  const std::string damaged = "[Kept]\nToonColours=9\ngarbage\n";
  Spill(m_file, damaged);
  // The store was made before this file existed, so it reads the file when asked, not only when
  // constructed.
  ASSERT_EQ(SavedNames(), std::vector<std::string>{"Kept"});
  ASSERT_TRUE(m_store.Save("New", TStyleSettings{}));
  // Before replacing a damaged file, the store copies it unchanged to the same name plus ".bak".
  EXPECT_EQ(Slurp(m_file + ".bak"), damaged);
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Kept", "New"}));
  EXPECT_EQ(m_store.Find("Kept")->Settings.Slider(TSliderId::ToonColours), 9);
  // A file far too large to be ours is not read, and is kept the same way.
  Spill(m_file, std::string((1 << 20) + 1, '['));
  EXPECT_TRUE(SavedNames().empty());
  ASSERT_TRUE(m_store.Save("After", TStyleSettings{}));
  // The new `.bak` replaces the earlier one, so its size is that of the oversized file.
  EXPECT_EQ(fs::file_size(m_file + ".bak"), (1u << 20) + 1);
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"After"});
}

TEST_F(PresetStoreTest, AFileOfTooManyPresetsIsReadUpToTheLimit) {
  fs::create_directories(fs::path(m_file).parent_path());
  std::string text;
  // `i` runs from 0 to `kMaxPresets` inclusive, writing one section more than the limit; the last
  // section is dropped on reading.
  for (size_t i = 0; i <= kMaxPresets; ++i) text += "[p" + std::to_string(i) + "]\n";
  Spill(m_file, text);
  const TPresetFileContents read = ParsePresetFile(text);
  EXPECT_TRUE(read.Damaged);
  ASSERT_EQ(read.Presets.size(), kMaxPresets);
  EXPECT_EQ(read.Presets.back().Name, "p" + std::to_string(kMaxPresets - 1));
  // Full: a new name is refused, an existing one can still be replaced.
  ASSERT_TRUE(m_store.Save("p0", Unusual()));
  auto more = m_store.Save("one more", Unusual());
  ASSERT_FALSE(more);
  // The refusal message must mention "1000", and the count stays at the limit.
  EXPECT_NE(more.error().find("1000"), std::string::npos) << more.error();
  EXPECT_EQ(m_store.Saved().size(), kMaxPresets);
}

TEST_F(PresetStoreTest, SavedPresetsCannotHideBuiltInOnes) {
  fs::create_directories(fs::path(m_file).parent_path());
  // A saved section whose name matches a built-in regardless of case is dropped on reading;
  // "Mine", though it has no keys, is kept.
  Spill(m_file, "[ink SKETCH]\nToonColours=9\n[Mine]\n");
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Mine"});
  ASSERT_TRUE(m_store.Find("Ink sketch"));
  EXPECT_TRUE(m_store.Find("Ink sketch")->BuiltIn);
  // `All` lists the built-ins first and the saved presets after them.
  const std::vector<TStylePreset> all = m_store.All();
  ASSERT_EQ(all.size(), BuiltinPresets().size() + 1);
  EXPECT_EQ(all.back().Name, "Mine");
}

TEST(BuiltinPresets, HaveUsableDistinctNamesAndSurviveTheFile) {
  const std::vector<TStylePreset>& builtIn = BuiltinPresets();
  ASSERT_GE(builtIn.size(), 3u);
  // Formatting the built-ins and parsing them back must lose nothing and report no damage.
  const TPresetFileContents read = ParsePresetFile(FormatPresetFile(builtIn));
  EXPECT_FALSE(read.Damaged);
  ASSERT_EQ(read.Presets.size(), builtIn.size());
  for (size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_FALSE(PresetNameProblem(builtIn[i].Name)) << builtIn[i].Name;
    EXPECT_TRUE(builtIn[i].BuiltIn);
    EXPECT_EQ(read.Presets[i].Settings, builtIn[i].Settings) << builtIn[i].Name;
  }
  // The light preset exists for dark photos: its threshold is well under the start value.
  ASSERT_EQ(builtIn[0].Name, "Light for dark photos");
  // The first built-in's shading level must be under half the slider's start value.
  EXPECT_LT(builtIn[0].Settings.Slider(TSliderId::ShadingAmount),
            SliderDecl(TSliderId::ShadingAmount).start / 2);
}

TEST(DataFolder, CleanPathTidiesLikeTheToolkit) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/home/u//", "/home/u"}, {"/a/../b/./c", "/b/c"}, {"/", "/"}, {"/..", "/"},
               {"//x///y", "/x/y"},      {"a/../../b", "../b"},   {".", "."}, {"./", "."}};
  // `CleanPath` collapses repeated slashes, drops a trailing slash, and resolves "." and "..".
  // ".." at the root stays at the root, a leading ".." in a relative path is kept, and "." or "./"
  // give ".".
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

class DataFolderEnv : public ::testing::Test {
protected:
  // The variables are saved here and restored in `TearDown`. Both are unset first, so a variable
  // absent before the test is absent again after it.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"})
      if (const char* v = std::getenv(name)) m_saved.emplace_back(name, v);
  }
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& [name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(DataFolderEnv, FollowsXdgDataHomeThenHome) {
  ::setenv("HOME", "/home/u/", 1);
  ::unsetenv("XDG_DATA_HOME");
  // With no `XDG_DATA_HOME`, the trailing slash of `HOME` is dropped before ".local/share" is
  // appended.
  EXPECT_EQ(UserDataFolder(), "/home/u/.local/share");
  ::setenv("XDG_DATA_HOME", "", 1);
  // An empty `XDG_DATA_HOME` counts as unset.
  EXPECT_EQ(UserDataFolder(), "/home/u/.local/share");
  ::setenv("XDG_DATA_HOME", "/data/x/", 1);
  // A set `XDG_DATA_HOME` comes back unchanged, trailing slash included, and `PresetsFile` joins
  // onto it without doubling the slash.
  EXPECT_EQ(UserDataFolder(), "/data/x/");
  EXPECT_EQ(PresetsFile(UserDataFolder()), "/data/x/Morrowfen/Inkvale-presets.ini");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(UserDataFolder(), "//.local/share");
}

// ---------------------------------------------------------------------------------------
// Settings and the document

class SettingsDocumentTest : public ::testing::Test {
protected:
  // Opens a 1100 x 300 photo (automatic outline width 20).
  void OpenPhoto() {
    // Channels wrap through the `uint8_t` casts: x = 300 gives 44 in red, and x + y past 255 wraps
    // the same way in blue.
    TIKBitmap b = test::MakeRGB(1100, 300, [](int x, int y) {
      return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y)};
    });
    const std::string path = m_temp.File("photo.bmp");
    TImageIO io;
    io.SetAttachedBitmap(&b);
    // The photo goes to disk so that `Open` reads it through the same path as any user file.
    io.SaveToFile(path);
    ASSERT_TRUE(m_doc.Open(path));
  }
  test::TTempDir m_temp;
  TStylizeDocument m_doc;
};

TEST_F(SettingsDocumentTest, StartSettingsAreWhatTheDocumentStartsWith) {
  EXPECT_EQ(CaptureSettings(m_doc), TStyleSettings{});
  OpenPhoto();
  EXPECT_EQ(CaptureSettings(m_doc), TStyleSettings{}); // the outline width Open chose is automatic
}

TEST_F(SettingsDocumentTest, ApplyThenCaptureGivesTheSameSettings) {
  OpenPhoto();
  m_doc.Apply();
  ApplySettings(Unusual(), m_doc);
  EXPECT_EQ(CaptureSettings(m_doc), Unusual());
  // A fixed outline width is shown in the number box as its value.
  EXPECT_EQ(m_doc.OutlineNumber.Text, "17");
  // The layer settings reach the stylized picture at once.
  EXPECT_FALSE(m_doc.ImageView1.Layers(kLayerShading).Visible);
  EXPECT_FALSE(m_doc.ImageView1.Layers(kLayerBackground).Visible);
  EXPECT_EQ(m_doc.ImageView1.Layers(kLayerOutline).Transparency, 1);
  EXPECT_EQ(m_doc.ImageView1.Layers(kLayerBackground).Transparency, 128);
  // The background layer's bitmap is filled with the preset's colour, sampled here at a point
  // inside the 1100 x 300 picture.
  EXPECT_EQ(test::Pixel24(*m_doc.ImageView1.Layers(kLayerBackground).Bitmap(), 5, 5),
            (TRGB{0x12, 0x34, 0x56}));
  // Back to an automatic width: the one Open chose, shown as "AUTO".
  ApplySettings(TStyleSettings{}, m_doc);
  // Going back to automatic restores the width `Open` chose for this photo, 20.
  EXPECT_EQ(m_doc.OutlineTrackBar.Position(), 20);
  EXPECT_EQ(m_doc.OutlineNumber.Text, "AUTO");
  EXPECT_EQ(CaptureSettings(m_doc), TStyleSettings{});
  EXPECT_TRUE(m_doc.ImageView1.Layers(kLayerShading).Visible);
}

TEST_F(SettingsDocumentTest, AutomaticBlackShadingFollowsThePicture) {
  OpenPhoto();
  TStyleSettings automatic;
  automatic.SetAutoBlackShading();
  ApplySettings(automatic, m_doc);
  EXPECT_TRUE(m_doc.ShadingAuto());
  EXPECT_EQ(m_doc.ShadingNumber.Text, "AUTO");
  // In automatic mode the slider sits at the level `AutoShadingLevel` computes from the picture
  // kept in `ImageViewRevert`.
  EXPECT_EQ(m_doc.ShadingAmount.Position(), AutoShadingLevel(*m_doc.ImageViewRevert.IKBitmap()));
  EXPECT_EQ(CaptureSettings(m_doc), automatic);
  // A preset with a level ends "AUTO", even at the level the picture gave.
  TStyleSettings fixed;
  // The same number, set explicitly, counts as a fixed level, not automatic.
  fixed.SetSlider(TSliderId::ShadingAmount, m_doc.ShadingAmount.Position());
  ApplySettings(fixed, m_doc);
  EXPECT_FALSE(m_doc.ShadingAuto());
  EXPECT_EQ(m_doc.ShadingNumber.Text, std::to_string(m_doc.ShadingAmount.Position()));
  EXPECT_EQ(CaptureSettings(m_doc), fixed);
}

TEST_F(SettingsDocumentTest, APresetIsOneUndoStep) {
  OpenPhoto();
  m_doc.Apply();
  m_doc.ShadingOpacity.SetPosition(100);
  // `EndAdjustment` closes the opacity change as its own undo step, so the count taken next
  // already includes it.
  m_doc.EndAdjustment();
  const TStyleSettings before = CaptureSettings(m_doc);
  const size_t steps = m_doc.History().UndoCount();
  ApplySettings(Unusual(), m_doc);
  // `ApplySettings` adds exactly one undo step, however many controls it changes.
  EXPECT_EQ(m_doc.History().UndoCount(), steps + 1);
  ASSERT_TRUE(m_doc.Undo());
  // The layer settings come back; the effect sliders keep the preset's positions.
  TStyleSettings expected = Unusual();
  // Sliders declared after `ToonBlur` are the layer opacities; the undo restores them together
  // with visibility and colour, while the effect sliders keep the preset's values.
  for (const TSliderDecl& d : kSliderDecls)
    if (d.id > TSliderId::ToonBlur) expected.SetSlider(d.id, before.Slider(d.id));
  expected.Visible = before.Visible;
  expected.BackgroundColour = before.BackgroundColour;
  EXPECT_EQ(CaptureSettings(m_doc), expected);
  EXPECT_EQ(m_doc.ImageView1.Layers(kLayerShading).Transparency, 100);
  EXPECT_TRUE(m_doc.ImageView1.Layers(kLayerBackground).Visible);
  // The background is white again after the undo.
  EXPECT_EQ(test::Pixel24(*m_doc.ImageView1.Layers(kLayerBackground).Bitmap(), 5, 5), (TRGB{255, 255, 255}));
}

TEST_F(SettingsDocumentTest, BeforeOpenSettingsWaitInTheControls) {
  ApplySettings(Unusual(), m_doc);
  EXPECT_EQ(CaptureSettings(m_doc), Unusual());
  // Before a photo is opened, the settings are held in the controls and the view still has a
  // single layer, so no stylized layers exist yet.
  EXPECT_EQ(m_doc.ImageView1.LayersCount(), 1);
}

} // namespace
} // namespace ink
