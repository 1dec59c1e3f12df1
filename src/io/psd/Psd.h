#pragma once
// The Photoshop document reader and writer.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "core/Stream.h"
#include "io/CodecStatus.h"
#include "io/IOParams.h"

namespace ink {

// Photoshop's four-character blend mode keys ("norm", "dark", "mul ", ...).
using TPsdBlendKey = std::array<char, 4>;
inline constexpr TPsdBlendKey kPsdBlendNormal{'n', 'o', 'r', 'm'};

// A layer as the writer stores it in the layer section: its buffer and placement. A layer
// marked IsMask is not a layer of its own but the user mask of the layer before it (an ik8g
// buffer, 0 hidden, 255 shown, placed at PosX, PosY).
struct TPsdLayer {
  const TIKBitmap* Bitmap = nullptr; // its alpha channel, when it has one, is written too
  int PosX = 0, PosY = 0;
  uint8_t Opacity = 255;
  bool Visible = true;
  std::string Name;
  TPsdBlendKey BlendKey = kPsdBlendNormal;
  bool IsMask = false;
};

// A layer as the reader delivers it: its own buffer (ik24RGB, or ik1g in bitmap mode, with
// the layer's transparency as alpha channel) and its record. A user mask follows its layer as
// an entry of its own with IsMask set and an ik8g buffer.
struct TPsdLoadedLayer {
  std::unique_ptr<TIKBitmap> Bitmap;
  int PosX = 0, PosY = 0;
  uint8_t Opacity = 255;
  bool Visible = true;
  uint8_t Clipping = 0; // 0: base, 1: clipped to the layer below
  std::string Name;
  TPsdBlendKey BlendKey = kPsdBlendNormal;
  bool IsMask = false;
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
// With a layer list every layer of the file is read into it instead, and the merged image
// gets no transparency from them. On failure sets the abort flag and returns why.
TCodecResult ReadPsd(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                     TPsdInfo* info = nullptr, std::vector<TPsdLoadedLayer>* layers = nullptr);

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
