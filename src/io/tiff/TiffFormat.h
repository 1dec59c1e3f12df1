#pragma once
// Tag numbers, codes and the directory of one TIFF page as the reader sees it.

#include <cstdint>
#include <string>
#include <vector>

#include "io/IOParams.h"
#include "io/common/Ifd.h"

namespace ink::tiff {

enum TTiffTag : uint16_t {
  tagNewSubfileType = 254,
  tagImageWidth = 256,
  tagImageLength = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometric = 262,
  tagFillOrder = 266,
  tagDocumentName = 269,
  tagImageDescription = 270,
  tagMake = 271,
  tagModel = 272,
  tagStripOffsets = 273,
  tagOrientation = 274,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagXResolution = 282,
  tagYResolution = 283,
  tagPlanarConfig = 284,
  tagPageName = 285,
  tagXPosition = 286,
  tagYPosition = 287,
  tagT4Options = 292,
  tagT6Options = 293,
  tagResolutionUnit = 296,
  tagPageNumber = 297,
  tagSoftware = 305,
  tagDateTime = 306,
  tagArtist = 315,
  tagPredictor = 317,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagInkSet = 332,
  tagExtraSamples = 338,
  tagJpegTables = 347,
  tagYCbCrSubSampling = 530,
  tagCopyright = 33432,
};

enum TTiffCompressionCode : uint32_t {
  cmpNone = 1,
  cmpCcittRle = 2,
  cmpCcittT4 = 3,
  cmpCcittT6 = 4,
  cmpLzw = 5,
  cmpOldJpeg = 6,
  cmpJpeg = 7,
  cmpAdobeDeflate = 8,
  cmpPackBits = 32773,
  cmpDeflate = 32946,
};

enum TTiffPhotometricCode : uint32_t {
  phWhiteIsZero = 0,
  phBlackIsZero = 1,
  phRgb = 2,
  phPalette = 3,
  phMask = 4,
  phSeparated = 5,
  phYCbCr = 6,
  phCieLab = 8,
};

inline constexpr int kDefaultDpi = 300;
// A writer's strip holds about this many bytes of the buffer's rows.
inline constexpr int64_t kStripBytes = 524288;

// One page's layout: the tags the pixel decoder needs, with their defaults.
struct TTiffDirectory {
  uint32_t width = 0, height = 0;
  uint32_t samples = 1, bits = 1;
  uint32_t compression = cmpNone;
  uint32_t photometric = phRgb;
  uint32_t planar = 1;
  uint32_t fillOrder = 1;
  uint32_t predictor = 1;
  uint32_t rowsPerStrip = 0; // 0 until read: the whole height
  uint32_t extraSamples = 0; // values of the ExtraSamples tag
  uint32_t inkSet = 1;
  uint32_t t4Options = 0;
  uint32_t tileWidth = 0, tileLength = 0;    // 0: stored in strips
  std::vector<uint64_t> offsets, byteCounts; // of strips or tiles
  bool haveByteCounts = false;
  std::vector<uint16_t> colorMap; // all reds, all greens, all blues
  uint16_t unreadableTag = 0;     // a layout tag whose value lies outside the file
  // Read for decoding JPEG and YCbCr data.
  uint32_t extraSampleKind = 0;    // first ExtraSamples value: 1 associated, 2 unassociated alpha
  std::vector<uint8_t> jpegTables; // JPEGTables stream
  uint32_t jpegProc = 0;           // old-style JPEGProc (1 baseline)
  uint64_t jpegInterchange = 0, jpegInterchangeLength = 0; // old-style JPEGInterchangeFormat(Length)
  bool haveJpegInterchange = false;
  uint32_t subsamplingH = 2, subsamplingV = 2;                 // YCbCrSubSampling
  double lumaRed = 0.299, lumaGreen = 0.587, lumaBlue = 0.114; // YCbCrCoefficients
  double referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  bool Tiled() const { return tileWidth > 0 && tileLength > 0; }
};

// TIOParams code of a compression tag value.
TIOTIFFCompression CompressionOfCode(uint32_t code);
uint32_t CodeOfCompression(TIOTIFFCompression c);
TIOTIFFPhotometInterpret PhotometricOfCode(uint32_t code);

// Values of an integer entry (BYTE, SHORT, LONG), at most maxCount of them; empty when the
// entry does not fit in the file or is too long.
std::vector<uint64_t> ReadUIntArray(io::TIfdReader& reader, const io::TIfdEntry& e, uint64_t maxCount);

// Reads the tags of a page into dir and the descriptive fields of params.
void ReadDirectory(io::TIfdReader& reader, const std::vector<io::TIfdEntry>& entries, TTiffDirectory& dir,
                   TIOParams& params);

// A fraction num / den within 5e-9 of value (continued fractions; both fit in 32 bits).
void ToRational(double value, uint32_t& num, uint32_t& den);

} // namespace ink::tiff
