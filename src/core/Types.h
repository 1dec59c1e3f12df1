#pragma once
// Basic vocabulary of the image core: pixel formats, colours, alignment and access enums.

#include <cstdint>

namespace ink {

// Pixel formats; the ordinal is stored as one byte in raw streams and format masks.
enum TIKPixelFormat : uint8_t {
  iknull = 0,   // no image
  ik1g = 1,     // 1 bit, 8 pixels per byte, msb first; 1 white, 0 black
  ik8p = 2,     // 8-bit palette index
  ik8g = 3,     // 8-bit grey
  ik16g = 4,    // 16-bit grey word
  ik24RGB = 5,  // blue, green, red bytes
  ik32f = 6,    // float grey 0..1
  ikCMYK = 7,   // c, m, y, k bytes, each stored as 255 - ink
  ik48RGB = 8,  // red, green, blue 16-bit words
  ikCIELab = 9, // L*, a*, b* bytes
  ik32RGB = 10, // blue, green, red, fourth byte
  ikVirtual = 11,
};
inline constexpr int kPixelFormatCount = 12;

int BitCountOf(TIKPixelFormat f);
int ChannelCountOf(TIKPixelFormat f);
const char* PixelFormatName(TIKPixelFormat f);

enum TIKLocation : uint8_t { ikMemory, ikFile, ikTBitmap };
enum TIKBitmapOrigin : uint8_t { ikboBOTTOMLEFT, ikboTOPLEFT };
enum TIKMemoryAllocator : uint8_t { ikmaRuntime, ikmaSystem, ikmaAuto };
enum TIKDitherMethod : uint8_t { ikOrdered, ikThreshold };
enum TIKHAlign : uint8_t { ikhLeft, ikhCenter, ikhRight };
enum TIKVAlign : uint8_t { ikvTop, ikvCenter, ikvBottom };

// Row access rights of a buffer; they decide whether file-located rows are read when
// mapped and written back when unmapped.
enum TIKDataAccessItem : uint8_t { ikdRead = 1, ikdWrite = 2 };
using TIKDataAccess = uint8_t;
inline constexpr TIKDataAccess ikdReadWrite = ikdRead | ikdWrite;

// One colour pixel in buffer byte order.
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

// User-facing colour value 0x00BBGGRR. Values with the top bit set name a system colour
// (0x80000000 | index), resolved through SystemColorRGB().
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSystemColorFlag = static_cast<TColor>(0x80000000u);

// Resolves a system colour to its RGB colour value; other values pass through masked to 24 bits.
TColor ResolveColor(TColor c);
TRGB ColorToRGB(TColor c);
TColor RGBToColor(TRGB c);

// Grey weights of the whole system: red 21, green 71, blue 8 (sum 100). They are fixed at
// start-up and never change, so they are compile-time constants.
inline constexpr int kGreyWeightR = 21;
inline constexpr int kGreyWeightG = 71;
inline constexpr int kGreyWeightB = 8;

// Grey level of a colour: (21 R + 71 G + 8 B) div 100, truncating.
constexpr uint8_t GreyLevel(int r, int g, int b) {
  return static_cast<uint8_t>((kGreyWeightR * r + kGreyWeightG * g + kGreyWeightB * b) / 100);
}
constexpr uint8_t GreyLevel(TRGB c) { return GreyLevel(c.r, c.g, c.b); }

constexpr uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Inclusive/exclusive pixel rectangle helper.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

} // namespace ink
