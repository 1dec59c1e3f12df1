// Everyday habits of the window: toolbar shortcuts, files dropped on it, the recent files,
// presets and the settings copied as a command.

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

#include "WindowFixture.h"
#include "app/ImageViewWidget.h"
#include "app/IniFile.h"
#include "app/MoreCommands.h"
#include "app/PresetsMenu.h"
#include "app/RecentFiles.h"
#include "app/RecentFilesMenu.h"
#include "app/WindowShortcuts.h"
#include "styler/DataFolder.h"
#include "styler/StylizeCommandLine.h"

namespace ink {
namespace {

// Adds helpers on top of the window fixture: copying the sea picture under chosen names, pressing
// key chords, reading the stored recent list, and driving drag and drop.
class EverydayTest : public WindowFixture {
protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Shortcuts only fire in the active window, so the window is activated and awaited before any
    // test presses keys.
    QApplication::setActiveWindow(Window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }

  // A copy of the sea picture under another name in the test folder.
  QString Picture(const QString& name) {
    const QString path = Data.filePath(name);
    // QFile::copy does not overwrite, so an older copy under the same name is removed first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Fixture("app/sea.png"), path));
    return path;
  }

  void Keys(QKeyCombination keys) {
    QTest::keyClick(Window.get(), keys.key(), keys.keyboardModifiers());
    // Processing events lets queued work started by the shortcut finish before the test checks its
    // result.
    QApplication::processEvents();
  }

  TMoreCommands& More() { return *Window->findChild<TMoreCommands*>("MoreCommands"); }

  // Reads a fresh TRecentFiles over the window's settings file, so the result is what is stored on
  // disk, not what a menu shows.
  std::vector<std::string> Recent() { return TRecentFiles(Window->SettingsFilePath().toStdString()).Files(); }

  // Texts of a menu's actions that carry an object name.
  static QStringList Entries(QMenu* menu, const char* objectName) {
    QStringList texts;
    // Only actions with the given object name are counted, which leaves out any other actions in
    // the menu.
    for (QAction* a : menu->actions())
      if (a->objectName() == objectName) texts << a->text();
    return texts;
  }

  // Drags a list of URLs over the window and drops them; whether the window took the drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &enter);
    // A refused enter event means the window would not accept the drag, so no drop is sent, as on
    // a real desktop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &drop);
    QApplication::processEvents();
    return drop.isAccepted();
  }
};

TEST_F(EverydayTest, ShortcutsPressTheToolbarButtons) {
  int saves = 0;
  // Replacing SaveImage counts presses of Save independently of the fixture's NextSave.
  Window->Dialogs().SaveImage = [&](QWidget*, TIOParams&) {
    ++saves;
    return QString();
  };
  // Before Open only Open answers.
  Keys(Qt::CTRL | Qt::Key_S);
  Keys(Qt::CTRL | Qt::Key_Plus);
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(Window->Document().Zoom(), 100);

  NextOpen = Fixture("app/sea.png");
  Keys(Qt::CTRL | Qt::Key_O);
  ASSERT_EQ(Window->Document().State(), TWorkflowState::ImageOpened);
  // Ctrl+0 sets 100% first, so the steps below start from a known zoom.
  Keys(Qt::CTRL | Qt::Key_0);
  // Each step moves the zoom by 10 points: 100 to 110, to 120, back to 110, then reset to 100.
  const struct {
    QKeyCombination keys;
    double zoom;
  } zooms[] = {{Qt::CTRL | Qt::Key_Plus, 110},
               {Qt::CTRL | Qt::Key_Equal, 120},
               {Qt::CTRL | Qt::Key_Minus, 110},
               {Qt::CTRL | Qt::Key_0, 100}};
  for (const auto& z : zooms) {
    Keys(z.keys);
    EXPECT_EQ(Window->Document().Zoom(), z.zoom) << QKeySequence(z.keys).toString().toStdString();
  }
  EXPECT_TRUE(Window->StatusText().endsWith(" : 100%"));
  Keys(Qt::CTRL | Qt::Key_1);
  auto* view = Child<TImageViewWidget>("ImageView1");
  // Fit to window takes the smaller of the two ratios. For example, a 600 x 500 view gives min(75,
  // 83.3) = 75%.
  EXPECT_DOUBLE_EQ(Window->Document().Zoom(),
                   std::min(100.0 * view->width() / 800, 100.0 * view->height() / 600));

  Keys(Qt::CTRL | Qt::Key_S);
  EXPECT_EQ(saves, 1);
  Keys(Qt::CTRL | Qt::Key_P);
  EXPECT_EQ(Previews, 1);
  QApplication::clipboard()->clear();
  Keys(Qt::CTRL | Qt::Key_C);
  // Copy places the whole 800 x 600 picture, not the zoomed view.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
}

TEST_F(EverydayTest, HintsNameTheShortcuts) {
  const struct {
    const char* button;
    const char* hint;
  } cases[] = {{"OpenButton", "Open Image (Ctrl+O)"},   {"SaveButton", "Save Image (Ctrl+S)"},
               {"PrintButton", "Print Image (Ctrl+P)"}, {"CopyButton", "Copy to Clipboard (Ctrl+C)"},
               {"ZoomInButton", "Zoom In (Ctrl++)"},    {"ZoomOutButton", "Zoom Out (Ctrl+-)"},
               {"Zoom100Button", "Zoom 100% (Ctrl+0)"}, {"ZoomFitButton", "Fit to Window (Ctrl+1)"}};
  // Tooltips are compared as exact strings, shortcut text included.
  for (const auto& c : cases) EXPECT_EQ(Child<QWidget>(c.button)->toolTip().toStdString(), c.hint);
  // Copy settings is an action rather than a toolbar button, so its shortcut is read from the
  // action.
  EXPECT_EQ(Child<QAction>("CopySettingsCommand")->shortcut(),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
}

TEST_F(EverydayTest, ADroppedPictureOpensAndOtherDropsAreRefused) {
  QFile text(Data.filePath("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();
  // Three refusals: a text file, a remote URL and a local file that does not exist. None of them
  // changes the state.
  EXPECT_FALSE(Drop({QUrl::fromLocalFile(text.fileName())}));
  EXPECT_FALSE(Drop({QUrl("https://example.com/sea.png")}));
  EXPECT_FALSE(Drop({QUrl::fromLocalFile(Data.filePath("gone.png"))}));
  EXPECT_EQ(Window->Document().State(), TWorkflowState::NoImage);

  const QString picture = Picture("dropped sea.PNG");
  // A picture among other URLs is enough; the text file ahead of it is passed over, and the
  // upper-case .PNG extension is accepted.
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(text.fileName()), QUrl::fromLocalFile(picture)}));
  EXPECT_EQ(Window->StatusText(), " dropped sea.PNG : 800 x 600 pixels : 96 dpi : 100%");
  // Only the opened picture is remembered, by its full path.
  EXPECT_EQ(Recent(), std::vector<std::string>{picture.toStdString()});
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(EverydayTest, RecentFilesAreKeptNewestFirstAndGoneFilesDropped) {
  const QString a = Picture("a.png"), b = Picture("b b.png"), c = Picture("c.png");
  // Opening a a second time moves it to the front instead of adding another entry, giving a, c, b.
  for (const QString& f : {a, b, c, a}) Open(f);
  Open(Data.filePath("missing.png")); // a file that cannot be opened is not remembered
  // The missing file's failure goes through ShowError, so Errors holds exactly one message.
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_EQ(Recent(), (std::vector<std::string>{a.toStdString(), c.toStdString(), b.toStdString()}));

  TRecentFilesMenu* menu = More().Recent();
  menu->Rebuild();
  // Entries show the base name only, with a 1-based accelerator; the space in "b b.png" is kept.
  EXPECT_EQ(Entries(menu, "RecentFile"), (QStringList{"&1 a.png", "&2 c.png", "&3 b b.png"}));

  // A file deleted since: gone from the menu and from the settings file when the menu opens.
  ASSERT_TRUE(QFile::remove(c));
  menu->Rebuild();
  EXPECT_EQ(Entries(menu, "RecentFile"), (QStringList{"&1 a.png", "&2 b b.png"}));
  EXPECT_EQ(Recent(), (std::vector<std::string>{a.toStdString(), b.toStdString()}));

  // Choosing an entry opens its file; one deleted after the menu opened is dropped with a word.
  for (QAction* action : menu->actions())
    if (action->data().toString() == b) action->trigger();
  // Triggering the entry opens b and moves it to the front of the stored list.
  EXPECT_TRUE(Window->StatusText().startsWith(" b b.png : "));
  EXPECT_EQ(Recent().front(), b.toStdString());
  // The menu is rebuilt while a still exists, so its entry is still there to trigger after the
  // file is removed.
  menu->Rebuild();
  ASSERT_TRUE(QFile::remove(a));
  for (QAction* action : menu->actions())
    if (action->data().toString() == a) action->trigger();
  ASSERT_EQ(Errors.size(), 2);
  EXPECT_TRUE(Errors[1].contains("no longer there")) << Errors[1].toStdString();
  // The gone file is both reported and removed from the stored list.
  EXPECT_EQ(Recent(), std::vector<std::string>{b.toStdString()});

  // The list survives the window; Clear empties it.
  Window->close();
  // The new window uses the same Data folder, so the one entry it shows is what the first window
  // stored.
  Make();
  EXPECT_EQ(Entries(More().Recent(), "RecentFile"), QStringList{"&1 b b.png"});
  Child<QAction>("ClearRecentFiles")->trigger();
  EXPECT_TRUE(Recent().empty());
  // Clear disables itself once the list is empty.
  EXPECT_FALSE(Child<QAction>("ClearRecentFiles")->isEnabled());
}

TEST(RecentFiles, KeepsTenNamesAsTheyWereAndTheRestOfTheFile) {
  QTemporaryDir dir;
  const QString settings = dir.filePath("Inkvale.ini");
  // A value in another section is written first, to check at the end that recent-file writes leave
  // the rest of the settings file alone.
  TIniFile(settings.toStdString()).WriteInteger("Main", "Width", 900);
  const TRecentFiles recent(settings.toStdString());
  for (int i = 0; i < 12; ++i) recent.Add("/p/" + std::to_string(i) + ".png");
  const std::vector<std::string> odd{"  blanks around.png  ", "\"quoted\".png", "a=b;c.png", "/p/ü.png"};
  // Names with surrounding blanks, quotes, = and ;, and non-ASCII letters must come back
  // unchanged.
  for (const std::string& f : odd) recent.Add(f);
  recent.Add("line\nbreak.png"); // cannot be stored; not remembered
  std::vector<std::string> files = recent.Files();
  // After 12 + 4 stored adds only ten remain: the four odd names newest first, then /p/11 down to
  // /p/6.
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + 4),
            (std::vector<std::string>(odd.rbegin(), odd.rend())));
  EXPECT_EQ(files.back(), "/p/6.png");
  recent.Remove("a=b;c.png");
  EXPECT_EQ(recent.Files().size(), 9u);
  EXPECT_EQ(TIniFile(settings.toStdString()).ReadInteger("Main", "Width", 0), 900);
}

TEST(DataFolder, TheCommandLineFindsTheWindowsFolder) {
  const char* names[] = {"HOME", "XDG_DATA_HOME"};
  // The saved values are put back at the end; a null QByteArray means the variable was unset.
  QByteArray saved[2];
  for (int i = 0; i < 2; ++i) saved[i] = qgetenv(names[i]);
  const struct {
    const char* home;
    const char* xdg; // nullptr: unset
  } cases[] = {{"/home/u", nullptr},         {"/home/u//", ""},
               {"/a/../b/./c", nullptr},     {"/home/u", "/data/x/"},
               {"/home/u", "/data//y/../z"}, {"/", nullptr}};
  for (const auto& c : cases) {
    qputenv("HOME", c.home);
    // nullptr unsets XDG_DATA_HOME, while "" sets it empty, so both the missing and the empty
    // variable are covered.
    if (c.xdg)
      qputenv("XDG_DATA_HOME", c.xdg);
    else
      qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString())
        << c.home << " " << (c.xdg ? c.xdg : "(unset)");
  }
  for (int i = 0; i < 2; ++i)
    if (saved[i].isNull())
      qunsetenv(names[i]);
    else
      qputenv(names[i], saved[i]);
}

TEST_F(EverydayTest, PresetsFillTheSidePanelAndAreSavedRenamedAndDeleted) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  TPresetsMenu* menu = More().Presets();
  QStringList asked;
  std::optional<QString> answer;
  // The prompts are scripted. answer is returned as the typed name, and std::nullopt stands for
  // Cancel; the asked titles are recorded.
  menu->AskName = [&](QWidget*, const QString& title, const QString&, const QString&) {
    asked << title;
    return answer;
  };
  int confirmations = 0;
  // Confirm always answers yes and counts how often it was asked.
  menu->Confirm = [&](QWidget*, const QString&) { return ++confirmations, true; };
  QStringList problems;
  menu->ShowError = [&](QWidget*, const QString& m) { problems << m; };

  menu->Rebuild();
  QStringList builtIn;
  for (const TStylePreset& p : BuiltinPresets()) builtIn << QString::fromStdString(p.Name);
  // Built-in presets are listed in the order BuiltinPresets gives, and no saved presets exist yet.
  EXPECT_EQ(Entries(menu, "BuiltinPreset"), builtIn);
  EXPECT_TRUE(Entries(menu, "SavedPreset").isEmpty());

  // A built-in preset: the sliders and check boxes show it, the layer settings act at once.
  const TStylePreset& ink = BuiltinPresets().back();
  for (QAction* a : menu->actions())
    if (a->text() == builtIn.back()) a->trigger();
  EXPECT_EQ(Child<QSlider>("ShadingAmount")->value(), ink.Settings.Slider(TSliderId::ShadingAmount));
  EXPECT_EQ(Child<QLineEdit>("ShadingNumber")->text().toInt(), ink.Settings.Slider(TSliderId::ShadingAmount));
  EXPECT_EQ(Child<QSlider>("ToonColoursOpacity")->value(),
            ink.Settings.Slider(TSliderId::ToonColoursOpacity));
  EXPECT_EQ(Window->Document().ImageView1.Layers(kLayerColours).Transparency,
            ink.Settings.Slider(TSliderId::ToonColoursOpacity));
  EXPECT_EQ(Child<QLineEdit>("OutlineNumber")->text(), "AUTO");
  // After a rebuild, only the chosen preset's action is checked.
  menu->Rebuild();
  QStringList ticked;
  for (QAction* a : menu->actions())
    if (a->isChecked()) ticked << a->text();
  EXPECT_EQ(ticked, QStringList{builtIn.back()});

  // Save the panel's settings after a change, under a name; cancelled and refused names save nothing.
  Child<QSlider>("ToonColours")->setValue(11);
  Child<QCheckBox>("ViewShading")->click();
  // The first save is cancelled. The second uses a built-in name and is refused with one error
  // mentioning "built-in". Only the third, Evening, is stored.
  answer = std::nullopt;
  menu->SaveCurrent();
  answer = "Ink sketch";
  menu->SaveCurrent();
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains("built-in"));
  answer = "Evening";
  menu->SaveCurrent();
  // A separate TPresetStore over the same file finds the preset as "evening", so lookup ignores
  // case.
  const std::optional<TStylePreset> saved = TPresetStore(menu->Store().FileName()).Find("evening");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Settings, CaptureSettings(Window->Document()));
  EXPECT_EQ(saved->Settings.Slider(TSliderId::ToonColours), 11);
  EXPECT_FALSE(saved->Settings.Visible[kLayerShading]);
  EXPECT_EQ(Entries(menu, "SavedPreset"), QStringList{"Evening"});
  // Saved presets are kept in a Morrowfen folder under the test's Data folder.
  EXPECT_EQ(QFileInfo(QString::fromStdString(menu->Store().FileName())).absolutePath(),
            Data.filePath("Morrowfen"));
  menu->SaveCurrent(); // the same name again asks before replacing
  EXPECT_EQ(confirmations, 1);

  // Back to the start values, then the saved preset again.
  for (QAction* a : menu->actions())
    if (a->text() == builtIn.front()) a->trigger();
  EXPECT_TRUE(Child<QCheckBox>("ViewShading")->isChecked());
  for (QAction* a : menu->actions())
    if (a->text() == "Evening") a->trigger();
  EXPECT_EQ(Child<QSlider>("ToonColours")->value(), 11);
  EXPECT_FALSE(Child<QCheckBox>("ViewShading")->isChecked());
  // Hiding the shading layer also disables its opacity slider.
  EXPECT_FALSE(Child<QSlider>("ShadingOpacity")->isEnabled());
  EXPECT_FALSE(Window->Document().ImageView1.Layers(kLayerShading).Visible);

  answer = "Dusk";
  // answer now supplies the new name for the rename prompt.
  menu->RenamePreset("Evening");
  EXPECT_EQ(Entries(menu, "SavedPreset"), QStringList{"Dusk"});
  menu->DeletePreset("Dusk");
  EXPECT_TRUE(Entries(menu, "SavedPreset").isEmpty());
  EXPECT_TRUE(menu->Store().Saved().empty());
  // Four save prompts (cancelled, refused, Evening, repeated) and one rename prompt.
  EXPECT_EQ(asked,
            (QStringList{"Save Preset", "Save Preset", "Save Preset", "Save Preset", "Rename Preset"}));
  EXPECT_EQ(problems.size(), 1);
}

TEST_F(EverydayTest, OneUndoTakesBackAPresetsLayerSettings) {
  Open(Fixture("app/sea.png"));
  ApplyAndWait();
  // A default TStyleSettings with three layer-level changes; applying it must form a single undo
  // step.
  TStyleSettings preset;
  preset.Visible[kLayerShading] = false;
  preset.SetSlider(TSliderId::OutlineOpacity, 40);
  preset.BackgroundColour = 0x00FF00;
  Window->ApplyStyleSettings(preset);
  EXPECT_FALSE(Child<QCheckBox>("ViewShading")->isChecked());
  EXPECT_EQ(Child<QSlider>("OutlineOpacity")->value(), 40);
  Keys(Qt::CTRL | Qt::Key_Z);
  EXPECT_TRUE(Child<QCheckBox>("ViewShading")->isChecked());
  // 255 and kStartBackgroundColour are the values from before the preset was applied.
  EXPECT_EQ(Child<QSlider>("OutlineOpacity")->value(), 255);
  EXPECT_EQ(Window->Document().BackgroundColour(), kStartBackgroundColour);
  EXPECT_TRUE(Window->Document().ImageView1.Layers(kLayerShading).Visible);
}

TEST_F(EverydayTest, CopySettingsAsCommandPutsTheCommandLineOnTheClipboard) {
  Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
  // With no picture open, the command uses placeholder file names.
  EXPECT_EQ(QApplication::clipboard()->text(), "inkvale stylize -o OUTPUT.png -- INPUT.jpg");

  // The apostrophe tests shell quoting: the quoted string is closed, an escaped quote added and
  // the string reopened, which appears as '\'' in the line.
  const QString picture = Picture("it's the sea.png");
  Open(picture);
  Child<QSlider>("ToonColours")->setValue(9);
  Child<QSlider>("OutlineTrackBar")->setValue(20);
  Child<QCheckBox>("WhiteBalance")->click();
  Child<QAction>("CopySettingsCommand")->trigger();
  TStyleSettings expected;
  expected.SetSlider(TSliderId::ToonColours, 9);
  expected.SetSlider(TSliderId::OutlineTrackBar, 20);
  expected.WhiteBalance = true;
  const QString line = QApplication::clipboard()->text();
  // The clipboard text must equal what StylizeCommandLine builds for the same settings and path,
  // so the window and the command-line builder agree.
  EXPECT_EQ(line.toStdString(), StylizeCommandLine(expected, picture.toStdString()));
  EXPECT_TRUE(line.contains("--toon-colours 9 ")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("'\\''s the sea.png'")) << line.toStdString();
}

} // namespace
} // namespace ink
