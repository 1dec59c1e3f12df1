#pragma once
// What a TIFF page is written as: the sample layout, compression and strips that the
// parameters ask for and the buffer allows. Choosing it brings the parameters in line (the
// adjustments stay in the record, so a caller sees what was written) and prepares the buffer
// the rows come from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"
#include "core/Quantizer.h"
#include "io/IOParams.h"

namespace ink::tiff {

// How one row of the source becomes the stored samples.
enum class TTiffRows : uint8_t {
  Bilevel,     // ik1g bits (inverted for CCITT)
  Quantized,   // ik24RGB through the quantizer: palette indices or grey levels, 1 to 16 bits
  Indices,     // ik8p indices as they are
  Grey8,       // ik8g bytes
  Grey16,      // ik16g words
  Rgb,         // ik24RGB as red, green, blue
  Rgba,        // the same with the alpha channel as a fourth sample
  Rgb48,       // ik48RGB words
  Cmyk,        // ikCMYK bytes as ink amounts
  CmykFromRgb, // ik24RGB turned into ink amounts
  Lab,         // ik24RGB turned into CIE L*a*b* (a* and b* signed)
  Jpeg,        // ik24RGB through the JPEG adapter, one strip
};

struct TTiffWriteLayout {
  TTiffRows rows = TTiffRows::Rgb;
  uint32_t compression = 1; // the tag's value
  bool predictor = false;
  uint32_t samples = 3, bits = 8, photometric = 2;
  uint32_t rowsPerStrip = 0, strips = 0;
  size_t rowBytes = 0;        // of one prepared row, before compression
  bool fillOrder2 = false;    // CCITT data with the bits of each byte reversed
  uint32_t t4Options = 0;     // group 3: bit 0 for two-dimensional coding
  std::vector<TRGB> colorMap; // palette images: 2^bits entries
  TIOJPEGColorSpace jpegSpace = ioJPEG_YCbCr;
};

// The buffer the rows come from: the caller's, or a converted copy, with the quantizer of
// the palette and grey layouts.
struct TTiffWriteSource {
  const TIKBitmap* bitmap = nullptr;
  TIKBitmap converted;
  std::unique_ptr<TIKQuantizer> quantizer;
  const TIKBitmap* alpha = nullptr; // only for TTiffRows::Rgba
};

// Plans the page. Returns false when a conversion copy could not be allocated.
bool PlanTiffPage(const TIKBitmap& bitmap, const TIKBitmap* alpha, TIOParams& params,
                  TTiffWriteSource& source, TTiffWriteLayout& layout);

} // namespace ink::tiff
