#pragma once
// The Photoshop document reader and writer.

#include <cstdint>
#include <span>
#include <string>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

// A layer as the writer stores it in the layer section: its buffer and placement.
struct TPsdLayer {
  const TIKBitmap* Bitmap = nullptr; // its alpha channel, when it has one, is written too
  int PosX = 0, PosY = 0;
  uint8_t Opacity = 255;
  bool Visible = true;
  std::string Name;
};

// What a file says about itself beyond the parameters (for `inkvale info` and the tests).
struct TPsdInfo {
  int ColourMode = -1;
  int LayerCount = 0;          // records in the layer section
  bool MergedAlphaDeclared = false; // a negative layer count: the first alpha is the merged image's
};

// Reads the merged image of a PSD into bitmap and params. 1-bit bitmap mode loads as ik1g,
// everything else as ik24RGB; a fourth (grey: second) channel is the alpha channel, and a file
// with exactly one layer gives the merged image that layer's transparency at its position.
// On failure sets the abort flag and returns why.
TCodecResult ReadPsd(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     TPsdInfo* info = nullptr);

// Reads only what TPsdInfo holds (colour mode and layer count) from a file's start; false when
// the stream holds no Photoshop document.
bool ReadPsdInfo(TStream& stream, TPsdInfo& info);

// Writes merged (whose pixel format decides colour mode and depth) as the merged image and
// layers in the layer section; the resources follow params (resolution, transparent index,
// IPTC, ICC profile, thumbnail, XMP). The stream must allow seeking back.
TCodecResult WritePsd(TStream& stream, TIOParams& params, TProgressRec& progress, std::span<const TPsdLayer> layers,
                      const TIKBitmap& merged);

// Colour mode names as `inkvale info` shows them ("RGB", "Greyscale", ...).
const char* PsdColourModeName(int mode);

} // namespace ink
