#pragma once
// The glue between libpng and the rest of the system: stream callbacks and error hooks.
//
// How library errors are contained: libpng reports a fatal error through its error function,
// which must not return. Ours records the message and longjmps (png_longjmp) back into one of
// the small Safe* functions below; each of them sets the jump point, makes one library call
// and owns nothing, so the jump never skips a destructor. The stream callbacks call
// png_error on a short read or write; they hold no objects with destructors either. libpng is
// C and is not built to let a C++ exception pass through it, so throwing is not an option.

#include <string>

#include <png.h>

#include "core/Stream.h"

namespace ink::pngio {

struct TPngContext {
  TStream* stream = nullptr;
  char message[256] = {};
  // Largest single allocation the library may make for this image. A chunk's length field
  // is what the library allocates for it, so without a ceiling a few hostile bytes ask for
  // gigabytes; the reader raises it to what the validated image size needs.
  size_t allocLimit = 8u << 20;
};

// Creates the read or write structure with our error hooks and stream callbacks; null on
// failure.
png_structp CreateReadStruct(TPngContext& ctx);
png_structp CreateWriteStruct(TPngContext& ctx);

bool SafeReadInfo(png_structp png, png_infop info);
bool SafeUpdateInfo(png_structp png, png_infop info);
bool SafeReadRows(png_structp png, png_bytepp rows, png_uint_32 count);
bool SafeReadEnd(png_structp png, png_infop endInfo);
// Runs a setup function (header and chunk settings) inside the guard.
bool SafeCall(png_structp png, void (*fn)(png_structp, png_infop, const void*), png_infop info,
              const void* arg);
bool SafeWriteInfo(png_structp png, png_infop info);
bool SafeWriteRows(png_structp png, png_bytepp rows, png_uint_32 count);
bool SafeWriteEnd(png_structp png, png_infop info);

} // namespace ink::pngio
