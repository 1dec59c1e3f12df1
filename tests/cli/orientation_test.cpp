// Camera orientation: stylize and convert turn the picture upright from its EXIF orientation
// (all eight values) unless --no-auto-orient keeps the stored pixels.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CommandRunner.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::TestData;

// The upright picture of jpeg/orient_N.jpg: 3 x 2 blocks of 8 x 8 pixels (R, G, B).
constexpr uint8_t kBlocks[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                      {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};

// Loads a picture into a fresh bitmap. A failed load is recorded as a non-fatal test failure
// naming the path and the reader's last error, and the bitmap is still returned, so the size
// checks that follow report what went wrong.
TIKBitmap Load(const std::string& path) {
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting()) << path << ": " << io.LastError();
  return b;
}

class Orientation : public test::CommandTest {};

// For each orientation tag 1 to 8, convert must write the same upright 24 x 16 picture: two rows
// of three 8 x 8 blocks, whatever rotation or mirroring the stored pixels carry.
TEST_F(Orientation, EveryValueComesOutUpright) {
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string out = File("upright" + std::to_string(o) + ".png");
    const test::TRun r = Inkvale({"convert", TestData("jpeg/orient_" + std::to_string(o) + ".jpg"), out});
    ASSERT_EQ(r.code, 0) << r.err;
    const TIKBitmap b = Load(out);
    ASSERT_EQ(b.Width(), 24);
    ASSERT_EQ(b.Height(), 16);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 3; ++col) {
        // Each block is sampled at its centre: block (row 1, col 2) is read at (20, 12). The
        // tolerance of 8 leaves room for JPEG compression error without letting a neighbouring
        // block's colour pass.
        const TRGB p = test::Pixel24(b, col * 8 + 4, row * 8 + 4);
        EXPECT_NEAR(p.r, kBlocks[row][col][0], 8) << row << "," << col;
        EXPECT_NEAR(p.g, kBlocks[row][col][1], 8) << row << "," << col;
        EXPECT_NEAR(p.b, kBlocks[row][col][2], 8) << row << "," << col;
      }
  }
}

TEST_F(Orientation, StylizeWorksOnTheUprightPicture) {
  // Stylizing the tagged photo must equal stylizing its upright conversion, so orientation is
  // applied before the pipeline runs: 64 x 48 stored becomes 48 x 64.
  const std::string photo = TestData("jpeg/exif_orient6_res180.jpg"); // 64 x 48 stored, tag 6
  ASSERT_EQ(Inkvale({"stylize", photo, "-o", File("turned.png"), "-q"}).code, 0);
  ASSERT_EQ(Inkvale({"convert", photo, File("upright.png")}).code, 0);
  ASSERT_EQ(Inkvale({"stylize", File("upright.png"), "-o", File("from_upright.png"), "-q"}).code, 0);
  const TIKBitmap turned = Load(File("turned.png"));
  EXPECT_EQ(turned.Width(), 48);
  EXPECT_EQ(turned.Height(), 64);
  EXPECT_EQ(test::DiffPixels(turned, Load(File("from_upright.png"))), "");

  // --no-auto-orient keeps the stored pixels.
  ASSERT_EQ(Inkvale({"stylize", photo, "-o", File("stored.png"), "-q", "--no-auto-orient"}).code, 0);
  // With the option, width stays at the stored 64 for both commands.
  EXPECT_EQ(Load(File("stored.png")).Width(), 64);
  ASSERT_EQ(Inkvale({"convert", "--no-auto-orient", photo, File("stored.bmp")}).code, 0);
  EXPECT_EQ(Load(File("stored.bmp")).Width(), 64);
}

} // namespace
} // namespace ink
