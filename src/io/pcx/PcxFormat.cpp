#include "io/pcx/PcxFormat.h"

#include <cstring>

#include "io/common/Endian.h"

namespace ink::pcx {

TPcxHeader ParseHeader(const uint8_t (&b)[kHeaderSize]) {
  TPcxHeader h;
  h.manufacturer = b[kOffManufacturer];
  h.version = b[kOffVersion];
  h.encoding = b[kOffEncoding];
  h.bitsPerPixel = b[kOffBitsPerPixel];
  h.xMin = io::LoadLE16(b + kOffXMin);
  h.yMin = io::LoadLE16(b + kOffYMin);
  h.xMax = io::LoadLE16(b + kOffXMax);
  h.yMax = io::LoadLE16(b + kOffYMax);
  h.hDpi = io::LoadLE16(b + kOffHDpi);
  h.vDpi = io::LoadLE16(b + kOffVDpi);
  std::memcpy(h.palette, b + kOffPalette, sizeof h.palette);
  h.planes = b[kOffPlanes];
  h.bytesPerLine = io::LoadLE16(b + kOffBytesPerLine);
  h.paletteType = io::LoadLE16(b + kOffPaletteType);
  return h;
}

void StoreHeader(const TPcxHeader& h, uint8_t (&b)[kHeaderSize]) {
  std::memset(b, 0, kHeaderSize);
  b[kOffManufacturer] = h.manufacturer;
  b[kOffVersion] = h.version;
  b[kOffEncoding] = h.encoding;
  b[kOffBitsPerPixel] = h.bitsPerPixel;
  io::StoreLE16(b + kOffXMin, h.xMin);
  io::StoreLE16(b + kOffYMin, h.yMin);
  io::StoreLE16(b + kOffXMax, h.xMax);
  io::StoreLE16(b + kOffYMax, h.yMax);
  io::StoreLE16(b + kOffHDpi, h.hDpi);
  io::StoreLE16(b + kOffVDpi, h.vDpi);
  std::memcpy(b + kOffPalette, h.palette, sizeof h.palette);
  b[kOffPlanes] = h.planes;
  io::StoreLE16(b + kOffBytesPerLine, h.bytesPerLine);
  io::StoreLE16(b + kOffPaletteType, h.paletteType);
}

} // namespace ink::pcx
