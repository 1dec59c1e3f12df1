#pragma once
// On-disk structures and constants of Truevision Targa files, with the TGA 2.0 extension
// area and footer.

#include <cstddef>
#include <cstdint>

namespace ink::tga {

inline constexpr size_t kHeaderSize = 18;

// Image types; the run-length forms add kRleTypeOffset.
inline constexpr uint8_t kTypeColourMapped = 1;
inline constexpr uint8_t kTypeTrueColour = 2;
inline constexpr uint8_t kTypeGrey = 3;
inline constexpr uint8_t kRleTypeOffset = 8;

// Descriptor bits.
inline constexpr uint8_t kDescAttributeMask = 0x0F; // alpha (attribute) bits per pixel
inline constexpr uint8_t kDescRightToLeft = 0x10;
inline constexpr uint8_t kDescTopToBottom = 0x20;

// Run-length packets: bit 7 set is a run of one pixel, clear a stretch of literal pixels;
// the low 7 bits + 1 count them.
inline constexpr uint8_t kRunPacket = 0x80;
inline constexpr int kMaxPacketPixels = 128;

// Sides, map lengths and origins are 16-bit fields.
inline constexpr int kMaxSide = 65535;
// The ID field's length is one byte.
inline constexpr size_t kMaxIdLength = 255;

struct TTgaHeader {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0; // 1: a colour map follows the ID field
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;  // index of the first colour-map entry
  uint16_t mapLength = 0; // entries
  uint8_t mapEntryBits = 0;
  uint16_t xOrigin = 0, yOrigin = 0;
  uint16_t width = 0, height = 0;
  uint8_t pixelBits = 0;
  uint8_t descriptor = 0;

  bool Rle() const { return imageType > kRleTypeOffset; }
  uint8_t BaseType() const { return Rle() ? static_cast<uint8_t>(imageType - kRleTypeOffset) : imageType; }
};

TTgaHeader ParseHeader(const uint8_t (&bytes)[kHeaderSize]);
void StoreHeader(const TTgaHeader& header, uint8_t (&bytes)[kHeaderSize]);

// TGA 2.0 footer: extension area offset, developer area offset, signature.
inline constexpr size_t kFooterSize = 26;
inline constexpr char kSignature[] = "TRUEVISION-XFILE."; // followed by a zero byte
inline constexpr size_t kSignatureLength = 17;
inline constexpr int kOffFooterExtension = 0;
inline constexpr int kOffFooterDeveloper = 4;
inline constexpr int kOffFooterSignature = 8;

// Extension area: its size, and the offsets of the fields this codec uses.
inline constexpr size_t kExtensionSize = 495;
inline constexpr int kOffExtSize = 0;
inline constexpr int kOffExtAuthor = 2;      // 41 bytes, zero-terminated
inline constexpr int kOffExtDateTime = 367;  // month, day, year, hour, minute, second
inline constexpr int kOffExtJobName = 379;   // 41 bytes, zero-terminated
inline constexpr int kOffExtKeyColour = 470; // 4 bytes, see the quirk in the reader
inline constexpr int kOffExtAspect = 474;    // numerator, denominator
inline constexpr int kOffExtGamma = 478;     // numerator, denominator
inline constexpr int kOffExtAttributes = 494;
inline constexpr size_t kExtTextSize = 41;
// Attributes type 3: the pixels carry useful alpha.
inline constexpr uint8_t kAttributesAlpha = 3;
// Aspect ratio and gamma are written as fractions over this denominator.
inline constexpr int kRatioDenominator = 10000;

} // namespace ink::tga
