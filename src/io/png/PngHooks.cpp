// Stream callbacks and error hooks of libpng; PngHooks.h says how library errors are contained.

#include "io/png/PngHooks.h"

#include "io/common/GuardedStream.h"

#include <cstdlib>
#include <cstring>

namespace ink::pngio {

namespace {

// CreateReadStruct applies this as libpng's per-chunk allocation limit.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 1000;

TPngContext* Ctx(png_structp png) { return static_cast<TPngContext*>(png_get_error_ptr(png)); }

// Copies the message, truncated and terminated, into the context, then jumps to the setjmp of the
// Safe function that is running. It must never return to libpng.
[[noreturn]] void ErrorFn(png_structp png, png_const_charp msg) {
  if (TPngContext* c = Ctx(png)) {
    std::strncpy(c->message, msg ? msg : "libpng error", sizeof c->message - 1);
    c->message[sizeof c->message - 1] = 0;
  }
  png_longjmp(png, 1);
}

// Warnings, including skipped oversized chunks, are dropped.
void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep data, size_t length) {
  auto* c = static_cast<TPngContext*>(png_get_io_ptr(png));
  // A short read goes through png_error to ErrorFn, so the read fails by jumping back to the
  // active guard.
  if (io::GuardedRead(*c->stream, data, length) != length) png_error(png, "unexpected end of file");
}

void WriteFn(png_structp png, png_bytep data, size_t length) {
  auto* c = static_cast<TPngContext*>(png_get_io_ptr(png));
  if (io::GuardedWrite(*c->stream, data, length) != length) png_error(png, "the stream took fewer bytes than written");
}

void FlushFn(png_structp) {}

// Allocations above the context's limit fail; the library turns that into a warning (an
// ancillary chunk is skipped) or an error (the load fails).
png_voidp MallocFn(png_structp png, png_alloc_size_t size) {
  auto* c = static_cast<TPngContext*>(png_get_mem_ptr(png));
  // With no context, no limit applies.
  if (c && size > c->allocLimit) return nullptr;
  return std::malloc(size);
}

void FreeFn(png_structp, png_voidp p) { std::free(p); }

} // namespace

png_structp CreateReadStruct(TPngContext& ctx) {
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &ctx, ErrorFn, WarningFn, &ctx, MallocFn, FreeFn);
  if (!png) return nullptr;
  png_set_read_fn(png, &ctx, ReadFn);
  // Ancillary chunks of this system (texts, palettes, profiles) stay far below these; a
  // longer one is skipped with a warning.
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  return png;
}

png_structp CreateWriteStruct(TPngContext& ctx) {
  // The write struct keeps libpng's default allocators, so allocLimit applies only to reading.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, ErrorFn, WarningFn);
  if (png) png_set_write_fn(png, &ctx, WriteFn, FlushFn);
  return png;
}

// setjmp returns nonzero when ErrorFn jumps back, and the function then returns false. Every
// libpng call that can fail must run inside one of these guards, so that the jump lands in a live
// frame.
#define INK_PNG_GUARD(png)                                                                                   \
  if (setjmp(png_jmpbuf(png))) return false

bool SafeReadInfo(png_structp png, png_infop info) {
  INK_PNG_GUARD(png);
  png_read_info(png, info);
  return true;
}

bool SafeUpdateInfo(png_structp png, png_infop info) {
  INK_PNG_GUARD(png);
  png_read_update_info(png, info);
  return true;
}

bool SafeReadRows(png_structp png, png_bytepp rows, png_uint_32 count) {
  INK_PNG_GUARD(png);
  png_read_rows(png, rows, nullptr, count);
  return true;
}

bool SafeReadEnd(png_structp png, png_infop endInfo) {
  INK_PNG_GUARD(png);
  png_read_end(png, endInfo);
  return true;
}

// This is a guard for any libpng call that is not listed below; fn receives arg unchanged.
bool SafeCall(png_structp png, void (*fn)(png_structp, png_infop, const void*), png_infop info,
              const void* arg) {
  INK_PNG_GUARD(png);
  fn(png, info, arg);
  return true;
}

bool SafeWriteInfo(png_structp png, png_infop info) {
  INK_PNG_GUARD(png);
  png_write_info(png, info);
  return true;
}

bool SafeWriteRows(png_structp png, png_bytepp rows, png_uint_32 count) {
  INK_PNG_GUARD(png);
  png_write_rows(png, rows, count);
  return true;
}

bool SafeWriteEnd(png_structp png, png_infop info) {
  INK_PNG_GUARD(png);
  png_write_end(png, info);
  return true;
}

#undef INK_PNG_GUARD

} // namespace ink::pngio
