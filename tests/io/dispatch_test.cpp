// Load and save dispatch: extensions, the registry, the sequences around the codecs, file
// errors, safe saves, the parameter record and the view binding.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "IoTestUtil.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/IOErrors.h"
#include "io/ImageIO.h"
#include "io/ImageLimits.h"
#include "layers/ImageView.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

using test::DataPath;
using test::ReadFileBytes;
namespace fs = std::filesystem;

// Files in a folder, temporary ones included.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ExtractFileExt lowercases what it returns and looks only at the last dot of the final path
// component. A dot inside a folder name gives an empty extension, "archive.tar.GZ" yields only
// ".gz", and a name ending in a dot yields ".".
TEST(Registry, ExtensionOfAFileName) {
  EXPECT_EQ(ExtractFileExt("photo.JPG"), ".jpg");
  EXPECT_EQ(ExtractFileExt("/a.b/name"), "");
  EXPECT_EQ(ExtractFileExt("dir/archive.tar.GZ"), ".gz");
  EXPECT_EQ(ExtractFileExt("noext"), "");
  EXPECT_EQ(ExtractFileExt("trailing."), ".");
}

// The built-in table holds exactly eight rows, in registration order, and each row is marked as an
// internal format.
TEST(Registry, TableInRegistrationOrder) {
  const auto f = BuiltinFileFormats();
  ASSERT_EQ(f.size(), 8u);
  const int types[] = {1, 2, 3, 4, 5, 8, 11, 24};
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].FileType, types[i]);
    EXPECT_TRUE(f[i].InternalFormat);
  }
  // Each of these six built-in types must be able to both read and write.
  for (int type : {ioTIFF, ioJPEG, ioPNG, ioBMP, ioPCX, ioTGA}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(CanRead(*FindBuiltinFormat(type)));
    EXPECT_TRUE(CanWrite(*FindBuiltinFormat(type)));
  }
  // Only the first row is expected to name a dialog page; the last row has none.
  EXPECT_EQ(f[0].DialogPage, ppTIFF);
  EXPECT_EQ(f[7].DialogPage, 0);
  EXPECT_EQ(f[5].FullName, "Portable Network Graphics");
}

// FindSaveFormat takes an extension and a format, where -1 means none. With -1, only the extension
// decides, and ".xif" and ".pix" find no row here. With both given, the expectations imply that
// the save table is walked in its own order and the first row matching either the extension or the
// format wins. So ".bmp" with PNG gives PNG, ".jpg" with PNG gives JPEG, and ".gif" with TIFF
// gives GIF.
TEST(Registry, SaveTableCheckedInItsOwnOrder) {
  struct Case {
    const char* ext;
    int imageFormat;
    int want; // 0: no row
  };
  const Case cases[] = {
      {".win", -1, ioTGA},    {".jpe", -1, ioJPEG},  {".xif", -1, 0},        {".pix", -1, 0},
      {".xyz", -1, 0},        {"", ioPSD, ioPSD},    {".bmp", ioPNG, ioPNG}, // PNG's row comes first
      {".jpg", ioPNG, ioJPEG}, {".gif", ioTIFF, ioGIF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.imageFormat));
    const TIKFileFormatInfo* f = FindSaveFormat(c.ext, c.imageFormat);
    // A null result is recorded as type 0, the value the table uses for "no row".
    EXPECT_EQ(f ? f->FileType : 0, c.want);
  }
}

// Every accepted load extension, in mixed case, is written with real bytes of the format it maps
// to, so the codec chosen by the name can also succeed on the content.
TEST(Dispatch, LoadChoosesTheCodecByExtension) {
  struct Case {
    const char* name;
    int fileType;
  };
  const Case cases[] = {
      {"photo.JPG", ioJPEG}, {"photo.jpeg", ioJPEG}, {"photo.jif", ioJPEG}, {"scan.Tiff", ioTIFF},
      {"fax.g3n", ioTIFF},   {"page.xif", ioTIFF},   {"art.targa", ioTGA},  {"art.pix", ioTGA},
      {"old.dib", ioBMP},    {"old.rle", ioBMP},     {"pic.png", ioPNG},    {"anim.gif", ioGIF},
      {"ega.pcx", ioPCX},    {"layers.psd", ioPSD},
  };
  test::TTempDir dir;
  const auto jpeg = ReadFileBytes(DataPath("jpeg/baseline_q90.jpg"));
  const auto bmp = ReadFileBytes(DataPath("bmp/rgb24.bmp"));
  const auto png = ReadFileBytes(DataPath("png/rgb8.png"));
  const auto gif = ReadFileBytes(DataPath("gif/pattern_pillow.gif"));
  const auto pcx = ReadFileBytes(DataPath("pcx/ega4_netpbm.pcx"));
  const auto tga = ReadFileBytes(DataPath("tga/rgb24_rle_pillow.tga"));
  const auto psd = ReadFileBytes(DataPath("psd/rgb.psd"));
  const auto tiff = ReadFileBytes(DataPath("tiff/rgb_lzw_pred.tif"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    // Picks the fixture bytes from the expected type; BMP is the fallback branch, which serves the
    // ".dib" and ".rle" names.
    test::WriteFileBytes(path, c.fileType == ioJPEG  ? jpeg
                               : c.fileType == ioPNG ? png
                               : c.fileType == ioGIF ? gif
                               : c.fileType == ioPCX ? pcx
                               : c.fileType == ioTGA ? tga
                               : c.fileType == ioPSD ? psd
                               : c.fileType == ioTIFF ? tiff
                                                     : bmp);
    TIKBitmap b;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(path);
    // The type and the full path are recorded in Params even before the codec runs.
    EXPECT_EQ(io.Params().FileType, c.fileType);
    EXPECT_EQ(io.Params().FileName, path);
    const bool available = c.fileType == ioJPEG || c.fileType == ioPNG || c.fileType == ioBMP ||
                           c.fileType == ioGIF || c.fileType == ioPCX || c.fileType == ioTGA ||
                           c.fileType == ioTIFF || c.fileType == ioPSD;
    EXPECT_EQ(io.Aborting(), !available) << io.LastError();
    if (!available) {
      // Their codecs are not part of this build: refused, with a reason.
      EXPECT_NE(io.LastError().find("not available"), std::string::npos) << io.LastError();
    }
  }
}

// Three names with no usable extension: none at all, an unknown one, and a dot that sits only in
// the folder name. Each must abort without throwing, still fire OnFinishWork exactly once, and
// leave the attached 4×3 bitmap untouched.
TEST(Dispatch, UnknownOrMissingExtensionIsRefusedQuietly) {
  test::TTempDir dir;
  for (const char* name : {"picture", "picture.xyz", "dir.jpg/picture"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    // Only the "dir.jpg/picture" case needs a subfolder; for the other names the parent is the
    // temporary folder itself, which already exists.
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFileBytes(path, ReadFileBytes(DataPath("bmp/rgb24.bmp")));
    TIKBitmap b = test::MakeRGB(4, 3, [](int, int) { return TRGB{1, 2, 3}; });
    TImageIO io;
    io.SetAttachedBitmap(&b);
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    EXPECT_NO_THROW(io.LoadFromFile(path));
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.LastError().empty());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(test::Pixel24(b, 2, 2), (TRGB{1, 2, 3}));
  }
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  // An empty path must also abort; an exception here would fail the test.
  io.LoadFromFile("");
  EXPECT_TRUE(io.Aborting());
}

// PNG bytes stored under a ".jpg" name go to the JPEG codec and fail. The codec is never chosen by
// sniffing the content.
TEST(Dispatch, ContentNeverChoosesTheCodec) {
  test::TTempDir dir;
  const std::string path = dir.File("photo.jpg");
  test::WriteFileBytes(path, ReadFileBytes(DataPath("png/rgb8.png")));
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.LoadFromFile(path);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, ioJPEG);
  // rfind with position 0 is a prefix test: the message must start with the codec's name.
  EXPECT_EQ(io.LastError().rfind("JPEG", 0), 0u) << io.LastError();
  // An explicit type skips the extension.
  io.LoadFromFile(path, ioPNG);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(b.Width(), test::kPatternW);
}

TEST(Dispatch, MissingFileRaisesTheOpenError) {
  test::TTempDir dir;
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  // The "sub" folder does not exist, yet the reported path is the lexically normalised one, with
  // "sub/.." removed.
  const std::string path = dir.File("sub/../missing.png");
  try {
    io.LoadFromFile(path);
    // Reached only if LoadFromFile returns normally; a missing file must raise EFOpenError.
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    const std::string full = dir.File("missing.png");
    // The message is the quoted full path followed by the system's error text.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + full + "\". No such file or directory");
    EXPECT_EQ(e.Path(), full);
  }
}

// Every save extension, in mixed case, maps to a writer. Each file is then read back with its type
// given explicitly, so a wrong extension lookup on the read side cannot mask a write fault.
TEST(Dispatch, SaveChoosesTheWriterByExtension) {
  struct Case {
    const char* name;
    int fileType;
    bool written;
  };
  const Case cases[] = {
      {"out.jpe", ioJPEG, true}, {"out.JPEG", ioJPEG, true}, {"out.png", ioPNG, true},
      {"out.dib", ioBMP, true},  {"out.rle", ioBMP, true},   {"out.win", ioTGA, true},
      {"out.pix", ioTGA, true}, {"out.xif", ioTIFF, true}, {"out.g3n", ioTIFF, true},
      {"out.gif", ioGIF, true}, {"out.psd", ioPSD, true},
  };
  test::TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh 5×4 pattern and a fresh TImageIO are used for each case, so no options leak between
    // writers.
    TIKBitmap b = test::MakeRGB(5, 4, test::PatternRGB);
    TImageIO io;
    io.SetAttachedBitmap(&b);
    const std::string path = dir.File(c.name);
    io.SaveToFile(path);
    EXPECT_EQ(io.Params().FileType, c.fileType);
    EXPECT_EQ(io.Aborting(), !c.written) << io.LastError();
    EXPECT_EQ(fs::exists(path), c.written);
    if (c.written) {
      TIKBitmap back;
      TImageIO reader;
      reader.SetAttachedBitmap(&back);
      reader.LoadFromFile(path, c.fileType);
      EXPECT_FALSE(reader.Aborting()) << reader.LastError();
      EXPECT_EQ(back.Width(), 5);
    }
  }
  // Nothing else is ever left in the folder (no temporary files).
  std::vector<std::string> want = {"out.JPEG", "out.dib", "out.g3n", "out.gif", "out.jpe", "out.pix",
                                   "out.png",  "out.psd", "out.rle", "out.win", "out.xif"};
  // The sorted listing puts "out.JPEG" first because uppercase letters sort before lowercase ones
  // in byte order. Any extra or temporary name in the folder would break the equality.
  EXPECT_EQ(Listing(dir.Path()), want);
}

// An unknown extension is refused before anything is created: no exception, and the folder stays
// empty.
TEST(Dispatch, UnknownSaveExtensionCreatesNothing) {
  test::TTempDir dir;
  TIKBitmap b = test::MakeRGB(2, 2, test::PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  EXPECT_NO_THROW(io.SaveToFile(dir.File("out.xyz")));
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(Listing(dir.Path()).empty());
}

TEST(Dispatch, UncreatableFileRaisesTheCreateError) {
  test::TTempDir dir;
  TIKBitmap b = test::MakeRGB(2, 2, test::PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  try {
    io.SaveToFile(dir.File("no/such/folder/out.png"));
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir.File("no/such/folder/out.png") + "\". No such file or directory");
  }
  // The exception does not replace the aborting flag; both are set.
  EXPECT_TRUE(io.Aborting());
  // A folder of that name cannot be replaced either.
  fs::create_directory(dir.File("taken.png"));
  EXPECT_THROW(io.SaveToFile(dir.File("taken.png")), EFCreateError);
}

TEST(Dispatch, FailedSaveKeepsTheExistingFile) {
  test::TTempDir dir;
  const std::string path = dir.File("keep.bmp");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  test::WriteFileBytes(path, old);

  // Nothing to write: refused, the old file stays.
  TIKBitmap empty;
  TImageIO io;
  io.SetAttachedBitmap(&empty);
  io.SaveToFile(path);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileBytes(path), old);

  // A writer that fails half way (a file-size limit stands in for a full disk): the old
  // file stays and no temporary file is left.
  TIKBitmap big = test::MakeNoise(200, 200, ik24RGB, 3);
  io.SetAttachedBitmap(&big);
  {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that exceeding the size limit makes the write fail with EFBIG instead
    // of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, to 20000 bytes, so the writer fails part way through.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    io.SaveToFile(path);
    // The limit and the signal handler are restored straight after the save, so later saves and
    // tests are unaffected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_TRUE(io.Aborting());
  // The reason is the system's own, not the codec's short write.
  EXPECT_EQ(io.LastError(), std::strerror(EFBIG));
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"keep.bmp"});

  // A successful save replaces it, keeping nothing else in the folder.
  io.SaveToFile(path);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  // 54 header bytes plus 200 rows of 600 bytes each: 200 pixels × 3 bytes is already a multiple of
  // 4, so the rows need no padding. That gives 120054 bytes.
  EXPECT_EQ(ReadFileBytes(path).size(), 54u + 600u * 200u);
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"keep.bmp"});
}

// A load clears the metadata left by the previous file (XMP, PNG text, IPTC, EXIF flag, GIF
// comments) but keeps write options such as JPEG_Quality.
TEST(Dispatch, LoadResetsMetadataAndKeepsOptions) {
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TIOParams& p = io.Params();
  p.JPEG_Quality = 55;
  p.XMP_Info = "old";
  p.PNG_TextKeys = {"k"};
  p.PNG_TextValues = {"v"};
  p.IPTC_Info.Items.push_back({2, 5, "x"});
  p.EXIF_HasEXIFData = true;
  p.GIF_Comments = {"c"};
  // The load goes through a stream with an explicit type, so Params records the type but no file
  // name.
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("bmp/rgb24.bmp")), ioBMP);
  ASSERT_FALSE(r.aborting);
  EXPECT_EQ(p.JPEG_Quality, 55);
  EXPECT_TRUE(p.XMP_Info.empty());
  EXPECT_TRUE(p.PNG_TextKeys.empty());
  EXPECT_TRUE(p.IPTC_Info.Empty());
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_TRUE(p.GIF_Comments.empty());
  EXPECT_EQ(p.FileType, ioBMP);
  EXPECT_TRUE(p.FileName.empty()); // stream loads have no name
}

// A reader writes the file's alpha into a channel created opaque; after the load the channel's
// Full flag must say what its bytes say, or compositing takes a transparent picture as opaque.
TEST(Dispatch, LoadedAlphaIsMarkedFullOnlyWhenEveryByteIs255) {
  const struct {
    const char* file;
    bool handleTransparency;
  } cases[] = {
      {"png/rgba8.png", false},          {"png/greyalpha8.png", false}, {"png/palette8_trns.png", false},
      {"png/rgb8_trns.png", false},      {"png/interlaced_rgba.png", false}, {"png/rgba_band_ramp.png", false},
      {"png/mask_rgba_16x6.png", false}, {"png/rgba8_opaque.png", false}, {"bmp/bgra32.bmp", true},
      {"bmp/v5_argb32.bmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TIKBitmap b;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    // The option is set only for the two BMP fixtures; every PNG case leaves it off.
    io.Params().BMP_HandleTransparency = c.handleTransparency;
    io.LoadFromFile(DataPath(c.file));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    const TIKBitmap* alpha = b.AlphaChannelIfAny();
    ASSERT_NE(alpha, nullptr);
    // Scans every byte of the alpha channel, so Full is checked against the actual content rather
    // than against the file's declared format.
    bool every255 = true;
    for (int y = 0; y < alpha->Height(); ++y)
      for (int x = 0; x < alpha->Width(); ++x) every255 = every255 && alpha->Scanline(y)[x] == 255;
    EXPECT_EQ(alpha->Full(), every255);
    // Only one fixture is fully opaque, so both outcomes of the Full flag are exercised.
    EXPECT_EQ(every255, std::string(c.file) == "png/rgba8_opaque.png");
  }
}

TEST(Dispatch, ProgressEndsWithOneFinish) {
  TIKBitmap b;
  TImageIO io;
  std::vector<int> progress;
  int finished = 0;
  // Each progress call must carry the TImageIO itself as sender.
  io.OnProgress = [&](void* sender, int p) {
    EXPECT_EQ(sender, &io);
    progress.push_back(p);
  };
  io.OnFinishWork = [&](void*) { ++finished; };
  ASSERT_FALSE(test::LoadBytes(io, b, ReadFileBytes(DataPath("bmp/rgb24.bmp")), ioBMP).aborting);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Progress values may repeat but must never go down, and the last one is 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(Dispatch, PixelCapRefusesLargeImages) {
  // The pixel cap is global state. Fifty pixels is smaller than the pattern image, and the cap is
  // restored before any assertion so that a failure cannot leak it into other tests.
  SetMaxImagePixels(50);
  TIKBitmap b;
  TImageIO io;
  const auto r = test::LoadBytes(io, b, ReadFileBytes(DataPath("png/rgb8.png")), ioPNG);
  SetMaxImagePixels(kDefaultMaxImagePixels);
  EXPECT_TRUE(r.aborting);
  EXPECT_NE(r.error.find("too large"), std::string::npos) << r.error;
  // A refused size leaves the bitmap empty, with nothing allocated.
  EXPECT_TRUE(b.IsEmpty());
}

TEST(Params, Defaults) {
  TIKBitmap b(40, 30, ik24RGB);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  TIOParams& p = io.Params();
  // Width, Height and SamplesPerPixel come from the attached 40×30 24-bit bitmap; every other
  // value is a fixed default.
  p.SetDefaultParams();
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.Height, 30);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_EQ(p.JPEG_CromaSubsampling, ioJPEG_HIGH);
  EXPECT_EQ(p.JPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_EQ(p.PNG_Compression, 5);
  EXPECT_EQ(p.PNG_Filter, ioPNG_FILTER_NONE);
  EXPECT_FALSE(p.PNG_Interlaced);
  EXPECT_EQ(p.PNG_Background, clBlack);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.GIF_Action, ioGIF_DrawBackground);
  EXPECT_EQ(p.TIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(p.TIFF_SubIndex, -1);
  EXPECT_EQ(p.TIFF_PageNumber, -1);
  EXPECT_EQ(p.TIFF_ByteOrder, ioLittleEndian);
  EXPECT_EQ(p.BMP_Version, ioBMP_BM3);
  EXPECT_EQ(p.BMP_Compression, ioBMP_UNCOMPRESSED);
  EXPECT_EQ(p.PCX_Version, 5);
  EXPECT_EQ(p.PCX_Compression, ioPCX_RLE);
  EXPECT_TRUE(p.TGA_Compressed);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
  EXPECT_TRUE(p.PSD_ReplaceLayers);
  EXPECT_FALSE(p.EXIF_HasEXIFData);

  // SetImageIndex sets the TIFF and GIF indexes together.
  p.SetImageIndex(3);
  EXPECT_EQ(p.TIFF_ImageIndex, 3);
  EXPECT_EQ(p.GIF_ImageIndex, 3);
}

TEST(Params, ResolutionFixUp) {
  TIOParams p;
  // DpiX values of -5, 0 and 1 are replaced by 300, while a DpiY of 2 is left alone. So 2 is the
  // smallest value kept.
  for (int v : {-5, 0, 1}) {
    p.DpiX = v;
    p.DpiY = 2;
    p.FixResolution();
    EXPECT_EQ(p.DpiX, 300);
    EXPECT_EQ(p.DpiY, 2);
  }
}

TEST(Params, ExifThumbnailIs160PixelsWide) {
  TIKBitmap b = test::MakeRGB(400, 300, test::PatternRGB);
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.Params().ResetInfo();
  // The thumbnail keeps the aspect ratio at a fixed width of 160: 300 × 160 / 400 = 120 rows.
  // Building it does not set the EXIF presence flag.
  io.Params().UpdateEXIFThumbnail();
  ASSERT_TRUE(io.Params().EXIF_Bitmap);
  EXPECT_EQ(io.Params().EXIF_Bitmap->Width(), 160);
  EXPECT_EQ(io.Params().EXIF_Bitmap->Height(), 120);
  EXPECT_FALSE(io.Params().EXIF_HasEXIFData);
}

TEST(Params, AssignCopiesDeeplyAndKeepsTheOwner) {
  TImageIO ownerA, ownerC;
  TIOParams& a = ownerA.Params();
  TIOParams& c = ownerC.Params();
  a.JPEG_Quality = 33;
  a.ColorMap = {TRGB{1, 2, 3}};
  a.ColorMapCount = 1;
  a.PNG_TextKeys = {"Title"};
  a.GIF_Comments = {"hello"};
  a.TIFF_PageName = "page";
  a.TGA_Gamma = 1.8;
  a.PCX_Compression = ioPCX_UNCOMPRESSED;
  a.PSD_LoadLayers = true;
  a.EXIF_Make = "maker";
  a.IPTC_Info.Items.push_back({2, 5, "caption"});
  a.InputICCProfile.Raw.assign(200, 7);
  a.EXIF_Bitmap = std::make_unique<TIKBitmap>(test::MakeNoise(3, 3, ik24RGB, 1));
  // Assign copies every group of options and metadata, but fImageIO still points to c's own owner,
  // not to a's.
  c.Assign(a);
  EXPECT_EQ(c.fImageIO, &ownerC);
  EXPECT_EQ(c.JPEG_Quality, 33);
  EXPECT_EQ(c.ColorMap, a.ColorMap);
  EXPECT_EQ(c.PNG_TextKeys, a.PNG_TextKeys);
  EXPECT_EQ(c.GIF_Comments, a.GIF_Comments);
  EXPECT_EQ(c.TIFF_PageName, "page");
  EXPECT_EQ(c.TGA_Gamma, 1.8);
  EXPECT_EQ(c.PCX_Compression, ioPCX_UNCOMPRESSED);
  EXPECT_TRUE(c.PSD_LoadLayers);
  EXPECT_EQ(c.EXIF_Make, "maker");
  EXPECT_EQ(c.IPTC_Info.Items, a.IPTC_Info.Items);
  EXPECT_EQ(c.InputICCProfile.Raw, a.InputICCProfile.Raw);
  // The thumbnail is a copy of its own: same pixels, another picture.
  ASSERT_TRUE(c.EXIF_Bitmap);
  EXPECT_NE(c.EXIF_Bitmap.get(), a.EXIF_Bitmap.get());
  EXPECT_EQ(test::DiffPixels(*c.EXIF_Bitmap, *a.EXIF_Bitmap), "");
  // Blackening a's thumbnail changes only a's pixels, which proves the two thumbnails share no
  // storage.
  a.EXIF_Bitmap->Fill(0x000000);
  EXPECT_NE(test::DiffPixels(*c.EXIF_Bitmap, *a.EXIF_Bitmap), "");
  // An absent thumbnail is copied as absent.
  a.EXIF_Bitmap.reset();
  // c already holds a thumbnail here, so this checks that an absent source clears it rather than
  // keeping the old one.
  c.Assign(a);
  EXPECT_FALSE(c.EXIF_Bitmap);
}

// A background colour the file offers (PNG's background chunk) reaches the object always and
// the view only with ChangeBackground; without a chunk the view's own colour stays.
TEST(ViewBinding, BackgroundOfferedByTheFileReachesTheViewOnlyWhenAsked) {
  // The chunk colour is built from a TRGB through RGBToColor, the same conversion used for the
  // view colour.
  const TColor viewColour = 0x00AA00, chunkColour = RGBToColor(TRGB{0x30, 0x20, 0x10});
  TImageView view(4, 4, viewColour);
  TImageIO io;
  io.SetAttachedView(&view);
  auto load = [&](const char* file, int fileType) {
    const std::vector<uint8_t> bytes = ReadFileBytes(DataPath(file));
    TMemoryReadStream in(bytes);
    io.LoadFromStream(in, fileType);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  };
  // This PNG has no background chunk, so PNG_Background and the object's background report the
  // view's colour.
  load("png/rgb8.png", ioPNG);
  EXPECT_EQ(io.Params().PNG_Background, viewColour);
  EXPECT_EQ(io.Background(), viewColour);
  // A chunk sets the object's background. The view keeps its own colour because ChangeBackground
  // is still false.
  load("png/bkgd.png", ioPNG);
  EXPECT_EQ(io.Background(), chunkColour);
  EXPECT_EQ(view.Background(), viewColour);
  io.SetBackground(clBlack);
  // A BMP offers no background, so the colour just set on the object survives the load.
  load("bmp/rgb24.bmp", ioBMP); // offers nothing
  EXPECT_EQ(io.Background(), clBlack);
  io.ChangeBackground = true;
  load("png/bkgd.png", ioPNG);
  EXPECT_EQ(view.Background(), chunkColour);
}

// The object's bitmap follows the view's current layer and picks up the view's resolution when
// attached.
TEST(ViewBinding, FollowsTheCurrentLayerAndItsResolution) {
  TImageView view(8, 6);
  view.SetDpiX(150);
  view.SetDpiY(120);
  TImageIO io;
  io.SetAttachedView(&view);
  EXPECT_EQ(io.IKBitmap(), view.IKBitmap());
  EXPECT_EQ(io.Params().DpiX, 150);
  const int added = view.LayersAdd();
  // LayersAdd makes the new layer current, and the object's bitmap switches to it.
  EXPECT_EQ(io.IKBitmap(), view.Layers(added).Bitmap());
  view.SetLayersCurrent(0);
  EXPECT_EQ(io.IKBitmap(), view.Layers(0).Bitmap());

  // A load goes into the current layer and pushes its resolution to the view.
  int changes = 0;
  view.OnImageChange = [&](void*) { ++changes; };
  const auto bytes = ReadFileBytes(DataPath("bmp/dpi72.bmp"));
  TMemoryReadStream in(bytes);
  // The load fills layer 0, the current one. Layer 1 keeps its 8-pixel width, the file's 72 dpi
  // reaches the view, and OnImageChange fires exactly once.
  io.LoadFromStreamBMP(in);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(view.Layers(0).Bitmap()->Width(), test::kPatternW);
  EXPECT_EQ(view.Layers(1).Bitmap()->Width(), 8);
  EXPECT_EQ(view.DpiX(), 72);
  EXPECT_EQ(view.DpiY(), 72);
  EXPECT_EQ(changes, 1);
}

TEST(ViewBinding, ExternalFormatThroughItsFunctions) {
  // A static counter lets the lambdas below stay capture-free while still counting calls.
  static int reads = 0;
  TIKFileFormatInfo info;
  info.FileType = 90;
  info.FullName = "Test raw";
  // The extension is registered in uppercase but matched against the lowercase "x.traw", so the
  // match ignores case.
  info.Extensions = "TRAW";
  info.ReadFunction = [](TStream&, TIKBitmap& b, TIOParams& p, TProgressRec&, bool) {
    ++reads;
    b.Allocate(2, 2, ik24RGB);
    p.DpiX = 1;
  };
  info.WriteFunction = [](TStream& s, TIKBitmap&, TIOParams&, TProgressRec&) { s.Write("raw!", 4); };
  test::TTempDir dir;
  const std::string path = dir.File("x.traw");
  // One byte is enough because the read function never touches the stream.
  test::WriteFileBytes(path, {1});
  TIKBitmap b;
  TImageIO io;
  io.SetAttachedBitmap(&b);
  io.AddExternalFormat(info);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(io.Params().FileType, 90);
  // The save finds the external format by the same extension, and the file holds exactly the four
  // bytes its write function produced.
  io.SaveToFile(dir.File("y.traw"));
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(ReadFileBytes(dir.File("y.traw")), (std::vector<uint8_t>{'r', 'a', 'w', '!'}));
}

} // namespace
} // namespace ink
