/*
 * Converts the 128-byte PCX header between raw bytes and TPcxHeader, reading and writing the
 * 16-bit fields little-endian at the fixed offsets of PcxFormat.h. ParseHeader and StoreHeader
 * mirror each other field for field.
 */
#include "io/pcx/PcxFormat.h"

#include <cstring>

#include "io/common/Endian.h"

namespace ink::pcx {

// Checks nothing: the reader tests the manufacturer byte, bit depth and encoding only after this
// returns.
TPcxHeader ParseHeader(const uint8_t (&bytes)[kHeaderSize]) {
  TPcxHeader header;
  header.manufacturer = bytes[kOffManufacturer];
  header.version = bytes[kOffVersion];
  header.encoding = bytes[kOffEncoding];
  header.bitsPerPixel = bytes[kOffBitsPerPixel];
  header.xMin = io::LoadLE16(bytes + kOffXMin);
  header.yMin = io::LoadLE16(bytes + kOffYMin);
  header.xMax = io::LoadLE16(bytes + kOffXMax);
  header.yMax = io::LoadLE16(bytes + kOffYMax);
  header.hDpi = io::LoadLE16(bytes + kOffHDpi);
  header.vDpi = io::LoadLE16(bytes + kOffVDpi);
  // 48 bytes, 16 red-green-blue triples at offsets 16 to 63.
  std::memcpy(header.palette, bytes + kOffPalette, sizeof header.palette);
  header.planes = bytes[kOffPlanes];
  header.bytesPerLine = io::LoadLE16(bytes + kOffBytesPerLine);
  header.paletteType = io::LoadLE16(bytes + kOffPaletteType);
  return header;
}

void StoreHeader(const TPcxHeader& header, uint8_t (&bytes)[kHeaderSize]) {
  // Zeroing first leaves byte 64 and bytes 70 to 127, which no field covers, as 0 in the written
  // header.
  std::memset(bytes, 0, kHeaderSize);
  bytes[kOffManufacturer] = header.manufacturer;
  bytes[kOffVersion] = header.version;
  bytes[kOffEncoding] = header.encoding;
  bytes[kOffBitsPerPixel] = header.bitsPerPixel;
  io::StoreLE16(bytes + kOffXMin, header.xMin);
  io::StoreLE16(bytes + kOffYMin, header.yMin);
  io::StoreLE16(bytes + kOffXMax, header.xMax);
  io::StoreLE16(bytes + kOffYMax, header.yMax);
  io::StoreLE16(bytes + kOffHDpi, header.hDpi);
  io::StoreLE16(bytes + kOffVDpi, header.vDpi);
  std::memcpy(bytes + kOffPalette, header.palette, sizeof header.palette);
  bytes[kOffPlanes] = header.planes;
  io::StoreLE16(bytes + kOffBytesPerLine, header.bytesPerLine);
  io::StoreLE16(bytes + kOffPaletteType, header.paletteType);
}

} // namespace ink::pcx
