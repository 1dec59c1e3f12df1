// Hostile and cut input: every file of tests/data/<format>/bad must be refused cleanly, and
// every good fixture cut short at many lengths must load or fail without touching anything
// outside its buffers (the sanitizer build checks the latter).

#include <gtest/gtest.h>

#include <filesystem>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

namespace fs = std::filesystem;

struct FormatDir {
  const char* dir;
  int fileType;
  const char* ext;
};
constexpr FormatDir kFormats[] = {{"bmp", ioBMP, ".bmp"}, {"png", ioPNG, ".png"}, {"jpeg", ioJPEG, ".jpg"},
                                   {"gif", ioGIF, ".gif"}, {"pcx", ioPCX, ".pcx"}, {"tga", ioTGA, ".tga"},
                                   {"tiff", ioTIFF, ".tif"}};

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
        } else if (f.fileType == ioGIF) {
          // A GIF cut after a whole block reads as if its trailer followed; what loads is then
          // the whole picture (an animation cut after its first image loads that image alone).
          if (!r.aborting) {
            EXPECT_TRUE(loads && b.Width() <= fb.Width()) << n;
          }
        } else if ((f.fileType == ioTGA || f.fileType == ioTIFF) && !r.aborting) {
          // A Targa cut only in its extension area or footer, or a TIFF cut only in the next
          // directory's offset or in tag values the pixels do not need, still has every pixel.
          ASSERT_TRUE(loads);
          EXPECT_EQ(test::DiffPixels(b, fb), "") << n;
        } else if (f.fileType == ioBMP && !r.aborting) {
          // A BMP that lacks nothing but its last row's padding or the closing pairs of its
          // run-length data still has every pixel.
          ASSERT_TRUE(loads);
          EXPECT_EQ(test::DiffPixels(b, fb), "") << n;
        } else {
          EXPECT_TRUE(r.aborting) << "length " << n;
        }
      }
    }
  }
}

// A stream that throws once more than `limit` bytes have passed through it, as a memory
// stream does when it cannot grow.
class TThrowingStream final : public TStream {
public:
  TThrowingStream(std::vector<uint8_t> bytes, size_t limit) : m_limit(limit) {
    m_inner.Write(bytes.data(), bytes.size());
    m_inner.Seek(0, TSeekOrigin::Begin);
  }
  size_t Read(void* buffer, size_t count) override { return Pass(count), m_inner.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override { return Pass(count), m_inner.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return m_inner.Seek(offset, origin); }
  int64_t Size() const override { return m_inner.Size(); }
  bool SetSize(int64_t size) override { return m_inner.SetSize(size); }

private:
  void Pass(size_t count) {
    m_passed += count;
    if (m_passed > m_limit) throw std::bad_alloc();
  }
  TMemoryStream m_inner;
  size_t m_limit;
  size_t m_passed = 0;
};

// The library codecs call the stream from inside the library: an exception there must end in a
// failed load or save, never unwind through the library.
TEST(Robustness, ThrowingStreamsFailTheLoadOrSave) {
  for (const FormatDir& f : kFormats) {
    SCOPED_TRACE(f.dir);
    TIKBitmap picture = test::MakeRGB(64, 48, test::PatternRGB);
    TImageIO saver;
    saver.SetAttachedBitmap(&picture);
    TThrowingStream full({}, SIZE_MAX);
    saver.SaveToStream(full, f.fileType);
    ASSERT_FALSE(saver.Aborting());
    std::vector<uint8_t> bytes(static_cast<size_t>(full.Size()));
    full.Seek(0, TSeekOrigin::Begin);
    full.Read(bytes.data(), bytes.size());

    TThrowingStream cutWrite({}, 200);
    saver.SaveToStream(cutWrite, f.fileType);
    EXPECT_TRUE(saver.Aborting());

    TIKBitmap back;
    TImageIO loader;
    loader.SetAttachedBitmap(&back);
    TThrowingStream cutRead(bytes, bytes.size() / 2);
    loader.LoadFromStream(cutRead, f.fileType);
    EXPECT_TRUE(loader.Aborting());
  }
}

} // namespace
} // namespace ink
