#pragma once
// RenderToTIKBitmap: draws a rectangle of one buffer into a rectangle of a 24-bit colour
// buffer with an opacity, the source's alpha channel and a blend operation. Layer
// flattening draws every layer through it.
//
//   source                     destination (ik24RGB)
//   +-----------------+        +--------------------------+
//   | (xSrc, ySrc)    |        |   (xDst, yDst)           |
//   |   +------+      |  --->  |     +-----------+        |
//   |   |dxSrc |dySrc |        |     |  dxDst    | dyDst  |
//   |   +------+      |        |     +-----------+        |
//   +-----------------+        +--------------------------+
//
// Sizes that differ are sampled nearest-neighbour through column and row tables, or, with
// a resampling filter and an ik1g or ik24RGB source, resampled first and drawn one to one.
//
// Two paths:
// - opaque: Transparency >= 255 and no usable alpha (EnableAlpha off, no alpha channel,
//   or one flagged Full). The destination pixel becomes B(s, d), or s itself for
//   iklNormal without colour adjustment (rows moved as whole spans);
// - mixing: every other case. With a = min(alpha, Transparency) each channel becomes
//   d + floor(a (B(s, d) - d) / 256). An alpha channel that is not flagged Full always
//   mixes, so even alpha 255 gives 254 for white over black.
//
// Source colour: ik24RGB, ik32RGB (first three bytes) and ik48RGB (high byte of each
// word) are blended with the operation and take the colour adjustments below. Every other
// format is drawn as iklNormal without adjustments: ik1g as black and white, ik8g as grey,
// ik8p through its palette (indices past the palette are black), ik16g by its high byte,
// ik32f scaled to 0..255, ikCMYK and ikCIELab converted to colour.
//
// Colour adjustments (ik24RGB, ik32RGB, ik48RGB): with F = Trunc((Contrast / 10 + 1) 65536)
// for Contrast >= 0 and Trunc((1 - sqrt(-Contrast) / 10) 65536) below, each channel c
// becomes clamp(((c + offset - 128) F) div 65536 + 128), where offset is the source's
// channel offset when EnableChannelOffset is on (ChannelOffset(0) red, (1) green, (2)
// blue), else 0. In the opaque path a WhiteValue - BlackValue other than 0 then stretches
// each channel to Trunc((clamp(c, black, white) - black) / (white - black) 255).

#include <cstdint>
#include <span>
#include <vector>

#include "core/Bitmap.h"
#include "core/Types.h"
#include "layers/RenderOperation.h"
#include "ops/OpsTypes.h"

namespace ink {

// Caller-held destination-to-source column and row tables. A call rebuilds them when they
// were made for another geometry, so a stale cache can never point outside the source.
struct TRenderTables {
  std::vector<int> XLUT; // source column of each clipped destination column
  std::vector<int> YLUT; // source row of each clipped destination row
  // The geometry the tables were built for.
  std::vector<int64_t> Key;
};

struct TRenderArgs {
  int xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  bool EnableAlpha = true;
  // The destination may be overwritten row by row: when consecutive destination rows map
  // to the same source row and the result does not depend on the destination, the row
  // just drawn is copied instead of being computed again.
  bool SolidBackground = false;
  int Transparency = 255;          // opacity 0..255 (values outside are clamped)
  TResampleFilter Filter = rfNone; // applies only where the sizes differ, to ik1g and ik24RGB
  TIKRenderOperation RenderOperation = iklNormal;
  // When given, only destination pixels inside it are drawn (Left, Top inclusive; Right,
  // Bottom exclusive); the mapping stays that of the whole rectangle.
  const TRect* UpdRect = nullptr;
  TRenderTables* Tables = nullptr; // optional caches, filled by the call
  bool FreeTables = false;         // empty the caches at the end of the call
};

// Draws source into dest as described above. dest must be an allocated ik24RGB buffer,
// else nothing is drawn. Nothing is drawn either when a size is 0 or negative, when
// (xDst, yDst) lies past the destination's last column or row, when the clipped
// rectangles are empty, when the source is empty or has no colour rule (iknull,
// ikVirtual), when the source's usable alpha channel is not an ik8g buffer of its own
// size, or when the operation is outside the table (it would leave d unchanged).
// The source is read-only for the duration (file-located rows are never written back).
// Rows are drawn in parallel bands when all buffers involved are memory-resident; the
// result does not depend on the number of threads. Returns true when pixels were drawn.
bool RenderToTIKBitmap(TIKBitmap& source, TIKBitmap& dest, const TRenderArgs& args);

struct TRenderLayer {
  TIKBitmap* Source = nullptr; // null entries are skipped
  TRenderArgs Args;
};

// Draws the layers into dest in order, bottom first, with the same result as calling
// RenderToTIKBitmap for each in turn. Every layer is prepared once; then the destination is
// drawn a few rows at a time, every layer over those rows before the next step, so each
// destination row is brought from memory once instead of once per layer.
void RenderLayersToTIKBitmap(std::span<const TRenderLayer> layers, TIKBitmap& dest);

} // namespace ink
