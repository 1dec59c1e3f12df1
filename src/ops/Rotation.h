#pragma once
// Pixel work of turning an image.
//
// Angles are in degrees, positive counter-clockwise as seen on screen (rows run from the
// top down). Whole multiples of 90 degrees are exact rearrangements:
//
//   +90 (counter-clockwise)      180                 -90 (clockwise)
//   new(x, y) = old(W-1-y, x)    old(W-1-x, H-1-y)   old(y, H-1-x)
//   the old top row becomes      the image upside    the old top row becomes
//   the left column, read        down                the right column, read
//   from the bottom up                               from the top down

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/OpsTypes.h"

namespace ink {

// Turns b by angle degrees, in place, and its alpha channel alike (uncovered alpha is 0).
//
// - Whole multiples of 90: every format, pixels moved whole (bits for ik1g, palette kept);
//   a quarter turn exchanges width and height. Nothing is reported while turning. This
//   holds with antialiasing too: no pixel of such a turn needs interpolating.
// - Other angles without antialiasing, or on formats other than ik24RGB and ik1g: the new
//   image is round(|cos a| W + |sin a| H) x round(|sin a| W + |cos a| H); each pixel takes
//   the nearest source pixel under the inverse rotation about the two centres, or the
//   background where it falls outside. Progress per row, when it changes.
// - Other angles with antialiasing on ik24RGB or ik1g: as above, but interpolated (see
//   Rotation.cpp); an ik1g image becomes grey ik24RGB.
//
// A non-finite angle is refused. Returns false, leaving b unchanged, when the memory for
// the new image cannot be had; true otherwise (also for an empty b, which stays empty).
bool RotateBitmap(TIKBitmap& b, double angle, bool antialias, TIKAntialiasMode mode, TRGB background,
                  const TProgressRec& progress);

} // namespace ink
