#pragma once
// Pixel work of RemoveNoise: a k-fill clean-up of a black-and-white (ik1g) image. Repeated
// passes of a 3 x 3 rule remove isolated black specks, fill tiny holes and trim one-pixel
// bumps and the tips of one-pixel-wide lines.
//
// The passes run on a work grid W of one byte per pixel (0 black, 255 white). A darken pass
// writes the dark level D into white pixels that turn black, a lighten pass the light level
// L into black pixels that turn white; D rises after every later lighten pass and L falls
// after every later darken pass. A pixel written in a pass therefore still looks as it did
// to its neighbours for the rest of that pass (and to the next pass of the same kind), so a
// pass depends only on the grid it started from, in whatever order its pixels are visited.
//
// The ring of a pixel is read as an 8-bit pattern, 1 for a white neighbour:
//
//   bit 7 NW | bit 0 N | bit 1 NE
//   bit 6 W  |  pixel  | bit 2 E
//   bit 5 SW | bit 4 S | bit 3 SE

#include <array>
#include <cstdint>

#include "core/Bitmap.h"

namespace ink {

// At most this many passes run. D and L start 253 apart and close in by one per pass after
// the first; a further pass would give both the same level and lose which pixels are black.
inline constexpr int kMaxNoisePasses = 252;

// Verdicts for every ring pattern: darken[p] turns a white pixel black, lighten[p] a black
// pixel white. With w white ring pixels (b = 8 - w black), r white corners and c white
// components (a white edge neighbour after a black one in the cycle N -> E -> S -> W -> N,
// plus a white corner between two black edge neighbours):
//   darken  when c <= 1 and (b = 8 or (b = 5 and r = 2))   -- 5 patterns
//   lighten when c <= 1 and (w > 5 or (w = 5 and r = 2))   -- 55 patterns
struct TKFillTables {
  std::array<bool, 256> darken{};
  std::array<bool, 256> lighten{};
};
TKFillTables BuildKFillTables();

// Runs the clean-up on the whole of bits (ik1g) in place: `passes` passes (at most
// kMaxNoisePasses; none for 0 or less), on the inverted picture when invert is set. Only
// interior pixels change; the border keeps its bits and reads as black to its neighbours.
// Returns false, leaving bits unchanged, when the work grid cannot be had.
bool RemoveNoiseBits(TIKBitmap& bits, int passes, bool invert);

} // namespace ink
