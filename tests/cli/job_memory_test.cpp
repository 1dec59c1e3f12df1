// -j within memory: each job's peak from the picture's size, and no more jobs than fit.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CommandRunner.h"
#include "cli/JobMemory.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

namespace fs = std::filesystem;
using test::TestData;

TEST(JobMemory, PictureSizeComesFromTheHeader) {
  struct Case {
    const char* file;
    int64_t width, height;
  };
  // Sizes as ImageMagick's identify reports them.
  for (const Case& c : {Case{"jpeg/exif_orient6_res180.jpg", 64, 48}, Case{"jpeg/progressive.jpg", 64, 48},
                        Case{"png/rgb8.png", 13, 7}, Case{"bmp/rle8.bmp", 13, 7}}) {
    SCOPED_TRACE(c.file);
    const auto size = cli::PictureSize(TestData(c.file));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->first, c.width);
    EXPECT_EQ(size->second, c.height);
  }
  EXPECT_FALSE(cli::PictureSize(TestData("jpeg/bad/soi_only.jpg")).has_value());
  // 24 megapixels: above the 585 MiB peak the pipeline benchmark measures.
  EXPECT_GE(cli::StylizePeakBytes(24'000'000), 585ull << 20);
}

class JobsWithinMemory : public test::CommandTest {};

TEST_F(JobsWithinMemory, JobsAreCappedUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
#endif
  TIKBitmap photo = test::MakeRGB(1000, 1000, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5)};
  });
  TImageIO io;
  io.SetAttachedBitmap(&photo);
  std::vector<std::string> args{"stylize", "-j", "8", "-d", File("out")};
  for (int i = 0; i < 8; ++i) {
    io.SaveToFile(File("p" + std::to_string(i) + ".bmp"));
    args.push_back(File("p" + std::to_string(i) + ".bmp"));
  }
  // 480 MiB of address space: each 1-megapixel job needs about 94 MiB, so fewer than eight fit.
  const test::TRun r = Inkvale(args, "ulimit -v 491520; ");
  EXPECT_EQ(r.code, 0) << r.err;
  const size_t at = r.err.find("inkvale stylize: working on ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const int jobs = std::stoi(r.err.substr(at + 28));
  EXPECT_GE(jobs, 1);
  EXPECT_LT(jobs, 8);
  EXPECT_TRUE(test::Contains(r.err, "files at once instead of 8: each needs up to")) << r.err;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(fs::exists(File("out/p" + std::to_string(i) + ".png"))) << i;
}

} // namespace
} // namespace ink
