/*
 * Tests the INI reader and writer and the window placement stored through it. The first tests use
 * TIniFile and SettingsFile directly on temporary folders. The fixture tests go through the real
 * window: closing it writes the placement, and constructing a new one on the same data folder
 * reads it back. Bad, oversized or unwritable files must never stop the window, which falls back
 * to its default size, or reports the write error and still closes.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "WindowFixture.h"
#include "app/IniFile.h"
#include "app/WindowPlacement.h"

namespace ink {
namespace {

std::string ReadAll(const QString& path) {
  QFile f(path);
  // Gives an empty string when the file cannot be opened, so a later find fails instead of
  // throwing.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // An ASSERT in a void helper ends only this helper, not the calling test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(IniFile, ValuesReadAsDecimalOrHexadecimalElseTheDefault) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"12", 12},          {" -5 ", -5},         {"0x1F", 31},  {"0X1f", 31},     {"0xFFFFFFFF", -1},
               {"abc", 7},          {"12abc", 7},         {"", 7},       {"0x", 7},        {"0xg1", 7},
               {"99999999999", 7},  {"0x1FFFFFFFF", 7},   {"+3", 3},     {"2147483647", 2147483647}};
  // The failure message quotes the text, so the empty case shows as "".
  for (const auto& c : cases) EXPECT_EQ(TIniFile::ParseInteger(c.text, 7), c.value) << '"' << c.text << '"';
}

TEST(IniFile, WritesKeepOtherSectionsAndKeys) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.ini");
  // The section here is spelled [main] and the key TOP, while the writes below use Main and Top;
  // the comment line and keep=yes must survive the rewrite.
  WriteAll(path, "; note\r\n[Other]\r\nLeft=5\r\n\r\n[main]\r\nkeep=yes\r\nTOP=1\r\n");
  const TIniFile ini(path.toStdString());
  ini.WriteInteger("Main", "Top", 42);
  ini.WriteInteger("Main", "Left", -3);
  ini.WriteInteger("New", "Width", 9);
  EXPECT_EQ(ini.ReadInteger("Main", "Top", 0), 42);
  EXPECT_EQ(ini.ReadInteger("Main", "Left", 0), -3);
  // Keys belong to their section: Other's Left keeps 5 although Main's Left became -3.
  EXPECT_EQ(ini.ReadInteger("Other", "Left", 0), 5);
  EXPECT_EQ(ini.ReadInteger("New", "Width", 0), 9);
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("keep=yes"), std::string::npos);
  EXPECT_NE(text.find("; note"), std::string::npos);
}

TEST(IniFile, AFailedWriteSaysWhereAndLeavesNoTemporaryFile) {
  QTemporaryDir dir;
  // The folder does not exist, so the write cannot create the file.
  const QString path = dir.filePath("missing-folder/x.ini");
  const TIniFile ini(path.toStdString());
  try {
    ini.WriteInteger("Main", "Left", 1);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.toStdString());
  }
  // The failed write stored nothing, so the read falls back to the default 4.
  EXPECT_EQ(ini.ReadInteger("Main", "Left", 4), 4);
}

TEST(WindowPlacement, TheSettingsFolderIsCreatedWithEveryMissingParent) {
  QTemporaryDir dir;
  // The data folder path ends in a slash, and both missing levels, a and b, must be created under
  // it.
  const std::string data = dir.filePath("a/b").toStdString() + "/";
  EXPECT_EQ(SettingsFile(data), dir.filePath("a/b/Morrowfen/Inkvale.ini").toStdString());
  EXPECT_TRUE(QDir(dir.filePath("a/b/Morrowfen")).exists());
}

using SettingsFileTest = WindowFixture;

TEST_F(SettingsFileTest, PlacementRoundTripsThroughTheFile) {
  const QString file = Window->SettingsFilePath();
  EXPECT_EQ(file, QDir(Data.path()).filePath("Morrowfen/Inkvale.ini"));
  // Building the window only reads the file; it does not create it.
  EXPECT_FALSE(QFile::exists(file)); // nothing is written before the window closes
  Window->setGeometry(120, 90, 1000, 800);
  Window->close();
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("[Main]"), std::string::npos);
  // The stored rectangle is the normal geometry, the one the window returns to when it is not
  // maximized.
  const TPlacement p = ReadPlacement(file.toStdString());
  EXPECT_EQ(p.Width, Window->normalGeometry().width());
  EXPECT_EQ(p.Height, Window->normalGeometry().height());
  EXPECT_EQ(p.Left, Window->normalGeometry().left());
  EXPECT_EQ(p.Top, Window->normalGeometry().top());
  EXPECT_FALSE(p.Maximized);
  Window.reset();
  // A new window on the same data folder must come up at the stored rectangle.
  Window = std::make_unique<TForm1>(TWindowDialogs{}, Data.path());
  EXPECT_EQ(Window->geometry(), QRect(p.Left, p.Top, p.Width, p.Height));
}

TEST_F(SettingsFileTest, AMaximizedWindowStoresItsRestoredRectangle) {
  Window->setGeometry(50, 60, 900, 760);
  const QRect normal = Window->geometry();
  Window->showMaximized();
  QApplication::processEvents();
  // The offscreen platform may ignore maximizing, and the checks below would then be meaningless.
  if (!Window->isMaximized()) GTEST_SKIP() << "this platform does not maximize";
  Window->close();
  const TPlacement p = ReadPlacement(Window->SettingsFilePath().toStdString());
  EXPECT_TRUE(p.Maximized);
  EXPECT_EQ(QRect(p.Left, p.Top, p.Width, p.Height), normal);
}

TEST_F(SettingsFileTest, HexadecimalValuesAndMaximizedAreRead) {
  // 0x20, 0X10 and 0x3E8 must read as 32, 16 and 1000, with either case of the prefix.
  WriteAll(Window->SettingsFilePath(), "[Main]\nLeft=0x20\nTop=0X10\nWidth=0x3E8\nHeight=900\nMaximized=1\n");
  Window.reset();
  Window = std::make_unique<TForm1>(TWindowDialogs{}, Data.path());
  EXPECT_EQ(Window->geometry(), QRect(32, 16, 1000, 900));
  EXPECT_TRUE(Window->windowState() & Qt::WindowMaximized);
}

TEST_F(SettingsFileTest, GarbageAndUnusableFilesNeverStopTheWindow) {
  const QString file = Window->SettingsFilePath();
  // The first array is given an explicit length of 40 so that the embedded NUL is kept; 3 << 20 is
  // 3145728 bytes.
  const QByteArray garbage[] = {
      QByteArray("\x00\xff\xfe[Main\n=\n[[[\nWidth=\nHeight=-7\nLeft=abc\n", 40),
      QByteArray("[Main]\nLeft=100\nTop=100\nWidth=0\nHeight=900\n"), // a zero size keeps the designed bounds
      QByteArray(3 << 20, 'x'),                                           // far too large to be ours
  };
  for (const QByteArray& bytes : garbage) {
    WriteAll(file, bytes);
    Window.reset();
    Window = std::make_unique<TForm1>(TWindowDialogs{}, Data.path());
    // 884 x 744 is the size the window keeps when nothing usable is read from the file.
    EXPECT_EQ(Window->size(), QSize(884, 744));
    EXPECT_FALSE(Window->windowState() & Qt::WindowMaximized);
  }
  // A settings file that cannot be written: the close still happens and the error is shown.
  QFile::remove(file);
  // A folder at the file's own path makes the write fail.
  ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should be
  QStringList errors;
  TWindowDialogs d;
  d.ShowError = [&](QWidget*, const QString& m) { errors << m; };
  Window = std::make_unique<TForm1>(d, Data.path());
  Window->show();
  // close still returns true: a failed write does not keep the window open.
  EXPECT_TRUE(Window->close());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], "Unable to write to " + file);
}

} // namespace
} // namespace ink
