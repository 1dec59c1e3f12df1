#include "core/Types.h"

#include <array>

namespace ink {

namespace {
struct FormatInfo {
  int bits;
  int channels;
  const char* name;
};
constexpr std::array<FormatInfo, kPixelFormatCount> kFormats{{
    {0, 0, "iknull"},
    {1, 1, "ik1g"},
    {8, 1, "ik8p"},
    {8, 1, "ik8g"},
    {16, 1, "ik16g"},
    {24, 3, "ik24RGB"},
    {32, 1, "ik32f"},
    {32, 4, "ikCMYK"},
    {48, 3, "ik48RGB"},
    {24, 3, "ikCIELab"},
    {32, 4, "ik32RGB"},
    {0, 0, "ikVirtual"},
}};

// Default system colours (index = the platform's colour index), as a classic light desktop
// theme shows them. Our platform has no global colour scheme, so these stand in.
constexpr std::array<TColor, 31> kSystemColors{{
    0xC8D0D4, // 0 scroll bar
    0xA56E3A, // 1 background (desktop)
    0x6A240A, // 2 active caption
    0x808080, // 3 inactive caption
    0xC8D0D4, // 4 menu
    0xFFFFFF, // 5 window
    0x000000, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0xFFFFFF, // 9 caption text
    0xC8D0D4, // 10 active border
    0xC8D0D4, // 11 inactive border
    0x808080, // 12 application workspace
    0x6A240A, // 13 highlight
    0xFFFFFF, // 14 highlight text
    0xF0F0F0, // 15 button face
    0x808080, // 16 button shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xC8D0D4, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x404040, // 21 3D dark shadow
    0xC8D0D4, // 22 3D light
    0x000000, // 23 info text
    0xE1FFFF, // 24 info background
    0xB5B5B5, // 25 (unused slot)
    0x800000, // 26 hot light
    0xF0CAA6, // 27 gradient active caption
    0xC0C0C0, // 28 gradient inactive caption
    0x6A240A, // 29 menu highlight
    0xF0F0F0, // 30 menu bar
}};
} // namespace

int BitCountOf(TIKPixelFormat f) { return f < kPixelFormatCount ? kFormats[f].bits : 0; }
int ChannelCountOf(TIKPixelFormat f) { return f < kPixelFormatCount ? kFormats[f].channels : 0; }
const char* PixelFormatName(TIKPixelFormat f) {
  return f < kPixelFormatCount ? kFormats[f].name : "invalid";
}

TColor ResolveColor(TColor c) {
  if (c & clSystemColorFlag) {
    const uint32_t index = static_cast<uint32_t>(c) & 0xFFu;
    return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
  }
  return c & 0xFFFFFF;
}

TRGB ColorToRGB(TColor c) {
  const uint32_t v = static_cast<uint32_t>(ResolveColor(c));
  return TRGB{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

TColor RGBToColor(TRGB c) { return static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16)); }

} // namespace ink
