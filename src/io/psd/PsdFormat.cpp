/*
 * Maps between Photoshop colour mode and depth pairs and the codec's pixel formats in both
 * directions, and gives each mode its display name. The two mappings are not inverses: several
 * modes decode into one format, and the writer only produces bitmap, grey, indexed, RGB, CMYK and
 * Lab.
 */
#include "io/psd/PsdFormat.h"

#include "io/psd/Psd.h"

namespace ink {

namespace psd {

// 8-bit multichannel and duotone decode as plain grey; indexed and multichannel have no 16-bit
// form, so mode 7 at depth 16 gives iknull.
TIKPixelFormat DecodedFormat(int mode, int depth) {
  if (depth == 1) return mode == modeBitmap ? ik1g : iknull;
  if (depth == 8) {
    switch (mode) {
    case modeGrey:
    case modeMultichannel:
    case modeDuotone:
      return ik8g;
    case modeIndexed:
      return ik8p;
    case modeRGB:
      return ik24RGB;
    case modeCMYK:
      return ikCMYK;
    case modeLab:
      return ikCIELab;
    default:
      return iknull;
    }
  }
  if (depth == 16) {
    switch (mode) {
    case modeGrey:
    case modeDuotone:
      return ik16g;
    case modeRGB:
      return ik48RGB;
    case modeCMYK:
      return ikCMYK;
    case modeLab:
      return ikCIELab;
    default:
      return iknull;
    }
  }
  return iknull;
}

bool ModeOfFormat(TIKPixelFormat f, int& mode, int& depth) {
  // Depth starts at 8 so that only the 1-bit and 16-bit cases need to change it.
  depth = 8;
  switch (f) {
  case ik1g:
    mode = modeBitmap, depth = 1;
    return true;
  case ik8g:
    mode = modeGrey;
    return true;
  case ik16g:
    mode = modeGrey, depth = 16;
    return true;
  case ik8p:
    mode = modeIndexed;
    return true;
  case ik24RGB:
  // A 32-bit RGB buffer is stored as 8-bit RGB as well.
  case ik32RGB:
    mode = modeRGB;
    return true;
  case ik48RGB:
    mode = modeRGB, depth = 16;
    return true;
  case ikCMYK:
    mode = modeCMYK;
    return true;
  case ikCIELab:
    mode = modeLab;
    return true;
  default:
    return false;
  }
}

} // namespace psd

// Modes 5 and 6, and any value of 10 or more, fall to "unknown".
const char* PsdColourModeName(int mode) {
  switch (mode) {
  case psd::modeBitmap:
    return "Bitmap";
  case psd::modeGrey:
    return "Greyscale";
  case psd::modeIndexed:
    return "Indexed";
  case psd::modeRGB:
    return "RGB";
  case psd::modeCMYK:
    return "CMYK";
  case psd::modeMultichannel:
    return "Multichannel";
  case psd::modeDuotone:
    return "Duotone";
  case psd::modeLab:
    return "Lab";
  default:
    return "unknown";
  }
}

} // namespace ink
