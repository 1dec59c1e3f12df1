// Colour adjustments: Fill, Negative, ConvertToGray, WhiteBalance_AutoWhite.

#include "ops/ColourAdjust.h"

#include <cmath>
#include <cstring>

#include "core/ColorSpaces.h"
#include "core/Parallel.h"
#include "ops/FillRow24.h"
#include "ops/HSL.h"
#include "ops/ImageProc.h"

namespace ink {

namespace {
// Row loop over the area, in bands when the buffer is in memory, reporting the usual
// per-row percentage.
template <typename F>
void ForAreaRows(TIKBitmap& b, const TRectArea& r, const TProgressRec& progress, F&& rowFn) {
  ParallelRows(r.y1, r.y2, b.IsMemoryResident(), rowFn,
               [&](int row) { progress.Report(RowPercent(row, r.y1, r.y2)); });
}

void InvertBytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// Flips bits x1..x2-1 of a most-significant-bit-first row in three steps: single bits up to a byte
// boundary, then whole bytes, then single bits for the tail. For example, x1 = 3 and x2 = 21 flips
// bits 3..7 singly, then one whole byte (bits 8..15), then bits 16..20. When both ends fall in one
// byte, the first loop stops at x2, and whole and the tail are empty.
void InvertBitsRow(uint8_t* row, int x1, int x2) {
  int x = x1;
  while (x < x2 && (x & 7)) {
    row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
    ++x;
  }
  const int whole = (x2 - x) / 8;
  InvertBytes(row + (x >> 3), static_cast<size_t>(whole));
  for (x += whole * 8; x < x2; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
}

// Each format is inverted in its own byte layout. ik32RGB leaves the fourth byte of each pixel
// unchanged. ik32f goes through memcpy, so the float needs no alignment. CMYK and Lab pixels are
// inverted in RGB and converted back. Formats not listed stay as they are; NegativeArea handles
// ik8p through its palette.
void NegativeRow(TIKBitmap& b, uint8_t* row, int x1, int x2) {
  switch (b.PixelFormat()) {
  case ik1g: InvertBitsRow(row, x1, x2); break;
  case ik8g: InvertBytes(row + x1, static_cast<size_t>(x2 - x1)); break;
  case ik24RGB: InvertBytes(row + 3 * x1, static_cast<size_t>(x2 - x1) * 3); break;
  case ik16g: InvertBytes(row + 2 * x1, static_cast<size_t>(x2 - x1) * 2); break;
  case ik48RGB: InvertBytes(row + 6 * x1, static_cast<size_t>(x2 - x1) * 6); break;
  case ik32RGB:
    for (int x = x1; x < x2; ++x) InvertBytes(row + 4 * x, 3);
    break;
  case ik32f:
    for (int x = x1; x < x2; ++x) {
      float v;
      std::memcpy(&v, row + 4 * x, 4);
      v = 1.0f - v;
      std::memcpy(row + 4 * x, &v, 4);
    }
    break;
  case ikCMYK:
    for (int x = x1; x < x2; ++x) {
      TRGB c = CMYKToRGB(row + 4 * x);
      RGBToCMYK(TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g), static_cast<uint8_t>(255 - c.r)},
                row + 4 * x);
    }
    break;
  case ikCIELab:
    for (int x = x1; x < x2; ++x) {
      TRGB c = LabToRGB(row + 3 * x);
      RGBToLab(TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g), static_cast<uint8_t>(255 - c.r)},
               row + 3 * x);
    }
    break;
  default: break;
  }
}

// A white pixel for the balance: light, unsaturated and outside three hue bands.
bool IsBalanceWhite(int r, int g, int b) {
  // Cheap integer rejection first; the exact test below decides every pixel it lets pass.
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx + mn < 356) return false; // L <= 0.698 cannot exceed 0.7
  const THSL hsl = RGBToHSL(r, g, b);
  if (!(hsl.l > 0.7) || !(hsl.s < 0.3)) return false;
  const double h = hsl.h;
  // The hue bands are in turns (0..1) and include their ends. A grey pixel has hue 0, so a light
  // grey passes all three tests and counts as white.
  if (h >= 0.01 && h <= 0.04) return false;
  if (h >= 0.35 && h <= 0.5) return false;
  if (h >= 0.57 && h <= 0.59) return false;
  return true;
}
} // namespace

// FillRect takes inclusive corners, hence x2 - 1 and y2 - 1. Its progress is reported only after
// the whole fill.
void FillArea(TIKBitmap& b, const TRectArea& r, TRGB color, const TProgressRec& progress) {
  const TIKPixelFormat f = b.PixelFormat();
  if (f != ik24RGB && f != ik8g && f != ik1g) {
    b.FillRect(r.x1, r.y1, r.x2 - 1, r.y2 - 1, RGBToColor(color));
    for (int y = r.y1; y < r.y2; ++y) progress.Report(RowPercent(y, r.y1, r.y2));
    return;
  }
  const uint8_t grey = GreyLevel(color);
  // An ik1g pixel is set exactly when red is non-zero; green and blue are not looked at.
  const bool bit = color.r != 0;
  // Whole rows are only written, so file-located rows need not be read first.
  const bool wholeRows = r.x1 == 0 && r.x2 == b.Width() && f != ik1g;
  // For ik8g only the first byte matters and holds the grey level. The 24-bit layout is blue,
  // green, red.
  const uint8_t pixel[3] = {f == ik8g ? grey : color.b, color.g, color.r};
  // The compact form is tried only when the area covers the whole buffer and the format is not
  // ik1g. The empty row function still walks the rows, so progress is reported.
  if (wholeRows && r.y1 == 0 && r.y2 == b.Height() && b.FillCompact(pixel)) {
    // The whole buffer is one colour: held as one row.
    ForAreaRows(b, r, progress, [](int) {});
    b.SetFull(false);
    return;
  }
  b.MakeOwnRows();
  // A partial row keeps its pixels outside x1..x2-1, so it must be read before it is written.
  TAccessGuard access(b, wholeRows ? TIKDataAccess{ikdWrite} : ikdReadWrite);
  ForAreaRows(b, r, progress, [&](int y) {
    uint8_t* row = b.Scanline(y);
    if (f == ik24RGB) {
      FillRow24(row + 3 * static_cast<ptrdiff_t>(r.x1), static_cast<size_t>(r.x2 - r.x1), color.b, color.g, color.r);
    } else if (f == ik8g) {
      std::memset(row + r.x1, grey, static_cast<size_t>(r.x2 - r.x1));
    } else {
      for (int x = r.x1; x < r.x2; ++x) SetBit(row, x, bit);
    }
  });
  b.SetFull(false);
}

void NegativeArea(TIKBitmap& b, const TRectArea& r, const TProgressRec& progress) {
  // Inverting palette entries changes every pixel that uses them, whatever the area. The row loop
  // that follows only reports progress.
  if (b.PixelFormat() == ik8p) {
    for (int i = 0; i < b.PaletteLength(); ++i) {
      const TRGB c = b.PaletteEntry(i);
      b.SetPaletteEntry(i, TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g),
                                static_cast<uint8_t>(255 - c.r)});
    }
    for (int y = r.y1; y < r.y2; ++y) progress.Report(RowPercent(y, r.y1, r.y2));
    return;
  }
  ForAreaRows(b, r, progress, [&](int y) { NegativeRow(b, b.Scanline(y), r.x1, r.x2); });
  b.SetFull(false);
}

void GrayArea(TIKBitmap& b, const TRectArea& r, const TProgressRec& progress) {
  ForAreaRows(b, r, progress, [&](int y) {
    // The area holds 3-byte pixels in blue, green, red order, so GreyLevel receives them reversed
    // as red, green, blue.
    uint8_t* p = b.Scanline(y) + 3 * r.x1;
    const int n = r.x2 - r.x1;
    for (int x = 0; x < n; ++x, p += 3) {
      const uint8_t g = GreyLevel(p[2], p[1], p[0]);
      p[0] = p[1] = p[2] = g;
    }
  });
}

// Each table entry is trunc(v * 255 / average), capped at 256 before the int conversion and then
// clamped. For example, with average 200 the coefficient is 1.275: v = 100 gives 127.5 and so 127,
// and v = 201 gives 256.275, which is capped.
TChannelTables WhiteBalanceTables(const double average[3]) {
  TChannelTables t{};
  for (int c = 0; c < 3; ++c) {
    const double coefficient = 255 / average[c];
    for (int v = 0; v < 256; ++v) {
      const double scaled = v * coefficient;
      t.t[c][v] = ClampByte(scaled >= 256 ? 256 : static_cast<int>(std::trunc(scaled)));
    }
  }
  return t;
}

// The work runs in two passes: white-pixel statistics over every row, then a table lookup per
// channel on every pixel.
void AutoWhiteBalance(TIKBitmap& b, const TProgressRec& progress) {
  const int w = b.Width(), h = b.Height();
  const bool parallel = b.IsMemoryResident();
  // Statistics. Sums of whole numbers stay exact in doubles, so per-band sums added
  // afterwards equal one running sum.
  struct Sums {
    double sum[3] = {0, 0, 0};
    long long count = 0;
  };
  auto statsBand = [&](int y0, int y1, Sums& s) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = b.Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        if (!IsBalanceWhite(p[2], p[1], p[0])) continue;
        s.sum[0] += p[0];
        s.sum[1] += p[1];
        s.sum[2] += p[2];
        ++s.count;
      }
    }
  };
  Sums total;
  if (parallel) {
    // There is one slot per row, and each band writes the slot of its first row. Distinct bands
    // therefore never share a slot, and slots that are not band starts stay zero.
    std::vector<Sums> parts(static_cast<size_t>(h));
    ParallelBands(h, 32, [&](int y0, int y1) { statsBand(y0, y1, parts[static_cast<size_t>(y0)]); });
    for (const auto& s : parts) {
      for (int c = 0; c < 3; ++c) total.sum[c] += s.sum[c];
      total.count += s.count;
    }
  } else {
    statsBand(0, h, total);
  }
  double average[3];
  // With no white pixel, every average is 255, the coefficient is 1, and the tables leave the
  // image unchanged.
  for (int c = 0; c < 3; ++c) average[c] = total.count ? total.sum[c] / total.count : 255.0;
  const TChannelTables t = WhiteBalanceTables(average);
  ParallelRows(0, h, parallel,
               [&](int y) {
                 uint8_t* p = b.Scanline(y);
                 for (int x = 0; x < w; ++x, p += 3) {
                   p[0] = t.t[0][p[0]];
                   p[1] = t.t[1][p[1]];
                   p[2] = t.t[2][p[2]];
                 }
               },
               [&](int row) { progress.Report(static_cast<int>(row * 100.0 / h)); });
  b.SetFull(false);
}

// ---------------------------------------------------------------------------------------
// Operations

void TImageProc::Fill(TColor color) { Fill(ColorToRGB(color)); }

void TImageProc::Fill(TRGB color) {
  // If the scope does not start, the method returns before any pixel work. Done follows the work
  // only when the work has run.
  TProcessingScope op(*this, kAnyFormat, TFrameUse::Selection, TCompactTarget::Keep);
  if (!op) return;
  FillArea(op.Bitmap(), {op.X1(), op.Y1(), op.X2(), op.Y2()}, color, MakeProgressRec());
  op.Done();
}

void TImageProc::Negative() {
  TProcessingScope op(*this, kAnyFormat);
  if (!op) return;
  NegativeArea(op.Bitmap(), {op.X1(), op.Y1(), op.X2(), op.Y2()}, MakeProgressRec());
  op.Done();
}

void TImageProc::ConvertToGray() {
  // The format set limits the operation to ik24RGB, which is the layout GrayArea requires.
  TProcessingScope op(*this, FormatSet({ik24RGB}));
  if (!op) return;
  GrayArea(op.Bitmap(), {op.X1(), op.Y1(), op.X2(), op.Y2()}, MakeProgressRec());
  op.Done();
}

void TImageProc::WhiteBalance_AutoWhite() {
  TProcessingScope op(*this, FormatSet({ik24RGB}));
  if (!op) return;
  // The balance covers the whole buffer; the scope's X1..Y2 are not passed on.
  AutoWhiteBalance(op.Bitmap(), MakeProgressRec());
  op.Done();
}

} // namespace ink
