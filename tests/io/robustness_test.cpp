// Hostile and cut input: every file of tests/data/<format>/bad must be refused cleanly, and
// every good fixture cut short at many lengths must load or fail without touching anything
// outside its buffers (the sanitizer build checks the latter).

#include <gtest/gtest.h>

#include <filesystem>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

struct FormatDir {
  const char* dir;
  int fileType;
  const char* ext;
};
constexpr FormatDir kFormats[] = {{"bmp", ioBMP, ".bmp"}, {"png", ioPNG, ".png"}, {"jpeg", ioJPEG, ".jpg"}};

std::vector<std::string> FilesIn(const std::string& dir, const char* ext) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Robustness, CrashersCorpusFailsCleanly) {
  int seen = 0;
  for (const FormatDir& f : kFormats) {
    for (const std::string& file : FilesIn(test::DataPath(std::string(f.dir) + "/bad"), f.ext)) {
      SCOPED_TRACE(file);
      ++seen;
      TImageIO io;
      TIKBitmap b;
      const auto r = test::LoadBytes(io, b, test::ReadFileBytes(file), f.fileType);
      if (file.find("_on_save.") != std::string::npos) {
        // A finding in the writer: the file loads, and saving it with the parameters it
        // brought (as the fuzz target does) must be clean too.
        ASSERT_FALSE(r.aborting) << r.error;
        TMemoryStream out;
        io.SaveToStream(out, f.fileType);
        EXPECT_FALSE(io.Aborting()) << io.LastError();
        continue;
      }
      EXPECT_TRUE(r.aborting);
      EXPECT_FALSE(r.error.empty());
    }
  }
  EXPECT_GE(seen, 20);
}

TEST(Robustness, GoodFixturesCutAtManyLengths) {
  for (const FormatDir& f : kFormats) {
    for (const std::string& file : FilesIn(test::DataPath(f.dir), f.ext)) {
      SCOPED_TRACE(file);
      const std::vector<uint8_t> whole = test::ReadFileBytes(file);
      TImageIO full;
      TIKBitmap fb;
      const bool loads = !test::LoadBytes(full, fb, whole, f.fileType).aborting;
      // Every length of small files, about 300 lengths of larger ones.
      const size_t step = std::max<size_t>(1, whole.size() / 300);
      for (size_t n = 0; n < whole.size(); n += step) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        TImageIO io;
        TIKBitmap b;
        const auto r = test::LoadBytes(io, b, cut, f.fileType);
        if (f.fileType == ioJPEG) {
          // A cut JPEG may load with padded rows (and a warning); then it has its full size.
          if (!r.aborting && loads) {
            EXPECT_EQ(b.Width(), fb.Width()) << n;
            EXPECT_GT(io.Params().JPEG_WarningTot, 0) << n;
          }
        } else {
          EXPECT_TRUE(r.aborting) << "length " << n;
        }
      }
    }
  }
}

} // namespace
} // namespace ink
