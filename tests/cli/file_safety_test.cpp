// What the commands refuse or report about files before and while working: inputs never
// replaced, existing outputs kept with -n, damaged input reported, unusable masks and folders
// refused before the first picture, and the system's own reasons in one message style.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cli/CommandRunner.h"

namespace ink {
namespace {

namespace fs = std::filesystem;
using test::Contains;
using test::Slurp;
using test::TestData;

// Each test starts with its own copies of a PNG and a JPEG fixture, so commands that misbehave
// could damage only these copies.
class FileSafety : public test::CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    fs::copy_file(TestData("png/rgb8.png"), File("photo.png"));
    fs::copy_file(TestData("jpeg/baseline_q90.jpg"), File("shot.jpg"));
    // The PNG's original bytes; the tests compare against them to show that no command altered the
    // input.
    m_photoBytes = Slurp(File("photo.png"));
  }
  std::string m_photoBytes;
};

TEST_F(FileSafety, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
  fs::create_directory(File("sub"));
  // A link in a subfolder that points to photo.png, so an output can name the input without being
  // spelled the same way.
  ASSERT_EQ(::symlink(File("photo.png").c_str(), File("sub/link.png").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output; // as the message names it
  };
  // Each case names one file as both input and output in a different spelling: exactly, through
  // the link, by -d putting photo.png back into its own folder, via sub/.. (which resolves to the
  // scratch folder), inside the layer-dump tree, as the mask that -d would overwrite, and for
  // convert. The output is quoted as the command was given it, not resolved.
  const std::vector<Case> cases = {
      {"-o onto the input", {"stylize", File("photo.png"), "-o", File("photo.png")}, File("photo.png")},
      {"-o through a link", {"stylize", File("photo.png"), "-o", File("sub/link.png")}, File("sub/link.png")},
      {"-d onto the inputs' folder", {"stylize", File("shot.jpg"), File("photo.png"), "-d", m_dir}, m_dir + "/photo.png"},
      {"-d with a path that differs", {"stylize", File("photo.png"), "-d", File("sub/..")}, File("sub/..") + "/photo.png"},
      {"the layer dump onto an input",
       {"stylize", File("d/layer0/layer0.png"), "-o", File("x.png"), "--dump-layers", File("d")},
       File("d") + "/layer0/layer0.png"},
      {"the mask", {"stylize", File("shot.jpg"), "-d", m_dir, "--mask", File("shot.png")}, m_dir + "/shot.png"},
      {"convert onto its input", {"convert", File("photo.png"), File("sub/../photo.png")}, File("sub/../photo.png")},
  };
  // These inputs hold the PNG's bytes, so any overwrite would show up as changed content in the
  // checks inside the loop.
  fs::create_directories(File("d/layer0"));
  fs::copy_file(File("photo.png"), File("d/layer0/layer0.png"));
  fs::copy_file(File("photo.png"), File("shot.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TRun r = Inkvale(c.args);
    // Exit code 2 is the usage-error code, as the --help hint in the same message also shows.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "the output \"" + c.output + "\" is the input")) << r.err;
    EXPECT_TRUE(Contains(r.err, "--help")) << r.err;
    EXPECT_EQ(Slurp(File("photo.png")), m_photoBytes);
    EXPECT_EQ(Slurp(File("d/layer0/layer0.png")), m_photoBytes);
    EXPECT_EQ(Slurp(File("shot.png")), m_photoBytes);
  }
  // No run wrote anything, including the -o target of the dump case.
  EXPECT_FALSE(fs::exists(File("x.png")));
  EXPECT_FALSE(fs::exists(File("shot.bmp")));
}

TEST_F(FileSafety, NoClobberSkipsExistingOutputsAndSaysSo) {
  fs::create_directory(File("out"));
  std::ofstream(File("out/photo.png")) << "kept";
  // With -n, the existing out/photo.png is skipped and reported on stderr, shot.jpg is still
  // written as out/shot.png, and the run exits 0, so a skip does not count as a failure.
  const test::TRun r = Inkvale({"stylize", File("photo.png"), File("shot.jpg"), "-d", File("out"), "-n"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "skipped \"" + File("photo.png") + "\": \"" + File("out") + "/photo.png\" already exists"))
      << r.err;
  EXPECT_EQ(Slurp(File("out/photo.png")), "kept");
  EXPECT_TRUE(fs::exists(File("out/shot.png")));

  std::ofstream(File("kept.bmp")) << "kept";
  // --no-clobber is the long form of -n and works for convert as well.
  const test::TRun c = Inkvale({"convert", "--no-clobber", File("photo.png"), File("kept.bmp")});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_TRUE(Contains(c.err, "already exists")) << c.err;
  EXPECT_EQ(Slurp(File("kept.bmp")), "kept");
  // Without -n an existing file that is not an input is replaced as before.
  EXPECT_EQ(Inkvale({"convert", File("photo.png"), File("kept.bmp")}).code, 0);
  EXPECT_NE(Slurp(File("kept.bmp")), "kept");
}

TEST_F(FileSafety, DamagedJpegIsWarnedAboutAndFailsUnderStrict) {
  const std::string cut = TestData("jpeg/cut_in_scan.jpg");
  const std::string warning = "warning: \"" + cut + "\": damaged data: Premature end of JPEG file";
  // The warning is printed even with -q, and the damaged picture is still written.
  const test::TRun s = Inkvale({"stylize", cut, "-o", File("cut.png"), "-q"});
  EXPECT_EQ(s.code, 0);
  EXPECT_TRUE(Contains(s.err, "inkvale stylize: " + warning)) << s.err;
  EXPECT_TRUE(fs::exists(File("cut.png")));
  const test::TRun c = Inkvale({"convert", cut, File("cut.bmp")});
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(Contains(c.err, "inkvale convert: " + warning)) << c.err;

  // Under --strict the damaged file fails and the batch goes on.
  const test::TRun strict = Inkvale({"stylize", cut, File("photo.png"), "-d", File("strict"), "--strict", "-q"});
  // Exit code 1 marks a batch in which a picture failed, even though photo.png after it was still
  // written.
  EXPECT_EQ(strict.code, 1);
  EXPECT_TRUE(Contains(strict.err, "cannot read \"" + cut + "\": damaged data: Premature end of JPEG file"))
      << strict.err;
  EXPECT_FALSE(fs::exists(File("strict/cut_in_scan.png")));
  EXPECT_TRUE(fs::exists(File("strict/photo.png")));
  // A failed strict convert leaves no output file behind.
  EXPECT_EQ(Inkvale({"convert", "--strict", cut, File("strict.bmp")}).code, 1);
  EXPECT_FALSE(fs::exists(File("strict.bmp")));
  // An intact file gives no warning.
  EXPECT_EQ(Inkvale({"convert", "--strict", File("shot.jpg"), File("intact.bmp")}).err, "");
}

TEST_F(FileSafety, ABadMaskOrFolderIsRefusedBeforeTheFirstPicture) {
  std::ofstream(File("file")) << "a file, not a folder";
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string message;
  };
  // For -o the message names the first parent that cannot be a folder (file or file/sub), while
  // for -d it names the folder given; the dump case names a subfolder called photo under the dump
  // folder.
  const std::vector<Case> cases = {
      {"missing mask",
       {"-d", File("out"), "--mask", File("none.png")},
       "inkvale stylize: option --mask: cannot read \"" + File("none.png") + "\": No such file or directory"},
      {"undecodable mask",
       {"-d", File("out"), "--mask", TestData("jpeg/png_named.jpg")},
       "inkvale stylize: option --mask: cannot read \"" + TestData("jpeg/png_named.jpg") + "\": JPEG: "},
      {"output folder under a file", {"-d", File("file/out")}, "cannot write \"" + File("file/out") + "\": Not a directory"},
      {"-o folder under a file", {"-o", File("file/x.png")}, "cannot write \"" + File("file") + "\": Not a directory"},
      {"-o that cannot be made", {"-o", File("file/sub/x.png")}, "cannot write \"" + File("file/sub") + "\": Not a directory"},
      {"dump folder under a file",
       {"-d", File("out"), "--dump-layers", File("file/layers")},
       "cannot write \"" + File("file/layers") + "/photo\": Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"stylize", File("photo.png")};
    // Only -d runs get a second input, shot.jpg, so the checks below also show that neither
    // picture of a two-picture batch was written.
    if (c.extra[0] == "-d") args.push_back(File("shot.jpg"));
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const test::TRun r = Inkvale(args);
    EXPECT_EQ(r.code, 1);
    // One line of stderr shows the command stopped at the first check instead of reporting once
    // per picture.
    EXPECT_EQ(test::Lines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(File("out/photo.png")));
    EXPECT_FALSE(fs::exists(File("out/shot.png")));
  }
}

TEST_F(FileSafety, ReasonsAreTheSystemsOwn) {
  fs::create_directory(File("folder.png"));
  // A zero-length file, created by opening and flushing an ofstream.
  std::ofstream(File("empty.png")).flush();
  // PNG content under a .jpg name, so the reader must report what the content looks like.
  fs::copy_file(File("photo.png"), File("png_inside.jpg"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", {"convert", File("none.png"), File("x.bmp")},
       "inkvale convert: cannot read \"" + File("none.png") + "\": No such file or directory\n"},
      {"a folder as input", {"info", File("folder.png")},
       "inkvale info: cannot read \"" + File("folder.png") + "\": Is a directory\n"},
      {"a folder as output", {"convert", File("photo.png"), File("folder.png")},
       "inkvale convert: cannot write \"" + File("folder.png") + "\": Is a directory\n"},
      {"empty", {"stylize", File("empty.png"), "-o", File("x.png")},
       "inkvale stylize: cannot read \"" + File("empty.png") + "\": file is empty\n"},
      {"content of another format", {"convert", File("png_inside.jpg"), File("x.bmp")},
       "(the file looks like a PNG file)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TRun r = Inkvale(c.args);
    EXPECT_EQ(r.code, 1);
    // Most messages are a whole stderr text, but the other-format case checks only the closing
    // hint, so a message may match at either end.
    EXPECT_TRUE(r.err.starts_with(c.message) || r.err.ends_with(c.message)) << r.err;
  }
  // A usage error says what was wrong and where to find --help.
  const test::TRun u = Inkvale({"convert", File("photo.png")});
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.err, "inkvale convert: expects INPUT and OUTPUT\nRun 'inkvale convert --help' for the options.\n");
}

TEST_F(FileSafety, AFullDiskIsNamedAsSuch) {
  // A file-size limit of 4 KiB stands in for a full disk: the system refuses the write with
  // its own reason, and nothing is left behind.
  fs::copy_file(std::string(INKVALE_SAMPLE_DIR) + "/chelsea.png", File("big.png"));
  // The limit is set inside the subshell that Inkvale builds, so only this run is bound by it, not
  // the test process.
  const test::TRun r = Inkvale({"convert", File("big.png"), File("big.bmp")}, "ulimit -f 4; ");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "inkvale convert: cannot write \"" + File("big.bmp") + "\": File too large\n");
  const test::TRun s = Inkvale({"stylize", File("big.png"), "-o", File("big.bmp")}, "ulimit -f 4; ");
  EXPECT_EQ(s.code, 1);
  EXPECT_TRUE(Contains(s.err, "cannot write \"" + File("big.bmp") + "\": File too large\n")) << s.err;
  // No .tmp file and no big.bmp remain, so a write cut short leaves neither a partial temporary
  // file nor a partial output.
  for (const auto& e : fs::directory_iterator(m_dir)) EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
  EXPECT_FALSE(fs::exists(File("big.bmp")));
}

TEST_F(FileSafety, AReadOnlyFolderIsNamedAsSuch) {
  // Permissions bind only an ordinary user; as root the command runs as nobody.
  const std::string asUser = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  fs::create_directory(File("locked"));
  // locked is read-and-enter only for everyone, so no one can create entries in it.
  fs::permissions(File("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The scratch folder and the input are opened to all, so the user switched to by setpriv can
  // reach and read them; mkdtemp makes the folder for its owner only.
  fs::permissions(m_dir, fs::perms::all);
  fs::permissions(File("photo.png"), fs::perms::all);
  // Making locked/out needs write access to locked, so the refusal names the folder that -d asked
  // for.
  const test::TRun r = Inkvale({"stylize", File("photo.png"), "-d", File("locked/out")}, asUser);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "inkvale stylize: cannot write \"" + File("locked/out") + "\": Permission denied\n");
  const test::TRun c = Inkvale({"convert", File("photo.png"), File("locked/x.bmp")}, asUser);
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "inkvale convert: cannot write \"" + File("locked/x.bmp") + "\": Permission denied\n");
}

} // namespace
} // namespace ink
