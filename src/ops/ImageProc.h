#pragma once
// TImageProc: the processing object of a view. Every raster operation of the system is a
// method here; each runs through the processing frame (target, format check, rectangle,
// progress, finish) and hands its pixel work to a plain function over buffers, defined in
// the operation's own file.
//
// Operations act in place on the current layer of the attached view (or on the attached
// buffer) and report failure by doing nothing.

#include "core/Bitmap.h"
#include "core/ProcessingFrame.h"
#include "ops/OpsTypes.h"

namespace ink {

class TImageProc : public TImageProcFrame {
public:
  // Gaussian blur, radius = standard deviation in pixels; formats ik8g and ik24RGB.
  void Blur(double radius);

  // Colour reduction to at most numColors colours; the result stays ik24RGB for 3 or more.
  void ConvertTo(int numColors, TIKDitherMethod ditherMethod);

  // Hue (degrees), saturation and lightness (percent) shift of every pixel; ik24RGB.
  void HSLvar(int hue, int saturation, int lightness);

  // Global black-and-white threshold of the grey level; result ik1g.
  void ConvertToBWThreshold(int threshold);
  // Threshold against the mean (or median, or min-max mid-point) of a window; result ik1g.
  void ConvertToBWLocalThreshold(int winSize, TIKThreshMode mode, int offset);
  // ik1g back to black-and-white ik24RGB; does nothing for other formats.
  void ConvertTo24Bit();

  // k-fill noise removal of an ik1g image.
  void RemoveNoise(int iterations, bool invertImage);
  // Contrast against the mean of the diagonal neighbourhood; ik24RGB.
  void Sharpen(int intensity, int neighbourhood);

  // Fills the processing rectangle with a colour value (0x00BBGGRR) or a TRGB.
  void Fill(TColor color);
  void Fill(TRGB color);
  // Inverts every pixel of the processing rectangle.
  void Negative();
  // Replaces every ik24RGB pixel by its grey level.
  void ConvertToGray();
  // Scales the channels so that the near-white pixels become neutral.
  void WhiteBalance_AutoWhite();

  // Turns the image; positive angles counter-clockwise. background -1: Background().
  void Rotate(double angle, bool antialias = false, TIKAntialiasMode mode = ikrFast,
              TColor background = -1);
  void Flip(TFlipDir dir);

  // Scales the image in place; does nothing when the size is unchanged.
  void Resample(int newWidth, int newHeight, TResampleFilter filter = rfNone,
                bool maintainAspectRatio = false);
  // Writes a scaled copy into target; the source is not changed.
  void ResampleTo(TIKBitmap& target, int newWidth, int newHeight, TResampleFilter filter,
                  bool maintainAspectRatio);
};

} // namespace ink
