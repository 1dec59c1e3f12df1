/*
 * Reads and writes EXIF metadata as a small TIFF structure. Reading parses the block's header and
 * IFD0 with TIfdReader, copies known tags into TIOParams fields through one switch per directory,
 * follows IFD0's EXIF and GPS pointers, and records where an IFD1 JPEG thumbnail lies. Writing
 * fills one TIfdBuilder per directory from the same fields and skips values equal to the sentinels
 * the reader uses for absent tags. It then lays the directories out back to back after an 8-byte
 * little-endian header, patches the pointers between them and prefixes the EXIF signature.
 */
#include "io/common/Exif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Stream.h"
#include "io/MarkerList.h"
#include "io/common/Endian.h"
#include "io/common/Ifd.h"

namespace ink::io {

namespace {

// Tags of IFD0, the EXIF directory, the GPS directory and IFD1 that fill fields.
enum : uint16_t {
  tagCompression = 259,
  tagImageDescription = 270,
  tagMake = 271,
  tagModel = 272,
  tagOrientation = 274,
  tagXResolution = 282,
  tagYResolution = 283,
  tagResolutionUnit = 296,
  tagSoftware = 305,
  tagDateTime = 306,
  tagArtist = 315,
  tagJpegIFOffset = 513,
  tagJpegIFByteCount = 514,
  tagCopyright = 33432,
  tagExposureTime = 33434,
  tagFNumber = 33437,
  tagExifIfd = 34665,
  tagExposureProgram = 34850,
  tagGpsIfd = 34853,
  tagISOSpeedRatings = 34855,
  tagExifVersion = 36864,
  tagDateTimeOriginal = 36867,
  tagDateTimeDigitized = 36868,
  tagShutterSpeedValue = 37377,
  tagApertureValue = 37378,
  tagBrightnessValue = 37379,
  tagExposureBiasValue = 37380,
  tagMaxApertureValue = 37381,
  tagSubjectDistance = 37382,
  tagMeteringMode = 37383,
  tagLightSource = 37384,
  tagFlash = 37385,
  tagFocalLength = 37386,
  tagUserComment = 37510,
  tagColorSpace = 40961,
  tagPixelXDimension = 40962,
  tagPixelYDimension = 40963,
  tagWhiteBalance = 41987,
  tagFocalLengthIn35mmFilm = 41989,
  // The GPS tag numbers are only matched against entries of the GPS directory.
  gpsLatitudeRef = 1,
  gpsLatitude = 2,
  gpsLongitudeRef = 3,
  gpsLongitude = 4,
  gpsAltitudeRef = 5,
  gpsAltitude = 6,
};

// Returns the entry's unsigned value cast to int, or fallback when GetUInt yields nothing. The
// fallbacks used below are the same sentinels BuildExifMarker tests when deciding whether to write
// a tag.
int IntOr(TIfdReader& r, const TIfdEntry& e, int fallback) {
  const auto v = r.GetUInt(e);
  return v ? static_cast<int>(*v) : fallback;
}
// Like IntOr for real values; a missing or non-finite number also gives the fallback.
double NumOr(TIfdReader& r, const TIfdEntry& e, double fallback) {
  const auto v = r.GetNumber(e);
  return v && std::isfinite(*v) ? *v : fallback;
}
// Degrees from three rationals (degrees, minutes, seconds).
double Degrees(TIfdReader& r, const TIfdEntry& e) {
  // Each component is divided by 1, 60 and 3600 in turn, so 48, 51 and 29.5 give 48 + 0.85 +
  // 0.0082 = 48.8582. A missing or non-finite component adds nothing, and an entry with fewer than
  // three values uses only those it has.
  double d = 0, scale = 1;
  for (uint32_t i = 0; i < 3 && i < e.Count; ++i, scale *= 60) {
    const auto v = r.GetNumber(e, i);
    if (v && std::isfinite(*v)) d += *v / scale;
  }
  return d;
}
// EXIF's UserComment starts with an 8-byte character-code prefix.
std::string UserComment(TIfdReader& r, const TIfdEntry& e) {
  // A comment of eight bytes or fewer holds only the prefix and yields an empty string. Otherwise
  // the text is cut at its first NUL and trailing spaces are trimmed, so the prefix followed by
  // "Hi  " gives "Hi".
  auto bytes = r.ValueBytes(e);
  if (!bytes || bytes->size() <= 8) return {};
  std::string s(bytes->begin() + 8, bytes->end());
  const size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ReadIfd0(TIfdReader& r, const std::vector<TIfdEntry>& entries, TIOParams& p) {
  for (const TIfdEntry& e : entries) {
    // Every tag of the directory is recorded, known or not, before the switch picks out the ones
    // that have fields.
    p.EXIF_Tags.push_back(e.Tag);
    switch (e.Tag) {
    case tagImageDescription:
      p.EXIF_ImageDescription = r.GetAscii(e);
      break;
    case tagMake:
      p.EXIF_Make = r.GetAscii(e);
      break;
    case tagModel:
      p.EXIF_Model = r.GetAscii(e);
      break;
    case tagOrientation:
      // Orientation, resolution and unit fall back to 0, which BuildExifMarker treats as unset.
      p.EXIF_Orientation = IntOr(r, e, 0);
      break;
    case tagXResolution:
      p.EXIF_XResolution = NumOr(r, e, 0);
      break;
    case tagYResolution:
      p.EXIF_YResolution = NumOr(r, e, 0);
      break;
    case tagResolutionUnit:
      p.EXIF_ResolutionUnit = IntOr(r, e, 0);
      break;
    case tagSoftware:
      p.EXIF_Software = r.GetAscii(e);
      break;
    case tagDateTime:
      p.EXIF_DateTime = r.GetAscii(e);
      break;
    case tagArtist:
      p.EXIF_Artist = r.GetAscii(e);
      break;
    case tagCopyright:
      p.EXIF_Copyright = r.GetAscii(e);
      break;
    default:
      break;
    }
  }
}

void ReadExifIfd(TIfdReader& r, const std::vector<TIfdEntry>& entries, TIOParams& p) {
  for (const TIfdEntry& e : entries) {
    // The EXIF directory's tags go into the same EXIF_Tags list as IFD0's.
    p.EXIF_Tags.push_back(e.Tag);
    switch (e.Tag) {
    case tagExposureTime:
      // A fallback of -1 marks an absent quantity that cannot be negative; BuildExifMarker writes
      // these only when they are at least 0.
      p.EXIF_ExposureTime = NumOr(r, e, -1);
      break;
    case tagFNumber:
      p.EXIF_FNumber = NumOr(r, e, -1);
      break;
    case tagExposureProgram:
      p.EXIF_ExposureProgram = IntOr(r, e, -1);
      break;
    case tagISOSpeedRatings:
      p.EXIF_ISOSpeedRatings = IntOr(r, e, 0);
      break;
    case tagExifVersion:
      // Only the first four characters are kept. The writer uses the stored version only when it
      // is exactly four characters long.
      p.EXIF_ExifVersion = r.GetAscii(e).substr(0, 4);
      break;
    case tagDateTimeOriginal:
      p.EXIF_DateTimeOriginal = r.GetAscii(e);
      break;
    case tagDateTimeDigitized:
      p.EXIF_DateTimeDigitized = r.GetAscii(e);
      break;
    case tagShutterSpeedValue:
      // The writer skips this value only when it equals -1 exactly, and stores any other value as
      // a signed rational.
      p.EXIF_ShutterSpeedValue = NumOr(r, e, -1);
      break;
    case tagApertureValue:
      p.EXIF_ApertureValue = NumOr(r, e, -1);
      break;
    case tagBrightnessValue:
      // Brightness and exposure bias may be negative, so -1000 rather than -1 marks them absent;
      // the writer skips a value equal to -1000.
      p.EXIF_BrightnessValue = NumOr(r, e, -1000);
      break;
    case tagExposureBiasValue:
      p.EXIF_ExposureBiasValue = NumOr(r, e, -1000);
      break;
    case tagMaxApertureValue:
      p.EXIF_MaxApertureValue = NumOr(r, e, -1);
      break;
    case tagSubjectDistance:
      p.EXIF_SubjectDistance = NumOr(r, e, -1);
      break;
    case tagMeteringMode:
      p.EXIF_MeteringMode = IntOr(r, e, -1);
      break;
    case tagLightSource:
      p.EXIF_LightSource = IntOr(r, e, -1);
      break;
    case tagFlash:
      p.EXIF_Flash = IntOr(r, e, -1);
      break;
    case tagFocalLength:
      p.EXIF_FocalLength = NumOr(r, e, -1);
      break;
    case tagUserComment:
      p.EXIF_UserComment = UserComment(r, e);
      break;
    case tagColorSpace:
      p.EXIF_ColorSpace = IntOr(r, e, -1);
      break;
    case tagPixelXDimension:
      p.EXIF_ExifImageWidth = IntOr(r, e, 0);
      break;
    case tagPixelYDimension:
      p.EXIF_ExifImageHeight = IntOr(r, e, 0);
      break;
    case tagWhiteBalance:
      p.EXIF_WhiteBalance = IntOr(r, e, -1);
      break;
    case tagFocalLengthIn35mmFilm:
      p.EXIF_FocalLengthIn35mmFilm = IntOr(r, e, 0);
      break;
    default:
      break;
    }
  }
}

void ReadGpsIfd(TIfdReader& r, const std::vector<TIfdEntry>& entries, TIOParams& p) {
  // The flag is set as soon as the GPS directory is read, even when none of its tags is known.
  // BuildExifMarker then writes latitude, longitude and altitude for it.
  p.EXIF_HasGPSData = true;
  // Unlike the other directories, GPS tags are not recorded in EXIF_Tags.
  for (const TIfdEntry& e : entries) {
    switch (e.Tag) {
    case gpsLatitudeRef:
      p.EXIF_GPSLatitudeRef = r.GetAscii(e);
      break;
    case gpsLatitude:
      // The value carries no sign; the hemisphere comes from the matching Ref string.
      p.EXIF_GPSLatitude = Degrees(r, e);
      break;
    case gpsLongitudeRef:
      p.EXIF_GPSLongitudeRef = r.GetAscii(e);
      break;
    case gpsLongitude:
      p.EXIF_GPSLongitude = Degrees(r, e);
      break;
    case gpsAltitudeRef:
      p.EXIF_GPSAltitudeRef = IntOr(r, e, -1);
      break;
    case gpsAltitude:
      p.EXIF_GPSAltitude = NumOr(r, e, 0);
      break;
    default:
      break;
    }
  }
}

} // namespace

bool IsExifMarker(std::span<const uint8_t> app1) {
  // Data shorter than the six-byte signature is rejected before the comparison.
  return app1.size() >= sizeof kExifSignature &&
         std::memcmp(app1.data(), kExifSignature, sizeof kExifSignature) == 0;
}

bool ReadExifSubDirectories(TIfdReader& r, const std::vector<TIfdEntry>& ifd, uint32_t ifdOffset,
                            TIOParams& p) {
  // sub is reused for both directories. ignored receives each directory's next-directory offset,
  // which these sub-directories never follow.
  std::vector<TIfdEntry> sub;
  uint32_t ignored = 0;
  bool found = false;
  if (const TIfdEntry* e = FindIfdEntry(ifd, tagExifIfd)) {
    const auto off = r.GetUInt(*e);
    // A pointer back at the directory being read is skipped, so IFD0 is never parsed as its own
    // sub-directory. When ReadIfd fails, the fields stay untouched and found is unchanged.
    if (off && *off != ifdOffset && r.ReadIfd(*off, sub, ignored)) {
      ReadExifIfd(r, sub, p);
      found = true;
    }
  }
  if (const TIfdEntry* e = FindIfdEntry(ifd, tagGpsIfd)) {
    const auto off = r.GetUInt(*e);
    if (off && *off != ifdOffset && r.ReadIfd(*off, sub, ignored)) {
      ReadGpsIfd(r, sub, p);
      found = true;
    }
  }
  if (found) p.EXIF_HasEXIFData = true;
  return found;
}

bool ReadExifBlock(std::span<const uint8_t> tiff, TIOParams& p, TExifThumbnailRef* thumbnail) {
  TMemoryReadStream s(tiff);
  uint32_t first = 0;
  // FromHeader returns nothing for an invalid header and otherwise sets first to the offset of
  // IFD0.
  auto reader = TIfdReader::FromHeader(s, 0, static_cast<int64_t>(tiff.size()), first);
  if (!reader) return false;
  TIfdReader& r = *reader;
  std::vector<TIfdEntry> ifd0, sub;
  uint32_t next = 0, ignored = 0;
  if (!r.ReadIfd(first, ifd0, next)) return false;
  // The flag is set once IFD0 is read and before any sub-directory, so a block whose EXIF and GPS
  // pointers are broken still counts as EXIF data.
  p.EXIF_HasEXIFData = true;
  ReadIfd0(r, ifd0, p);
  ReadExifSubDirectories(r, ifd0, first, p);
  // IFD1: the thumbnail, when it is a JPEG stream inside the block.
  if (thumbnail && next != 0 && next != first && r.ReadIfd(next, sub, ignored)) {
    const TIfdEntry* off = FindIfdEntry(sub, tagJpegIFOffset);
    const TIfdEntry* len = FindIfdEntry(sub, tagJpegIFByteCount);
    if (off && len) {
      const auto o = r.GetUInt(*off), n = r.GetUInt(*len);
      // The sum is taken in 64 bits so that a large offset cannot wrap and pass the bounds check;
      // in 32 bits, 0xFFFFFF00 + 0x200 would give 0x100. A zero length is ignored.
      if (o && n && *n > 0 && static_cast<uint64_t>(*o) + *n <= tiff.size()) *thumbnail = {*o, *n};
    }
  }
  return true;
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// One directory being built: entries with their value bytes (little-endian).
class TIfdBuilder {
public:
  void Add(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> bytes) {
    m_entries.push_back({tag, type, count, std::move(bytes)});
  }
  void Ascii(uint16_t tag, const std::string& s) {
    // An empty string adds no entry. Otherwise a terminating NUL is appended and counted, so "abc"
    // becomes 4 bytes with count 4.
    if (s.empty()) return;
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    const auto count = static_cast<uint32_t>(b.size());
    Add(tag, ifdASCII, count, std::move(b));
  }
  void Short(uint16_t tag, int v) {
    std::vector<uint8_t> b(2);
    // The int is truncated to 16 bits.
    StoreLE16(b.data(), static_cast<uint16_t>(v));
    Add(tag, ifdSHORT, 1, std::move(b));
  }
  void Long(uint16_t tag, uint32_t v) {
    std::vector<uint8_t> b(4);
    StoreLE32(b.data(), v);
    Add(tag, ifdLONG, 1, std::move(b));
  }
  void Rational(uint16_t tag, const std::vector<double>& values, bool isSigned = false) {
    std::vector<uint8_t> b(8 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // A fixed denominator keeps four decimals, enough for every EXIF quantity.
      const double v = values[i];
      const uint32_t den = 10000;
      // Each value becomes numerator/10000, so 2.8 gives 28000/10000. Unsigned values below 0 are
      // clamped to 0. A signed value is rounded, then stored as the bits of an int32, so -0.5
      // gives -5000/10000.
      const auto num = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * den)))
                                : static_cast<uint32_t>(std::llround(std::max(0.0, v) * den));
      StoreLE32(b.data() + 8 * i, num);
      StoreLE32(b.data() + 8 * i + 4, den);
    }
    Add(tag, isSigned ? ifdSRATIONAL : ifdRATIONAL, static_cast<uint32_t>(values.size()), std::move(b));
  }
  size_t Count() const { return m_entries.size(); }
  // Bytes of the directory itself (count, entries, next offset) and of its out-of-line data.
  size_t DirSize() const { return 2 + 12 * m_entries.size() + 4; }
  // Values longer than four bytes are stored after the directory, each padded to an even length: a
  // 7-byte string takes 8 bytes, while a 4-byte LONG takes none.
  size_t DataSize() const {
    size_t n = 0;
    for (const auto& e : m_entries)
      if (e.bytes.size() > 4) n += e.bytes.size() + (e.bytes.size() & 1);
    return n;
  }
  // Writes the directory at offset `at` of out, its data right after it.
  void Write(std::vector<uint8_t>& out, uint32_t at, uint32_t nextIfd) {
    // Entries are sorted by tag, the order TIFF directories use. stable_sort keeps entries with
    // equal tags in the order they were added. The sort also fixes the order of the out-of-line
    // data.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const E& a, const E& b) { return a.tag < b.tag; });
    // out grows to hold this directory and its data but never shrinks, so directories already
    // written into it stay intact.
    out.resize(std::max<size_t>(out.size(), at + DirSize() + DataSize()));
    uint8_t* d = out.data() + at;
    // The layout is a 2-byte count, then 12-byte entries (tag, type, count, value or offset), then
    // a 4-byte link. With three entries, DirSize is 2 + 36 + 4 = 42.
    StoreLE16(d, static_cast<uint16_t>(m_entries.size()));
    uint32_t data = at + static_cast<uint32_t>(DirSize());
    for (size_t i = 0; i < m_entries.size(); ++i) {
      uint8_t* p = d + 2 + 12 * i;
      const E& e = m_entries[i];
      StoreLE16(p, e.tag);
      StoreLE16(p + 2, e.type);
      StoreLE32(p + 4, e.count);
      // A value of up to four bytes sits left-aligned in the entry's value field, and the rest of
      // the field is zeroed.
      if (e.bytes.size() <= 4) {
        std::memset(p + 8, 0, 4);
        std::memcpy(p + 8, e.bytes.data(), e.bytes.size());
      } else {
        // A larger value goes to the data area. The running offset advances by the padded size, so
        // each value starts on an even offset.
        StoreLE32(p + 8, data);
        std::memcpy(out.data() + data, e.bytes.data(), e.bytes.size());
        data += static_cast<uint32_t>(e.bytes.size() + (e.bytes.size() & 1));
      }
    }
    StoreLE32(d + 2 + 12 * m_entries.size(), nextIfd);
  }
  // Patches the value of a LONG entry (offsets of sub-directories, the thumbnail).
  void SetLong(uint16_t tag, uint32_t v) {
    // Overwrites the first four value bytes of every entry with this tag. It takes effect only
    // before Write copies the bytes out, and it suits only entries added with Long.
    for (auto& e : m_entries)
      if (e.tag == tag) StoreLE32(e.bytes.data(), v);
  }

private:
  struct E {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> bytes;
  };
  std::vector<E> m_entries;
};

} // namespace

std::vector<uint8_t> BuildExifMarker(const TIOParams& p, std::span<const uint8_t> thumb) {
  // One builder per directory; ifd1 is filled only later, when a thumbnail fits.
  TIfdBuilder ifd0, exif, gps, ifd1;
  ifd0.Ascii(tagImageDescription, p.EXIF_ImageDescription);
  ifd0.Ascii(tagMake, p.EXIF_Make);
  ifd0.Ascii(tagModel, p.EXIF_Model);
  if (p.EXIF_Orientation > 0) ifd0.Short(tagOrientation, p.EXIF_Orientation);
  // Resolution always gets an entry. It falls back to the params' DPI when no EXIF resolution is
  // set, and the unit falls back to 2.
  ifd0.Rational(tagXResolution, {p.EXIF_XResolution > 0 ? p.EXIF_XResolution : double(p.DpiX)});
  ifd0.Rational(tagYResolution, {p.EXIF_YResolution > 0 ? p.EXIF_YResolution : double(p.DpiY)});
  ifd0.Short(tagResolutionUnit, p.EXIF_ResolutionUnit > 0 ? p.EXIF_ResolutionUnit : 2);
  ifd0.Ascii(tagSoftware, p.EXIF_Software);
  ifd0.Ascii(tagDateTime, p.EXIF_DateTime);
  ifd0.Ascii(tagArtist, p.EXIF_Artist);
  ifd0.Ascii(tagCopyright, p.EXIF_Copyright);
  // Placeholder offsets, patched by SetLong once the layout below is known. The EXIF pointer is
  // always written; the GPS pointer only with GPS data.
  ifd0.Long(tagExifIfd, 0);
  if (p.EXIF_HasGPSData) ifd0.Long(tagGpsIfd, 0);

  if (p.EXIF_ExposureTime >= 0) exif.Rational(tagExposureTime, {p.EXIF_ExposureTime});
  if (p.EXIF_FNumber >= 0) exif.Rational(tagFNumber, {p.EXIF_FNumber});
  if (p.EXIF_ExposureProgram >= 0) exif.Short(tagExposureProgram, p.EXIF_ExposureProgram);
  if (p.EXIF_ISOSpeedRatings > 0) exif.Short(tagISOSpeedRatings, p.EXIF_ISOSpeedRatings);
  {
    // The version is always written as four UNDEFINED bytes, using "0220" unless the params hold
    // exactly four characters.
    std::string v = p.EXIF_ExifVersion.size() == 4 ? p.EXIF_ExifVersion : "0220";
    exif.Add(tagExifVersion, ifdUNDEFINED, 4, std::vector<uint8_t>(v.begin(), v.end()));
  }
  exif.Ascii(tagDateTimeOriginal, p.EXIF_DateTimeOriginal);
  exif.Ascii(tagDateTimeDigitized, p.EXIF_DateTimeDigitized);
  if (p.EXIF_ShutterSpeedValue != -1) exif.Rational(tagShutterSpeedValue, {p.EXIF_ShutterSpeedValue}, true);
  if (p.EXIF_ApertureValue >= 0) exif.Rational(tagApertureValue, {p.EXIF_ApertureValue});
  if (p.EXIF_BrightnessValue != -1000) exif.Rational(tagBrightnessValue, {p.EXIF_BrightnessValue}, true);
  if (p.EXIF_ExposureBiasValue != -1000)
    exif.Rational(tagExposureBiasValue, {p.EXIF_ExposureBiasValue}, true);
  if (p.EXIF_MaxApertureValue >= 0) exif.Rational(tagMaxApertureValue, {p.EXIF_MaxApertureValue});
  if (p.EXIF_SubjectDistance >= 0) exif.Rational(tagSubjectDistance, {p.EXIF_SubjectDistance});
  if (p.EXIF_MeteringMode >= 0) exif.Short(tagMeteringMode, p.EXIF_MeteringMode);
  if (p.EXIF_LightSource >= 0) exif.Short(tagLightSource, p.EXIF_LightSource);
  if (p.EXIF_Flash >= 0) exif.Short(tagFlash, p.EXIF_Flash);
  if (p.EXIF_FocalLength >= 0) exif.Rational(tagFocalLength, {p.EXIF_FocalLength});
  if (!p.EXIF_UserComment.empty()) {
    // The comment is stored after an 8-byte character-code prefix with no terminating NUL;
    // UserComment strips that prefix when reading.
    std::vector<uint8_t> b = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    b.insert(b.end(), p.EXIF_UserComment.begin(), p.EXIF_UserComment.end());
    const auto count = static_cast<uint32_t>(b.size());
    exif.Add(tagUserComment, ifdUNDEFINED, count, std::move(b));
  }
  if (p.EXIF_ColorSpace >= 0) exif.Short(tagColorSpace, p.EXIF_ColorSpace);
  if (p.EXIF_ExifImageWidth > 0) exif.Long(tagPixelXDimension, static_cast<uint32_t>(p.EXIF_ExifImageWidth));
  if (p.EXIF_ExifImageHeight > 0)
    exif.Long(tagPixelYDimension, static_cast<uint32_t>(p.EXIF_ExifImageHeight));
  if (p.EXIF_WhiteBalance >= 0) exif.Short(tagWhiteBalance, p.EXIF_WhiteBalance);
  if (p.EXIF_FocalLengthIn35mmFilm > 0) exif.Short(tagFocalLengthIn35mmFilm, p.EXIF_FocalLengthIn35mmFilm);

  if (p.EXIF_HasGPSData) {
    gps.Ascii(gpsLatitudeRef, p.EXIF_GPSLatitudeRef);
    // Splits absolute degrees into whole degrees, whole minutes and fractional seconds: 48.8582
    // gives 48, 51 (the floor of 51.492) and about 29.5. The sign is dropped, so the hemisphere
    // rests on the Ref strings.
    auto dms = [](double deg) {
      deg = std::fabs(deg);
      const double d = std::floor(deg), m = std::floor((deg - d) * 60);
      return std::vector<double>{d, m, (deg - d - m / 60) * 3600};
    };
    gps.Rational(gpsLatitude, dms(p.EXIF_GPSLatitude));
    gps.Ascii(gpsLongitudeRef, p.EXIF_GPSLongitudeRef);
    gps.Rational(gpsLongitude, dms(p.EXIF_GPSLongitude));
    if (p.EXIF_GPSAltitudeRef >= 0)
      gps.Add(gpsAltitudeRef, ifdBYTE, 1, {static_cast<uint8_t>(p.EXIF_GPSAltitudeRef)});
    // Altitude is always written as an unsigned rational, so a negative value becomes 0 and its
    // side is left to the altitude reference.
    gps.Rational(gpsAltitude, {p.EXIF_GPSAltitude});
  }

  // Layout: header, IFD0, EXIF IFD, GPS IFD, IFD1, thumbnail.
  const uint32_t at0 = 8;
  // Each directory starts right after the previous one's directory and data. IFD0 starts at 8,
  // just past the header.
  const uint32_t atExif = at0 + static_cast<uint32_t>(ifd0.DirSize() + ifd0.DataSize());
  const uint32_t atGps = atExif + static_cast<uint32_t>(exif.DirSize() + exif.DataSize());
  // A GPS builder with no entries takes no room, so IFD1 then follows the EXIF directory directly.
  const uint32_t atIfd1 = atGps + static_cast<uint32_t>(gps.Count() ? gps.DirSize() + gps.DataSize() : 0);
  // IFD1 holds five entries (compression, two resolutions, unit, offset, length = 6).
  const size_t ifd1Size = 2 + 12 * 6 + 4 + 16;
  // room is the space one marker segment leaves after the signature. IFD1 needs 94 bytes: the
  // count, six entries, the link and 16 data bytes for its two rationals. The thumbnail is kept
  // only when those bytes plus the thumbnail fit in room; otherwise it is left out.
  const size_t room = kJpegMaxMarkerData - sizeof kExifSignature;
  const bool withThumb = !thumb.empty() && atIfd1 + ifd1Size + thumb.size() <= room;

  // Offsets are patched before the directories are written, because Write copies each entry's
  // bytes into the output.
  ifd0.SetLong(tagExifIfd, atExif);
  if (gps.Count()) ifd0.SetLong(tagGpsIfd, atGps);
  // Header: the byte-order mark "II" for little-endian, the number 42 and IFD0's offset 8.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // IFD0 links to IFD1 only when a thumbnail follows; a link of 0 ends the chain.
  ifd0.Write(tiff, at0, withThumb ? atIfd1 : 0);
  exif.Write(tiff, atExif, 0);
  if (gps.Count()) gps.Write(tiff, atGps, 0);
  if (withThumb) {
    ifd1.Short(tagCompression, 6);
    ifd1.Rational(tagXResolution, {72});
    ifd1.Rational(tagYResolution, {72});
    ifd1.Short(tagResolutionUnit, 2);
    // The value given here is replaced by SetLong below, once the directory and data sizes are
    // known.
    ifd1.Long(tagJpegIFOffset,
              static_cast<uint32_t>(atIfd1 + ifd1.DirSize() + 2 * 12 + ifd1.DataSize() + 16));
    ifd1.Long(tagJpegIFByteCount, static_cast<uint32_t>(thumb.size()));
    // With six entries and two rationals, thumbAt is atIfd1 + 78 + 16 = atIfd1 + 94, the size
    // allowed for above.
    const uint32_t thumbAt = atIfd1 + static_cast<uint32_t>(ifd1.DirSize() + ifd1.DataSize());
    ifd1.SetLong(tagJpegIFOffset, thumbAt);
    ifd1.Write(tiff, atIfd1, 0);
    // After Write, tiff already reaches thumbAt; resizing to it places the thumbnail directly
    // after IFD1's data.
    tiff.resize(thumbAt);
    tiff.insert(tiff.end(), thumb.begin(), thumb.end());
  }
  std::vector<uint8_t> out(sizeof kExifSignature + tiff.size());
  std::memcpy(out.data(), kExifSignature, sizeof kExifSignature);
  std::memcpy(out.data() + sizeof kExifSignature, tiff.data(), tiff.size());
  // The payload is capped at one marker segment's data size.
  if (out.size() > kJpegMaxMarkerData) out.resize(kJpegMaxMarkerData);
  return out;
}

} // namespace ink::io
