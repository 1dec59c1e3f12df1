// PNG image data compressed in blocks on several threads: one valid zlib stream whatever the
// number of threads, every row carrying the chosen filter, the pixels read back exactly.

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>

#include "IoTestUtil.h"
#include "core/Parallel.h"
#include "core/Stream.h"
#include "io/ImageIO.h"
#include "io/png/ParallelDeflate.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

struct TChunkBytes {
  std::string type;
  std::vector<uint8_t> data;
  uint32_t crc;
};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::vector<TChunkBytes> ChunksOf(const std::vector<uint8_t>& f) {
  std::vector<TChunkBytes> out;
  size_t i = 8;
  while (i + 12 <= f.size()) {
    const size_t len = BigEndian32(&f[i]);
    if (i + 12 + len > f.size()) break;
    out.push_back({std::string(f.begin() + static_cast<long>(i) + 4, f.begin() + static_cast<long>(i) + 8),
                   std::vector<uint8_t>(f.begin() + static_cast<long>(i) + 8,
                                        f.begin() + static_cast<long>(i + 8 + len)),
                   BigEndian32(&f[i + 8 + len])});
    i += 12 + len;
  }
  return out;
}

class TThreads {
public:
  explicit TThreads(int n) { SetWorkerThreadCount(n); }
  ~TThreads() { SetWorkerThreadCount(0); }
};

std::vector<uint8_t> Save(TIKBitmap& b, const std::function<void(TIOParams&)>& setup, int threads) {
  TThreads scope(threads);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  setup(io.Params());
  TMemoryStream s;
  io.SaveToStreamPNG(s);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return s.Bytes();
}

// Rows of noise that come back every 37 rows, so matches reach across block boundaries into
// the data before a block: a wrong dictionary would show as wrong pixels.
uint8_t Sample(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y % 37) * 40503u;
  v ^= v >> 13;
  return static_cast<uint8_t>(v * 0x9E3779B1u >> 24);
}

TIKBitmap Picture(int w, int h, TIKPixelFormat format) {
  TIKBitmap b(w, h, format);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < b.RowLen(); ++i) row[i] = Sample(i, y);
  }
  return b;
}

struct TCase {
  const char* name;
  TIKPixelFormat format;
  std::function<void(TIOParams&)> setup;
  int colourType, depth;
  size_t rowBytes; // for the width below
};

constexpr int kWidth = 701, kHeight = 413; // 2 104 bytes a row in colour: several blocks

TEST(PngParallelWriter, SameFileOnOneThreadAndOnManyAndExactPixels) {
  const TCase cases[] = {
      {"colour", ik24RGB, [](TIOParams&) {}, 2, 8, 3 * kWidth},
      {"colour with alpha", ik24RGB, [](TIOParams&) {}, 6, 8, 4 * kWidth},
      {"grey", ik8g, [](TIOParams& p) { p.SamplesPerPixel = 1; }, 0, 8, kWidth},
      {"one bit", ik1g, [](TIOParams& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; }, 0, 1, (kWidth + 7) / 8},
      {"16-bit grey", ik16g, [](TIOParams& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }, 0, 16,
       2 * kWidth},
  };
  const struct {
    TIOPNGFilter filter;
    int type;
  } filters[] = {{ioPNG_FILTER_NONE, 0}, {ioPNG_FILTER_SUB, 1}, {ioPNG_FILTER_UP, 2},
                 {ioPNG_FILTER_AVG, 3}, {ioPNG_FILTER_PAETH, 4}};
  ASSERT_GT(size_t{kHeight} * (3 * kWidth + 1), 3u * pngio::RowsPerBlock(3 * kWidth) * (3 * kWidth + 1));
  for (const TCase& c : cases) {
    TIKBitmap picture = Picture(kWidth, kHeight, c.format);
    if (c.colourType == 6) {
      TIKBitmap* alpha = picture.AlphaChannel();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) alpha->Scanline(y)[x] = Sample(x, y + 5);
    }
    for (const auto& f : filters)
      for (const int level : c.colourType == 2 ? std::vector<int>{0, 5, 9} : std::vector<int>{5}) {
        SCOPED_TRACE(std::string(c.name) + ", filter " + std::to_string(f.type) + ", level " + std::to_string(level));
        auto setup = [&](TIOParams& p) {
          c.setup(p);
          p.PNG_Filter = f.filter;
          p.PNG_Compression = level;
        };
        const std::vector<uint8_t> one = Save(picture, setup, 1);
        EXPECT_EQ(Save(picture, setup, 4), one);

        const auto chunks = ChunksOf(one);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].data[9], c.colourType);
        EXPECT_EQ(chunks[0].data[8], c.depth);
        EXPECT_EQ(chunks.back().type, "IEND");
        std::vector<uint8_t> idat;
        for (const TChunkBytes& ch : chunks) {
          uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ch.type.data()), 4);
          if (!ch.data.empty()) crc = crc32(crc, ch.data.data(), static_cast<uInt>(ch.data.size()));
          EXPECT_EQ(crc, ch.crc) << ch.type;
          if (ch.type == "IDAT") idat.insert(idat.end(), ch.data.begin(), ch.data.end());
        }
        // The header deflate writes for this level; zlib checks the Adler-32 trailer.
        ASSERT_GE(idat.size(), 6u);
        EXPECT_EQ(idat[0], 0x78);
        EXPECT_EQ(idat[1] >> 6, level < 2 ? 0 : level < 6 ? 1 : 3);
        EXPECT_EQ((idat[0] * 256 + idat[1]) % 31, 0);
        const size_t stride = c.rowBytes + 1;
        std::vector<uint8_t> raw(stride * kHeight + 1);
        uLongf rawLen = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
        ASSERT_EQ(rawLen, stride * kHeight);
        for (int y = 0; y < kHeight; ++y) ASSERT_EQ(raw[static_cast<size_t>(y) * stride], f.type) << y;

        TImageIO io;
        io.SetNativePixelFormat(true);
        TIKBitmap back;
        ASSERT_FALSE(test::LoadBytes(io, back, one, ioPNG).aborting);
        ASSERT_EQ(back.PixelFormat(), c.format);
        EXPECT_EQ(test::DiffPixels(back, picture), "");
        if (c.colourType == 6) {
          ASSERT_TRUE(back.HasAlphaChannel());
          EXPECT_EQ(test::DiffPixels(*back.AlphaChannel(), *picture.AlphaChannel()), "");
        }
      }
  }
}

// One row per block: every block is primed with the rows before it, however wide they are.
// Compact buffers (a black-and-white layer held as bits, with an alpha channel held the same
// way; a one-colour layer) give the file their plain rows give, on one thread and on many.
TEST(PngParallelWriter, CompactBuffersWriteTheFileTheirPlainRowsWrite) {
  const TIKBitmap bits = test::MakeBits(kWidth, kHeight, [](int x, int y) { return Sample(x, y) < 90; });
  const TIKBitmap maskBits = test::MakeBits(kWidth, kHeight, [](int x, int y) { return (x + y) % 7 != 0; });
  TIKBitmap layer, solid(kWidth, kHeight, ik24RGB);
  ASSERT_TRUE(layer.HoldBits(bits, ik24RGB));
  ASSERT_TRUE(layer.AlphaChannel()->HoldBits(maskBits, ik8g));
  solid.Fill(0x3060C0);
  for (TIKBitmap* compact : {&layer, &solid}) {
    ASSERT_TRUE(compact->IsCompact());
    TIKBitmap plain(*compact);
    plain.MakeOwnRows();
    if (plain.HasAlphaChannel()) plain.AlphaChannel()->MakeOwnRows();
    for (int threads : {1, 4}) {
      const std::vector<uint8_t> want = Save(plain, [](TIOParams&) {}, threads);
      EXPECT_EQ(Save(*compact, [](TIOParams&) {}, threads), want) << threads;
    }
    EXPECT_TRUE(compact->IsCompact()); // written as it is
  }
}

TEST(PngParallelWriter, RowsWiderThanABlock) {
  TIKBitmap picture = Picture(100000, 5, ik24RGB);
  ASSERT_EQ(pngio::RowsPerBlock(3 * 100000), 1);
  auto setup = [](TIOParams& p) { p.PNG_Filter = ioPNG_FILTER_UP; };
  const std::vector<uint8_t> one = Save(picture, setup, 1);
  EXPECT_EQ(Save(picture, setup, 3), one);
  TImageIO io;
  TIKBitmap back;
  ASSERT_FALSE(test::LoadBytes(io, back, one, ioPNG).aborting);
  EXPECT_EQ(test::DiffPixels(back, picture), "");
}

// A stream that refuses to be written to fails the save; the compressor stops at once.
TEST(PngParallelWriter, AStopFromTheSinkStopsTheWork) {
  pngio::TRowDeflate job;
  job.rowBytes = 3000;
  job.height = 1000;
  job.row = [](int y, uint8_t* out) {
    for (int i = 0; i < 3000; ++i) out[i] = Sample(i, y);
  };
  int pieces = 0;
  job.sink = [&](const uint8_t*, size_t) { return ++pieces < 3; };
  EXPECT_EQ(pngio::DeflateRows(job), pngio::TDeflateStatus::Stopped);
  EXPECT_EQ(pieces, 3);
  int reports = 0;
  job.sink = [](const uint8_t*, size_t) { return true; };
  job.progress = [&](int rows) {
    ++reports;
    EXPECT_GT(rows, 0);
    return false;
  };
  EXPECT_EQ(pngio::DeflateRows(job), pngio::TDeflateStatus::Stopped);
  EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace ink
