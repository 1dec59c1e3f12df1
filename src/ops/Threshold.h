#pragma once
// Pixel work of the black-and-white conversions: the global grey threshold (with its two
// automatic levels), the local threshold against a window around each pixel, and the
// expansion of a 1-bit image back to 24-bit black and white.
//
// Every kernel reads a source buffer and writes a separate destination buffer of the same
// size that the caller has allocated; rows run in bands on all worker threads when both
// buffers are in memory, else one row at a time through the buffers' row access. Results
// never depend on the number of threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"
#include "core/Progress.h"
#include "ops/OpsTypes.h"

namespace ink {

// Threshold arguments that ask for a level computed from the picture itself.
// kAutoThresholdMeanColour: the grey level of the picture's mean colour, computed exactly
//   as the buffer's own conversion to ik1g with ikThreshold computes it (per channel, each
//   row's sum div width, those summed and div height), so both binarise alike.
// kAutoThresholdOtsu: the level that best separates the grey histogram into two classes
//   (largest between-class variance; the lowest such level on ties).
inline constexpr int kAutoThresholdMeanColour = -1;
inline constexpr int kAutoThresholdOtsu = -2;

using TGreyHistogram = std::array<uint64_t, 256>;

// Histogram of the grey levels of an ik24RGB buffer.
TGreyHistogram GreyHistogram(const TIKBitmap& src24);
// The between-class-variance level of a histogram, 1..255: pixels below it are the dark
// class. A histogram holding a single level (or none) yields that level (0 when empty),
// so a flat picture becomes white.
int OtsuThreshold(const TGreyHistogram& histogram);
// Grey level of the mean colour of an ik24RGB buffer (see kAutoThresholdMeanColour);
// 0 for an empty buffer.
int MeanColourThreshold(const TIKBitmap& src24);
// The level a threshold argument stands for: -1 and -2 are resolved against src24, every
// other value is returned as it is.
int ResolveThreshold(const TIKBitmap& src24, int threshold);

// Global threshold: dst1 (ik1g, same size) gets 0 (black) where the grey level of src24
// (ik24RGB) is below the threshold, else 1 (white). Thresholds -1 and -2 are resolved first;
// any other value is compared as it is (at most 0: all white; above 255: all black).
// Reports the usual per-row progress.
void ThresholdToBits(const TIKBitmap& src24, TIKBitmap& dst1, int threshold, const TProgressRec& progress);

// Grey plane of an ik24RGB buffer, one byte per pixel, rows top-down and packed (stride =
// width): the grey level (21 R + 71 G + 8 B) div 100, as the buffer's ik8g conversion gives it.
// Throws std::bad_alloc when it cannot be had.
std::vector<uint8_t> GreyPlane(const TIKBitmap& src24);

// Half-size of the local threshold's window for a window size: size div 2, at least 1 (sizes
// below 2 would leave the window empty; they act as 2), and never more than the image needs.
int LocalWindowHalf(int winSize, int width, int height);

// Local threshold of a grey plane (width x height, rows of `stride` bytes) into dst1 (ik1g,
// same size). For pixel (x, y) the window is rows y-h+1 .. y+h and columns x-h+1 .. x+h,
// clipped to the image, h = LocalWindowHalf(winSize). T is the window's truncated mean
// (iktMean), its element n div 2 in sorted order (iktMedian) or (min + max) div 2
// (iktMeanMinMax), minus offset; the pixel is black when its grey level is below T (a signed
// comparison), else white. Progress: trunc(row / height * 100), reported when it changes.
void LocalThresholdToBits(const uint8_t* grey, ptrdiff_t stride, int width, int height, int winSize,
                          TIKThreshMode mode, int offset, TIKBitmap& dst1, const TProgressRec& progress);

// The 24 output bytes of eight 1-bit pixels, most significant bit first: 1 -> 255,255,255,
// 0 -> 0,0,0. Built at compile time.
const std::array<std::array<uint8_t, 24>, 256>& BitExpansionTable();

// Expands src1 (ik1g) into dst24 (ik24RGB, same size) through BitExpansionTable; the usual
// per-row progress.
void ExpandBitsTo24(const TIKBitmap& src1, TIKBitmap& dst24, const TProgressRec& progress);

} // namespace ink
