/*
 * Checks the open and save dialog filter lists against full tables of every format, keeping only
 * rows whose codec this build reports it can read or write. The helper walks a full table in order
 * and skips the formats `CodecReads` or `CodecWrites` reject. It then requires the produced list
 * to match the remaining rows one for one, from a given index, with nothing left over. The open
 * list must also begin with an "All Graphic Files" row whose patterns join those of every later
 * row.
 */
#include "styler/FileFilters.h"

#include <gtest/gtest.h>

#include "io/FormatRegistry.h"

namespace ink {
namespace {

// The dialogs' rows when every codec is built, in their order.
const TFileFilter kFullOpen[] = {
    {"JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg", ioJPEG},
    {"Photoshop (*.psd)", "*.psd", ioPSD},
    {"Portable Network Graphics (*.png)", "*.png", ioPNG},
    {"CompuServe GIF (*.gif)", "*.gif", ioGIF},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle", ioBMP},
    {"PaintBrush (*.pcx)", "*.pcx", ioPCX},
    {"TIFF (*.tif;*.tiff)", "*.tif;*.tiff", ioTIFF},
    {"Targa (*.tga;*.targa)", "*.tga;*.targa", ioTGA},
};
// Save rows offer a single extension per format, while the open rows above list every extension
// that is accepted.
const TFileFilter kFullSave[] = {
    {"JPEG (*.jpg)", "*.jpg", ioJPEG},           {"Photoshop (*.psd)", "*.psd", ioPSD},
    {"Portable Network Graphics (*.png)", "*.png", ioPNG}, {"CompuServe GIF (*.gif)", "*.gif", ioGIF},
    {"Windows Bitmap (*.bmp)", "*.bmp", ioBMP},  {"PaintBrush (*.pcx)", "*.pcx", ioPCX},
    {"TIFF (*.tif)", "*.tif", ioTIFF},           {"Targa (*.tga)", "*.tga", ioTGA},
};

// The array is taken by reference with its length `N` deduced, so the range-for below sees each
// row of the full table.
template <size_t N>
void ExpectBuiltRowsInOrder(const std::vector<TFileFilter>& got, const TFileFilter (&full)[N], size_t first,
                            bool (*built)(int)) {
  // `first` is 1 for the open list, to step over its combined row, and 0 for the save list.
  size_t i = first;
  for (const TFileFilter& row : full) {
    if (!built(row.FileType)) continue;
    // An assertion rather than an expectation, so a list shorter than the built rows stops here
    // instead of indexing past its end; the message names the missing row.
    ASSERT_LT(i, got.size()) << row.Description;
    EXPECT_EQ(got[i].Description, row.Description);
    EXPECT_EQ(got[i].Patterns, row.Patterns);
    EXPECT_EQ(got[i].FileType, row.FileType);
    ++i;
  }
  // `i` must land exactly on the list's end, so any extra row in `got` fails here.
  EXPECT_EQ(i, got.size());
}

TEST(FileFilters, OpenListHoldsTheBuiltFormatsAfterAllGraphicFiles) {
  const std::vector<TFileFilter> list = OpenImageFilters();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].Description, "All Graphic Files");
  ExpectBuiltRowsInOrder(list, kFullOpen, 1, CodecReads);
  std::string all;
  // Patterns are joined with ';' and no leading separator: rows "*.jpg;*.jpeg" and "*.png" give
  // "*.jpg;*.jpeg;*.png".
  for (size_t i = 1; i < list.size(); ++i) all += (i > 1 ? ";" : "") + list[i].Patterns;
  EXPECT_EQ(list[0].Patterns, all);
}

TEST(FileFilters, SaveListHoldsTheWrittenFormats) { ExpectBuiltRowsInOrder(SaveImageFilters(), kFullSave, 0, CodecWrites); }

// JPEG, PNG and BMP must be readable and writable in every build, while type numbers outside the
// known set match no codec.
TEST(FileFilters, FormatsWithCodecsAreOfferedAndUnknownTypesAreNot) {
  for (int type : {ioJPEG, ioPNG, ioBMP}) {
    EXPECT_TRUE(CodecReads(type)) << type;
    EXPECT_TRUE(CodecWrites(type)) << type;
  }
  EXPECT_FALSE(CodecReads(999));
  EXPECT_FALSE(CodecWrites(-1));
}

} // namespace
} // namespace ink
