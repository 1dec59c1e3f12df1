#include "io/tga/TgaFormat.h"

#include "io/common/Endian.h"

namespace ink::tga {

TTgaHeader ParseHeader(const uint8_t (&b)[kHeaderSize]) {
  TTgaHeader h;
  h.idLength = b[0];
  h.colourMapType = b[1];
  h.imageType = b[2];
  h.mapFirst = io::LoadLE16(b + 3);
  h.mapLength = io::LoadLE16(b + 5);
  h.mapEntryBits = b[7];
  h.xOrigin = io::LoadLE16(b + 8);
  h.yOrigin = io::LoadLE16(b + 10);
  h.width = io::LoadLE16(b + 12);
  h.height = io::LoadLE16(b + 14);
  h.pixelBits = b[16];
  h.descriptor = b[17];
  return h;
}

void StoreHeader(const TTgaHeader& h, uint8_t (&b)[kHeaderSize]) {
  b[0] = h.idLength;
  b[1] = h.colourMapType;
  b[2] = h.imageType;
  io::StoreLE16(b + 3, h.mapFirst);
  io::StoreLE16(b + 5, h.mapLength);
  b[7] = h.mapEntryBits;
  io::StoreLE16(b + 8, h.xOrigin);
  io::StoreLE16(b + 10, h.yOrigin);
  io::StoreLE16(b + 12, h.width);
  io::StoreLE16(b + 14, h.height);
  b[16] = h.pixelBits;
  b[17] = h.descriptor;
}

} // namespace ink::tga
