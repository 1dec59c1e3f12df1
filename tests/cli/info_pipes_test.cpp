// info for people and scripts, standard input and output as pictures, and the consistency of
// the options across commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/CommandRunner.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

namespace fs = std::filesystem;
using test::Contains;
using test::TestData;

TIKBitmap Load(const std::string& path) {
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting()) << path << ": " << io.LastError();
  return b;
}

class InfoAndPipes : public test::CommandTest {
protected:
  // Runs a shell pipeline in the scratch folder; returns its exit status.
  int Shell(const std::string& line) {
    const int status = std::system(("cd " + test::ShellQuote(m_dir) + " && " + line).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Bin() const { return test::ShellQuote(test::InkvaleBinary()); }
};

TEST_F(InfoAndPipes, InfoKeepsEveryFieldOnOneLine) {
  const test::TRun r = Inkvale({"info", TestData("png/text_multiline.png"), TestData("jpeg/exif_orient6_res180.jpg")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\npng text Description: line one\\nline two\\tand a tab\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\npixel format: 24-bit RGB\n")) << r.out;
  // Every line of a file's block is "key: value"; files are apart by one empty line.
  std::istringstream lines(r.out);
  std::string line;
  int blank = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) ++blank;
    else EXPECT_NE(line.find(": "), std::string::npos) << line;
  }
  EXPECT_EQ(blank, 1);
}

TEST_F(InfoAndPipes, InfoJsonParsesBack) {
  const std::string photo = TestData("jpeg/exif_orient6_res180.jpg");
  const test::TRun r = Inkvale({"info", "--json", TestData("png/text_multiline.png"), photo});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string png, jpeg;
  ASSERT_TRUE(std::getline(lines, png));
  ASSERT_TRUE(std::getline(lines, jpeg));
  const auto p = nlohmann::json::parse(png);
  EXPECT_EQ(p.at("png_text").at("Description"), "line one\nline two\tand a tab");
  EXPECT_EQ(p.at("width"), 13);
  EXPECT_EQ(p.at("alpha"), false);
  EXPECT_EQ(p.at("dpi").at("stored"), false);
  const auto j = nlohmann::json::parse(jpeg);
  EXPECT_EQ(j.at("file"), photo);
  EXPECT_EQ(j.at("format"), "JPEG Bitmap");
  EXPECT_EQ(j.at("dpi").at("x"), 180);
  EXPECT_EQ(j.at("dpi").at("stored"), true);
  EXPECT_EQ(j.at("exif_orientation"), 6);
  EXPECT_EQ(j.at("exif_make"), "Inkvale Camera");
  EXPECT_EQ(j.at("pixel_format"), "24-bit RGB");
  // A file that cannot be read fails the run but not the others.
  const test::TRun bad = Inkvale({"info", "--json", File("none.png"), photo});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(test::Lines(bad.out), 1);
}

TEST_F(InfoAndPipes, PicturesGoThroughPipes) {
  fs::copy_file(TestData("png/rgb8.png"), File("photo.png"));
  // convert: PNG in through a pipe, BMP through the next, PNG out: the pixels survive.
  ASSERT_EQ(Shell(Bin() + " convert - - --format bmp <photo.png | " + Bin() + " convert - back.png"), 0);
  EXPECT_EQ(test::DiffPixels(Load(File("back.png")), Load(File("photo.png"))), "");
  // stylize: standard input to standard output writes what a file run writes.
  ASSERT_EQ(Shell(Bin() + " stylize photo.png -o file.png -q"), 0);
  ASSERT_EQ(Shell("cat photo.png | " + Bin() + " stylize - -o - --format png -q >piped.png"), 0);
  EXPECT_EQ(test::DiffPixels(Load(File("piped.png")), Load(File("file.png"))), "");
  // The piped input leaves no temporary copy behind, and its layer dump is named "stdin".
  ASSERT_EQ(Shell(Bin() + " stylize - -o out.bmp --dump-layers layers -q <photo.png"), 0);
  EXPECT_TRUE(fs::exists(File("layers/stdin/layer4.png")));
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("inkvale-stdin-")) << e.path();
  // Bytes of no known picture are named as standard input.
  m_stdin = File("photo.png.txt");
  std::ofstream(m_stdin) << "plain text";
  const test::TRun r = Inkvale({"convert", "-", File("x.png")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("inkvale convert: cannot read standard input: ")) << r.err;
}

TEST_F(InfoAndPipes, OptionsBehaveAlikeEverywhere) {
  fs::copy_file(TestData("png/rgb8.png"), File("photo.png"));
  // -o makes missing folders as -d does.
  const test::TRun o = Inkvale({"stylize", File("photo.png"), "-o", File("new/deeper/c.png"), "-q"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(fs::exists(File("new/deeper/c.png")));
  // The usual forms: attached values, "=", and "--" before a name that starts with a dash.
  fs::copy_file(File("photo.png"), File("-dash.png"));
  const test::TRun forms = Inkvale({"stylize", "-j2", "-o" + File("forms.jpg"), "--toon-colors=6", "--quality=90",
                                    "-q", "--", "-dash.png"},
                                   "cd " + test::ShellQuote(m_dir) + " && ");
  EXPECT_EQ(forms.code, 0) << forms.err;
  EXPECT_TRUE(fs::exists(File("forms.jpg")));
  // --quality reaches the JPEG writer: a lower quality makes a smaller file of the same picture.
  ASSERT_EQ(Inkvale({"convert", "--quality", "20", TestData("jpeg/exif_orient6_res180.jpg"), File("q20.jpg")}).code, 0);
  ASSERT_EQ(Inkvale({"convert", "--quality", "98", TestData("jpeg/exif_orient6_res180.jpg"), File("q98.jpg")}).code, 0);
  EXPECT_LT(fs::file_size(File("q20.jpg")), fs::file_size(File("q98.jpg")));
  ASSERT_EQ(Inkvale({"stylize", File("photo.png"), "-o", File("s20.jpg"), "--quality", "20", "-q"}).code, 0);
  ASSERT_EQ(Inkvale({"stylize", File("photo.png"), "-o", File("s98.jpg"), "--quality", "98", "-q"}).code, 0);
  EXPECT_LT(fs::file_size(File("s20.jpg")), fs::file_size(File("s98.jpg")));
  // Usage errors of convert.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"convert", File("photo.png"), File("x.png"), "--format", "jpg"},
           {"convert", File("photo.png"), "-"},
           {"convert", "--sparkle", File("photo.png"), File("x.png")}}) {
    const test::TRun r = Inkvale(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, "Run 'inkvale convert --help' for the options.")) << r.err;
  }
}

} // namespace
} // namespace ink

namespace ink {
namespace {

TEST_F(InfoAndPipes, ProgressShowsOnATerminalOnly) {
  fs::copy_file(TestData("jpeg/exif_orient6_res180.jpg"), File("photo.jpg"));
  // script(1) gives the command a terminal; what it draws arrives on script's standard output.
  const std::string run = Bin() + " stylize photo.jpg -o out.png";
  ASSERT_EQ(Shell("script -qec " + test::ShellQuote(run) + " /dev/null >tty.txt"), 0);
  const std::string tty = test::Slurp(File("tty.txt"));
  EXPECT_TRUE(Contains(tty, "  0%  0/1  Opening photo.jpg")) << tty;
  EXPECT_TRUE(Contains(tty, "100%  1/1  Saving")) << tty;
  ASSERT_EQ(Shell("script -qec " + test::ShellQuote(run + " -q") + " /dev/null >quiet.txt"), 0);
  EXPECT_EQ(test::Slurp(File("quiet.txt")), "");
  // Not a terminal: one line per file written, no progress.
  const test::TRun plain = Inkvale({"stylize", File("photo.jpg"), "-o", File("out2.png")});
  EXPECT_EQ(plain.err, "inkvale stylize: wrote " + File("out2.png") + "\n");
}

} // namespace
} // namespace ink
