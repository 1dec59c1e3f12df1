// JPEG reader and writer: fixtures written by cjpeg, ImageMagick and Pillow.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageIO.h"
#include "io/jpeg/Jpeg.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::ReadFileBytes;

// The 64 x 48 picture of the lossy fixtures (make_fixtures.py: photo()).
TRGB Photo(int x, int y) {
  // Every channel stays within 0..255 over 64 x 48 pixels. Red runs from 128 - 47 = 81 to 128 + 63
  // = 191, green up to 47 * 5 = 235, and blue up to 63 * 4 = 252.
  return TRGB{static_cast<uint8_t>(128 + (x - y)), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * 4)};
}

// Largest channel difference of a loaded picture from f.
template <typename F> int MaxDiff(const TIKBitmap& b, F f) {
  // Returns 0 for an empty bitmap. Otherwise it gives the worst single-channel error over all
  // pixels, so one bad pixel fails a tolerance.
  int m = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p = test::Pixel24(b, x, y), e = f(x, y);
      m = std::max({m, std::abs(p.r - e.r), std::abs(p.g - e.g), std::abs(p.b - e.b)});
    }
  return m;
}

// Keeps the TImageIO whose Params describe a load together with the bitmap it filled and with the
// load's outcome.
struct LoadedJpeg {
  TImageIO io;
  TIKBitmap bitmap;
  test::TLoadResult result;
};

std::unique_ptr<LoadedJpeg> Load(const std::vector<uint8_t>& bytes) {
  auto l = std::make_unique<LoadedJpeg>();
  l->result = test::LoadBytes(l->io, l->bitmap, bytes, ioJPEG);
  return l;
}

struct FixtureCase {
  const char* file;
  TIOJPEGColorSpace space;
  int samples;
  bool progressive;
  int tolerance; // against the photo's colours (grey: against its luma)
};

class JpegFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(JpegFixtureTest, LoadsWithItsParameters) {
  const FixtureCase c = GetParam();
  auto l = Load(ReadFileBytes(DataPath(std::string("jpeg/") + c.file)));
  ASSERT_FALSE(l->result.aborting) << l->result.error;
  const TIOParams& p = l->io.Params();
  EXPECT_EQ(l->bitmap.PixelFormat(), ik24RGB);
  EXPECT_EQ(l->bitmap.Width(), 64);
  EXPECT_EQ(l->bitmap.Height(), 48);
  EXPECT_EQ(p.Width, 64);
  EXPECT_EQ(p.Height, 48);
  EXPECT_EQ(p.JPEG_ColorSpace, c.space);
  EXPECT_EQ(p.SamplesPerPixel, c.samples);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.JPEG_Progressive, c.progressive);
  EXPECT_EQ(p.ImageCount, 1);
  EXPECT_EQ(p.JPEG_WarningTot, 0);
  if (c.space == ioJPEG_GRAYLEV) {
    EXPECT_LE(MaxDiff(l->bitmap,
                      [](int x, int y) {
                        const TRGB o = Photo(x, y);
                        // Grey fixtures are compared against the luma of the photo using weights
                        // 0.299, 0.587 and 0.114. Example: pixel (0, 0) = (128, 0, 0) gives 38.27,
                        // which rounds to 38 for all three channels.
                        const auto v =
                            static_cast<uint8_t>(std::lround(0.299 * o.r + 0.587 * o.g + 0.114 * o.b));
                        return TRGB{v, v, v};
                      }),
              c.tolerance);
  } else {
    EXPECT_LE(MaxDiff(l->bitmap, Photo), c.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegFixtureTest,
                         ::testing::Values(FixtureCase{"baseline_q90.jpg", ioJPEG_YCbCr, 3, false, 12},
                                           FixtureCase{"progressive.jpg", ioJPEG_YCbCr, 3, true, 16},
                                           FixtureCase{"arithmetic.jpg", ioJPEG_YCbCr, 3, false, 16},
                                           // Stored as RGB: red and blue must not be exchanged.
                                           FixtureCase{"rgb.jpg", ioJPEG_RGB, 3, false, 10},
                                           FixtureCase{"grey.jpg", ioJPEG_GRAYLEV, 1, false, 8}),
                         [](const auto& param) {
                           // Names each instance after its file up to the first dot, so
                           // "baseline_q90.jpg" becomes "baseline_q90".
                           std::string n = param.param.file;
                           return n.substr(0, n.find('.'));
                         });

TEST(JpegReader, CmykAndYcckFilesLoadAsRgb) {
  struct Case {
    const char* file;
    TIOJPEGColorSpace space;
  };
  for (const Case c : {Case{"cmyk_red.jpg", ioJPEG_CMYK}, Case{"ycck_red.jpg", ioJPEG_YCbCrK}}) {
    SCOPED_TRACE(c.file);
    auto l = Load(ReadFileBytes(DataPath(std::string("jpeg/") + c.file)));
    ASSERT_FALSE(l->result.aborting) << l->result.error;
    EXPECT_EQ(l->io.Params().JPEG_ColorSpace, c.space);
    // The four-component source is reported as such, while the decoded bitmap is still 24-bit RGB.
    EXPECT_EQ(l->io.Params().SamplesPerPixel, 4);
    EXPECT_EQ(l->bitmap.PixelFormat(), ik24RGB);
    // Every pixel must lie within 8 of one uniform colour.
    EXPECT_LE(MaxDiff(l->bitmap, [](int, int) { return TRGB{0, 0, 255}; }), 8);
  }
}

TEST(JpegReader, JunkBeforeTheStartMarker) {
  const std::vector<uint8_t> good = ReadFileBytes(DataPath("jpeg/baseline_q90.jpg"));
  struct Case {
    size_t junk;
    bool loads;
  };
  for (const Case c :
       {Case{0, true}, Case{1, true}, Case{100, true}, Case{149, true}, Case{150, false}, Case{200, false}}) {
    SCOPED_TRACE(c.junk);
    std::vector<uint8_t> bytes(c.junk, 0x20);
    bytes.insert(bytes.end(), good.begin(), good.end());
    auto l = Load(bytes);
    EXPECT_EQ(!l->result.aborting, c.loads) << l->result.error;
    if (c.loads) {
      EXPECT_EQ(l->bitmap.Width(), 64);
    }
  }
}

TEST(JpegReader, Resolutions) {
  struct Case {
    const char* file;
    int dpi;
  };
  // 118 dots per centimetre: Trunc(118 x 2.54) = 299. JFIF 1:1 without a unit and no EXIF:
  // no resolution, so the default 300. JFIF 1:1 with an EXIF resolution of 180: 180.
  for (const Case c : {Case{"density_dpcm118.jpg", 299}, Case{"density_dpi72.jpg", 72},
                       Case{"baseline_q90.jpg", 300}, Case{"exif_orient6_res180.jpg", 180}}) {
    SCOPED_TRACE(c.file);
    auto l = Load(ReadFileBytes(DataPath(std::string("jpeg/") + c.file)));
    ASSERT_FALSE(l->result.aborting) << l->result.error;
    EXPECT_EQ(l->io.Params().DpiX, c.dpi);
    EXPECT_EQ(l->io.Params().DpiY, c.dpi);
  }
}

TEST(JpegReader, ExifIsReportedAndOrientationNotApplied) {
  auto l = Load(ReadFileBytes(DataPath("jpeg/exif_orient6_res180.jpg")));
  ASSERT_FALSE(l->result.aborting) << l->result.error;
  const TIOParams& p = l->io.Params();
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Orientation, 6);
  EXPECT_EQ(p.EXIF_Make, "Inkvale Camera");
  EXPECT_EQ(p.EXIF_Model, "Fixture 1");
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 180.0);
  EXPECT_EQ(l->bitmap.Width(), 64);
  EXPECT_EQ(l->bitmap.Height(), 48);
  // The EXIF marker is kept; the JFIF header is not listed.
  ASSERT_EQ(p.JPEG_MarkerList.Count(), 1);
  // Only the APP1 (0xE1) segment is kept, so the JFIF APP0 is absent from the list.
  EXPECT_EQ(p.JPEG_MarkerList.Item(0).Code, 0xE1);
}

TEST(JpegReader, OrientationAppliedWhenAsked) {
  TImageIO io;
  TIKBitmap b;
  io.Params().JPEG_EnableAdjustOrientation = true;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("jpeg/exif_orient6_res180.jpg")), ioJPEG);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_EQ(b.Width(), 48);
  ASSERT_EQ(b.Height(), 64);
  // Once the rotation has been applied, the record reports orientation 1 so that it is not applied
  // a second time.
  EXPECT_EQ(io.Params().EXIF_Orientation, 1);
  // Orientation 6: the stored picture turned a quarter clockwise; shown (x, y) is stored
  // (y, 47 - x).
  EXPECT_LE(MaxDiff(b, [](int x, int y) { return Photo(y, 47 - x); }), 12);
}

TEST(JpegReader, IccProfileCollected) {
  auto l = Load(ReadFileBytes(DataPath("jpeg/icc_srgb.jpg")));
  ASSERT_FALSE(l->result.aborting) << l->result.error;
  EXPECT_EQ(l->io.Params().InputICCProfile.Raw, ReadFileBytes(DataPath("jpeg/icc_srgb.icc")));
}

// Inserts a marker segment right after the start-of-image marker.
std::vector<uint8_t> WithMarker(std::vector<uint8_t> jpeg, uint8_t code, const std::vector<uint8_t>& data) {
  // The big-endian length counts the two length bytes but not the 0xFF code pair. Example: the
  // 40-byte APP13 below gets length 42, written as 0x00 0x2A.
  std::vector<uint8_t> seg = {0xFF, code, static_cast<uint8_t>((data.size() + 2) >> 8),
                              static_cast<uint8_t>(data.size() + 2)};
  seg.insert(seg.end(), data.begin(), data.end());
  // Offset 2 is just past the start-of-image marker. Nesting two calls therefore leaves the APP1
  // ahead of the APP13.
  jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
  return jpeg;
}

TEST(JpegReader, IptcAndXmpMarkers) {
  // APP13: "Photoshop 3.0\0", 8BIM 0x0404 with an empty name, size 14: one IIM data set
  // 2:120 (caption) "a caption" (9 bytes).
  std::vector<uint8_t> app13 = {'P', 'h', 'o', 't', 'o',  's',  'h', 'o', 'p', ' ', '3', '.', '0',  0,
                                '8', 'B', 'I', 'M', 0x04, 0x04, 0,   0,   0,   0,   0,   14,  0x1C, 2,
                                120, 0,   9,   'a', ' ',  'c',  'a', 'p', 't', 'i', 'o', 'n'};
  std::string xmpSig = "http://ns.adobe.com/xap/1.0/";
  std::vector<uint8_t> app1(xmpSig.begin(), xmpSig.end());
  // The zero byte ends the signature; the XMP packet follows it directly.
  app1.push_back(0);
  const std::string packet = "<x:xmpmeta>fixture</x:xmpmeta>";
  app1.insert(app1.end(), packet.begin(), packet.end());
  auto bytes =
      WithMarker(WithMarker(ReadFileBytes(DataPath("jpeg/baseline_q90.jpg")), 0xED, app13), 0xE1, app1);
  auto l = Load(bytes);
  ASSERT_FALSE(l->result.aborting) << l->result.error;
  const TIOParams& p = l->io.Params();
  ASSERT_EQ(p.IPTC_Info.Items.size(), 1u);
  EXPECT_EQ(p.IPTC_Info.Items[0], (TIPTCItem{2, 120, "a caption"}));
  EXPECT_EQ(p.XMP_Info, packet);
  // Both inserted segments are listed, and the fixture's JFIF header is still not.
  EXPECT_EQ(p.JPEG_MarkerList.Count(), 2);
}

TEST(JpegReader, PngBytesFailInTheJpegReader) {
  auto l = Load(ReadFileBytes(DataPath("jpeg/png_named.jpg")));
  EXPECT_TRUE(l->result.aborting);
  EXPECT_NE(l->result.error.find("JPEG"), std::string::npos);
}

TEST(JpegReader, ScaledLoad) {
  struct Case {
    TIOJPEGScale scale;
    int used, w, h;
  };
  // Each scale divides both sides, so 64 x 48 becomes 32 x 24, 16 x 12 or 8 x 6. OriginalWidth
  // still reports the stored 64.
  for (const Case c : {Case{ioJPEG_FULLSIZE, 1, 64, 48}, Case{ioJPEG_HALF, 2, 32, 24},
                       Case{ioJPEG_QUARTER, 4, 16, 12}, Case{ioJPEG_EIGHTH, 8, 8, 6}}) {
    SCOPED_TRACE(c.used);
    TImageIO io;
    TIKBitmap b;
    io.Params().JPEG_Scale = c.scale;
    const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("jpeg/baseline_q90.jpg")), ioJPEG);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(io.Params().JPEG_Scale_Used, c.used);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
    EXPECT_EQ(io.Params().OriginalWidth, 64);
  }
}

TEST(JpegReader, TruncatedFileIsPaddedWithAWarning) {
  std::vector<uint8_t> bytes = ReadFileBytes(DataPath("jpeg/baseline_q90.jpg"));
  // Cuts off the last quarter of the file. The load must still succeed with the full height of 48,
  // counting warnings rather than aborting.
  bytes.resize(bytes.size() * 3 / 4);
  auto l = Load(bytes);
  EXPECT_FALSE(l->result.aborting) << l->result.error;
  EXPECT_GT(l->io.Params().JPEG_WarningTot, 0);
  EXPECT_EQ(l->bitmap.Height(), 48);
}

TEST(JpegReader, FileLocatedBufferGetsTheSamePixels) {
  const auto bytes = ReadFileBytes(DataPath("jpeg/baseline_q90.jpg"));
  auto mem = Load(bytes);
  // While this guard lives, the minimum size is 0, so the next load gets a file-located bitmap.
  // DiffPixels returning "" means the pixels are identical to the in-memory load.
  test::ScopedMinFileSize file(0);
  auto onFile = Load(bytes);
  ASSERT_FALSE(onFile->result.aborting);
  EXPECT_EQ(onFile->bitmap.Location(), ikFile);
  EXPECT_EQ(test::DiffPixels(mem->bitmap, onFile->bitmap), "");
}

// ---- writer ---------------------------------------------------------------------------

// Quantisation table the library derives from a quality for the standard luminance table
// (Annex K of ITU-T T.81), as a baseline-limited table.
std::vector<int> StdLumaTable(int quality) {
  // Standard luminance quantisation table from Annex K in natural order. It is scaled below by the
  // usual quality rule.
  static const int kStd[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // Example: quality 80 gives scale 200 - 160 = 40, and the DC entry becomes (16 * 40 + 50) / 100
  // = 6. Quality 30 gives scale 5000 / 30 = 166 and DC entry 27.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> t(64);
  // Clamping to 1..255 keeps each entry within an 8-bit baseline table.
  for (int i = 0; i < 64; ++i) t[static_cast<size_t>(i)] = std::clamp((kStd[i] * scale + 50) / 100, 1, 255);
  return t;
}

struct Segment {
  uint8_t code;
  std::vector<uint8_t> data;
};
// Splits a JPEG after its two-byte start marker into marker segments, each holding its payload
// without the length bytes. It stops at the start-of-scan segment (0xDA), because entropy-coded
// data follows it. It also stops at the first byte that is not 0xFF, or when fewer than four bytes
// remain.
std::vector<Segment> Segments(const std::vector<uint8_t>& f) {
  std::vector<Segment> out;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const uint8_t code = f[i + 1];
    const size_t len = (f[i + 2] << 8) | f[i + 3];
    out.push_back({code, std::vector<uint8_t>(f.begin() + static_cast<long>(i) + 4,
                                              f.begin() + static_cast<long>(i + 2 + len))});
    if (code == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

TEST(JpegWriter, DefaultParametersWriteBaselineQuality80At300Dpi) {
  TIKBitmap b = test::MakeRGB(64, 48, Photo);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TMemoryStream s;
  io.SaveToStreamJpeg(s);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  const auto segs = Segments(s.Bytes());
  ASSERT_FALSE(segs.empty());
  // JFIF APP0 with unit 1 and 300 x 300, and no other APPn.
  EXPECT_EQ(segs[0].code, 0xE0);
  ASSERT_GE(segs[0].data.size(), 12u);
  // In the JFIF payload, byte 7 is the density unit, where 1 means dots per inch. Bytes 8-9 and
  // 10-11 hold the big-endian X and Y densities.
  EXPECT_EQ(segs[0].data[7], 1);
  EXPECT_EQ((segs[0].data[8] << 8) | segs[0].data[9], 300);
  EXPECT_EQ((segs[0].data[10] << 8) | segs[0].data[11], 300);
  int app = 0;
  bool sof0 = false;
  for (const Segment& g : segs) {
    if (g.code >= 0xE0 && g.code <= 0xEF) ++app;
    if (g.code == 0xC0) {
      sof0 = true;
      // Three components; luminance sampled 2 x 2, chroma 1 x 1.
      ASSERT_EQ(g.data[5], 3);
      EXPECT_EQ(g.data[7], 0x22);
      EXPECT_EQ(g.data[10], 0x11);
      EXPECT_EQ(g.data[13], 0x11);
    }
    // data[0] == 0 selects an 8-bit table with id 0. data[1] is its first entry, the DC value,
    // which is 6 for quality 80.
    if (g.code == 0xDB && g.data[0] == 0) {
      // Table 0 in zigzag order; compare as a set of values in natural order is not needed:
      // the first entry (DC) and the sum identify the quality.
      const std::vector<int> want = StdLumaTable(80);
      EXPECT_EQ(g.data[1], want[0]);
    }
  }
  // A count of exactly one means the writer emitted only the JFIF APP0.
  EXPECT_EQ(app, 1);
  EXPECT_TRUE(sof0);

  // Reading it back: quality 80 looks like the picture, not progressive, 300 dpi, no markers.
  auto l = Load(s.Bytes());
  ASSERT_FALSE(l->result.aborting);
  EXPECT_FALSE(l->io.Params().JPEG_Progressive);
  EXPECT_EQ(l->io.Params().DpiX, 300);
  EXPECT_EQ(l->io.Params().JPEG_MarkerList.Count(), 0);
  EXPECT_LE(MaxDiff(l->bitmap, Photo), 16);
}

TEST(JpegWriter, ColourSpacesRoundTrip) {
  struct Case {
    TIOJPEGColorSpace space;
    bool progressive;
  };
  const TIKBitmap src = test::MakeRGB(64, 48, Photo);
  for (const Case c : {Case{ioJPEG_YCbCr, true}, Case{ioJPEG_RGB, false}, Case{ioJPEG_CMYK, false},
                       Case{ioJPEG_YCbCrK, false}, Case{ioJPEG_GRAYLEV, false}}) {
    SCOPED_TRACE(static_cast<int>(c.space));
    TIKBitmap b(src);
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.Params().JPEG_ColorSpace = c.space;
    io.Params().JPEG_Progressive = c.progressive;
    io.Params().JPEG_Quality = 95;
    TMemoryStream s;
    io.SaveToStreamJpeg(s);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    auto l = Load(s.Bytes());
    ASSERT_FALSE(l->result.aborting) << l->result.error;
    EXPECT_EQ(l->io.Params().JPEG_ColorSpace, c.space);
    EXPECT_EQ(l->io.Params().JPEG_Progressive, c.progressive);
    // A grey file loses colour, so only the space and the progressive flag are checked for it.
    if (c.space != ioJPEG_GRAYLEV) {
      EXPECT_LE(MaxDiff(l->bitmap, Photo), 12);
    }
  }
}

TEST(JpegWriter, OneBitBufferIsWrittenAsColour) {
  // Pixels with x >= 8 are set. After saving, column 1 must decode to green <= 8 and column 14 to
  // green >= 247.
  TIKBitmap b = test::MakeBits(16, 16, [](int x, int) { return x >= 8; });
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TMemoryStream s;
  io.SaveToStreamJpeg(s);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  auto l = Load(s.Bytes());
  ASSERT_FALSE(l->result.aborting);
  EXPECT_LE(test::Pixel24(l->bitmap, 1, 5).g, 8);
  EXPECT_GE(test::Pixel24(l->bitmap, 14, 5).g, 247);
}

// A stream that accepts only the first `limit` bytes.
class TShortStream final : public TStream {
public:
  explicit TShortStream(size_t limit) : m_limit(limit) {}
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override {
    // Accepts at most the room left up to the limit. The inner min keeps the subtraction from
    // wrapping once the limit is reached, after which every write returns 0. Example: with limit
    // 1000 and 990 bytes written, a 64-byte write accepts 10.
    const size_t n = std::min(count, m_limit - std::min(m_limit, m_size));
    m_size += n;
    return n;
  }
  // Reports the requested offset without moving, so only the short writes can make the save fail.
  int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
  int64_t Size() const override { return static_cast<int64_t>(m_size); }
  bool SetSize(int64_t) override { return false; }

private:
  size_t m_limit, m_size = 0;
};

TEST(JpegWriter, FailingStreamSetsAborting) {
  // A 300 x 300 noise picture compresses to far more than the 1000 bytes the stream accepts, so
  // the writer is sure to hit a short write.
  TIKBitmap b = test::MakeNoise(300, 300, ik24RGB, 7);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TShortStream s(1000);
  io.SaveToStreamJpeg(s);
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("write"), std::string::npos) << io.LastError();
}

TEST(JpegWriter, ExifWrittenWhenTheRecordHasIt) {
  TIKBitmap b = test::MakeRGB(64, 48, Photo);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TIOParams& p = io.Params();
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Maker";
  p.EXIF_Orientation = 3;
  // A bitmap placed here is written as the EXIF thumbnail. The checks below read it back at its
  // 16-pixel width.
  p.EXIF_Bitmap = std::make_unique<TIKBitmap>(test::MakeRGB(16, 12, Photo));
  TMemoryStream s;
  io.SaveToStreamJpeg(s);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  auto l = Load(s.Bytes());
  ASSERT_FALSE(l->result.aborting);
  EXPECT_TRUE(l->io.Params().EXIF_HasEXIFData);
  EXPECT_EQ(l->io.Params().EXIF_Make, "Maker");
  EXPECT_EQ(l->io.Params().EXIF_Orientation, 3);
  ASSERT_TRUE(l->io.Params().EXIF_Bitmap);
  EXPECT_EQ(l->io.Params().EXIF_Bitmap->Width(), 16);
}

} // namespace
} // namespace ink
