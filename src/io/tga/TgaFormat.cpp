/*
 * Converts the 18-byte Targa header between its file bytes and TTgaHeader, field by field at fixed
 * offsets, with 16-bit fields little-endian. ParseHeader and StoreHeader use the same offsets, so
 * a header stored and parsed back keeps every field.
 */
#include "io/tga/TgaFormat.h"

#include "io/common/Endian.h"

namespace ink::tga {

// Copies values as they are and checks none; type and depth are judged by the reader afterwards.
TTgaHeader ParseHeader(const uint8_t (&bytes)[kHeaderSize]) {
  TTgaHeader header;
  header.idLength = bytes[0];
  header.colourMapType = bytes[1];
  header.imageType = bytes[2];
  header.mapFirst = io::LoadLE16(bytes + 3);
  header.mapLength = io::LoadLE16(bytes + 5);
  header.mapEntryBits = bytes[7];
  header.xOrigin = io::LoadLE16(bytes + 8);
  header.yOrigin = io::LoadLE16(bytes + 10);
  header.width = io::LoadLE16(bytes + 12);
  header.height = io::LoadLE16(bytes + 14);
  header.pixelBits = bytes[16];
  header.descriptor = bytes[17];
  return header;
}

// Sets all 18 bytes, so the caller's array needs no clearing first.
void StoreHeader(const TTgaHeader& header, uint8_t (&bytes)[kHeaderSize]) {
  bytes[0] = header.idLength;
  bytes[1] = header.colourMapType;
  bytes[2] = header.imageType;
  io::StoreLE16(bytes + 3, header.mapFirst);
  io::StoreLE16(bytes + 5, header.mapLength);
  bytes[7] = header.mapEntryBits;
  io::StoreLE16(bytes + 8, header.xOrigin);
  io::StoreLE16(bytes + 10, header.yOrigin);
  io::StoreLE16(bytes + 12, header.width);
  io::StoreLE16(bytes + 14, header.height);
  bytes[16] = header.pixelBits;
  bytes[17] = header.descriptor;
}

} // namespace ink::tga
