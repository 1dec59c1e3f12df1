#pragma once
// The glue between libjpeg and the rest of the system: stream hooks (source and destination
// managers over a TStream) and the error hooks.
//
// How library errors are contained: libjpeg reports a fatal error by calling error_exit,
// which must not return. Ours formats the library's message and longjmps back into one of
// the small Safe* functions below; each of them sets the jump point, makes one library call
// and owns nothing, so the jump never skips a destructor. The library is C and is not built
// to let a C++ exception pass through it, so throwing from the handler is not an option.
// Our own callbacks (the stream hooks) never raise library errors and hold no objects with
// destructors.

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "core/Progress.h"
#include "core/Stream.h"

namespace ink::jpeg {

struct TErrorHooks {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  int warnings = 0;
  int lastWarning = 0;
  char firstWarning[JMSG_LENGTH_MAX] = {};
  char message[JMSG_LENGTH_MAX] = {};
};
// Installs the error hooks into a fresh compressor or decompressor.
jpeg_error_mgr* InstallErrorHooks(TErrorHooks& hooks);

struct TSourceHooks {
  jpeg_source_mgr pub{};
  TStream* stream = nullptr;
  const TProgressRec* progress = nullptr;
  std::vector<uint8_t> buffer;
  bool started = false; // a refill has delivered data
  bool insertedEoi = false;
};
void InstallSource(j_decompress_ptr cinfo, TSourceHooks& src, TStream& stream, const TProgressRec& progress);

struct TDestHooks {
  jpeg_destination_mgr pub{};
  TStream* stream = nullptr;
  const TProgressRec* progress = nullptr;
  std::vector<uint8_t> buffer;
  bool failed = false; // the stream took fewer bytes than given
};
void InstallDest(j_compress_ptr cinfo, TDestHooks& dst, TStream& stream, const TProgressRec& progress);
// Writes what is left in the destination buffer (after jpeg_finish_compress).
void FlushDest(TDestHooks& dst);

// Each returns false when the library raised an error (hooks.message holds its text).
bool SafeCreateDecompress(j_decompress_ptr cinfo);
bool SafeReadHeader(j_decompress_ptr cinfo);
// Reads an abbreviated stream that holds only tables (TIFF's JPEGTables): true when the
// library took it, whether or not it ended before an image.
bool SafeReadTables(j_decompress_ptr cinfo);
// Points the decompressor at size bytes of memory (size above 0).
bool SafeMemorySource(j_decompress_ptr cinfo, const unsigned char* data, unsigned long size);
bool SafeStartDecompress(j_decompress_ptr cinfo);
bool SafeReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION maxLines, JDIMENSION* got);
bool SafeFinishDecompress(j_decompress_ptr cinfo);
bool SafeCreateCompress(j_compress_ptr cinfo);
// Applies defaults, colour space, resolution, quality, sampling and progression that the
// caller stored in `setup` (a function without objects of its own).
bool SafeSetupCompress(j_compress_ptr cinfo, void (*setup)(j_compress_ptr, const void*), const void* arg);
bool SafeStartCompress(j_compress_ptr cinfo);
bool SafeWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned int length);
bool SafeWriteScanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION lines, JDIMENSION* done);
bool SafeFinishCompress(j_compress_ptr cinfo);

} // namespace ink::jpeg
