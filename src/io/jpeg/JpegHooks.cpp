// Source, destination and error hooks of libjpeg; JpegHooks.h says how library errors are
// contained.

#include "io/jpeg/JpegHooks.h"

#include <jerror.h>

#include "io/common/GuardedStream.h"
#include "io/jpeg/JpegFormat.h"

namespace ink::jpeg {

namespace {

// The cast holds because InstallErrorHooks points err at pub, the first member of TErrorHooks, so
// err and the TErrorHooks object share an address.
TErrorHooks* HooksOf(j_common_ptr c) { return reinterpret_cast<TErrorHooks*>(c->err); }

void ErrorExit(j_common_ptr c) {
  TErrorHooks* h = HooksOf(c);
  (*c->err->format_message)(c, h->message);
  // The message is formatted before jumping so that the Safe* caller can read it from h->message.
  // The jump lands in the setjmp of the Safe* function that is running, where the non-zero value
  // makes it return false.
  std::longjmp(h->jump, 1);
}

// Warnings (level -1) are counted and the first one's text is kept for the caller to report;
// trace messages are ignored; nothing is printed.
void EmitMessage(j_common_ptr c, int level) {
  // Levels 0 and above are trace messages; only level -1 is a warning.
  if (level >= 0) return;
  TErrorHooks* h = HooksOf(c);
  // With three warnings, firstWarning holds the text of the first one and lastWarning the code of
  // the third.
  if (h->warnings == 0) (*c->err->format_message)(c, h->firstWarning);
  ++h->warnings;
  h->lastWarning = c->err->msg_code;
  // This keeps the library's own counter in step, as the default handler would.
  c->err->num_warnings++;
}

void OutputMessage(j_common_ptr) {}

// ---- source
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TSourceHooks*>(cinfo->src);
  bool threw = false;
  // These hooks run inside library calls, which a C++ exception must not cross, so the read goes
  // through the guarded form. threw flags a stream failure.
  const size_t n = io::GuardedRead(*src->stream, src->buffer.data(), src->buffer.size(), &threw);
  if (threw) src->progress->Abort(); // a failing stream is a failed load, not a short file
  if (n == 0) {
    // The stream is exhausted: hand the decoder an end-of-image marker so it ends cleanly
    // (it pads missing rows and warns). Without any data at all the load has failed.
    if (!src->started) src->progress->Abort();
    // This flag tells SkipInputData to stop refilling once the stream has run dry.
    src->insertedEoi = true;
    // The warning goes through EmitMessage, so a cut file shows up in the warning count and as the
    // last warning code.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEoi;
    src->pub.bytes_in_buffer = 2;
    // Returning FALSE would signal suspension, which none of the Safe* callers handle.
    return TRUE;
  }
  src->started = true;
  src->pub.next_input_byte = src->buffer.data();
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes) {
  auto* src = reinterpret_cast<TSourceHooks*>(cinfo->src);
  if (numBytes <= 0) return;
  // Example: with 100 bytes buffered, a skip of 70000 leaves 69900 after the first refill and 4364
  // after the second, which then fits into the fresh 65536-byte buffer.
  while (numBytes > static_cast<long>(src->pub.bytes_in_buffer)) {
    numBytes -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
    // The two fake end-of-image bytes stay unskipped, so the decoder still meets the marker.
    if (src->insertedEoi) return;
  }
  src->pub.next_input_byte += numBytes;
  src->pub.bytes_in_buffer -= static_cast<size_t>(numBytes);
}

void TermSource(j_decompress_ptr) {}

// ---- destination
void InitDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<TDestHooks*>(cinfo->dest);
  dst->pub.next_output_byte = dst->buffer.data();
  dst->pub.free_in_buffer = dst->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<TDestHooks*>(cinfo->dest);
  // The library calls this only when the buffer is full, so the whole buffer is written. After a
  // failure nothing more is written, but the buffer is still reset so compression runs to its end
  // and the caller sees the abort.
  if (!dst->failed && io::GuardedWrite(*dst->stream, dst->buffer.data(), dst->buffer.size()) != dst->buffer.size()) {
    dst->failed = true;
    dst->progress->Abort();
  }
  dst->pub.next_output_byte = dst->buffer.data();
  dst->pub.free_in_buffer = dst->buffer.size();
  return TRUE;
}

void TermDestination(j_compress_ptr) {}

} // namespace

jpeg_error_mgr* InstallErrorHooks(TErrorHooks& h) {
  // jpeg_std_error fills in every default handler; only these three are replaced.
  jpeg_std_error(&h.pub);
  h.pub.error_exit = ErrorExit;
  h.pub.emit_message = EmitMessage;
  h.pub.output_message = OutputMessage;
  return &h.pub;
}

void InstallSource(j_decompress_ptr cinfo, TSourceHooks& src, TStream& stream, const TProgressRec& progress) {
  src.stream = &stream;
  src.progress = &progress;
  src.buffer.resize(kHookBufferSize);
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  // An empty buffer makes the library's first read call FillInputBuffer.
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;
  cinfo->src = &src.pub;
}

void InstallDest(j_compress_ptr cinfo, TDestHooks& dst, TStream& stream, const TProgressRec& progress) {
  dst.stream = &stream;
  dst.progress = &progress;
  // The buffer is sized here because InitDestination takes its size when compression starts.
  dst.buffer.resize(kHookBufferSize);
  dst.pub.init_destination = InitDestination;
  dst.pub.empty_output_buffer = EmptyOutputBuffer;
  dst.pub.term_destination = TermDestination;
  cinfo->dest = &dst.pub;
}

void FlushDest(TDestHooks& dst) {
  // This is the part filled since the last full block: for example, 1000 bytes free leaves 64536
  // to write.
  const size_t n = dst.buffer.size() - dst.pub.free_in_buffer;
  if (!dst.failed && n > 0 && io::GuardedWrite(*dst.stream, dst.buffer.data(), n) != n) {
    dst.failed = true;
    dst.progress->Abort();
  }
  // The buffer is reset so that a second flush writes nothing.
  dst.pub.next_output_byte = dst.buffer.data();
  dst.pub.free_in_buffer = dst.buffer.size();
}

// ---- calls that may raise library errors -----------------------------------------------
// Each sets the jump point and makes one call; none owns anything.

#define INK_JPEG_GUARD(cinfo)                                                                                \
  if (setjmp(HooksOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false

bool SafeCreateDecompress(j_decompress_ptr cinfo) {
  // setjmp returns 0 when it sets the jump point. The jump point lives in this frame, so each
  // library call needs its own wrapper, because the frame must still be active when ErrorExit
  // jumps.
  INK_JPEG_GUARD(cinfo);
  jpeg_create_decompress(cinfo);
  return true;
}

bool SafeReadHeader(j_decompress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  return jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
}

bool SafeReadTables(j_decompress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  // FALSE lets a stream that holds only tables end without raising an error.
  const int rc = jpeg_read_header(cinfo, FALSE);
  return rc == JPEG_HEADER_TABLES_ONLY || rc == JPEG_HEADER_OK;
}

bool SafeMemorySource(j_decompress_ptr cinfo, const unsigned char* data, unsigned long size) {
  INK_JPEG_GUARD(cinfo);
  jpeg_mem_src(cinfo, data, size);
  return true;
}

bool SafeStartDecompress(j_decompress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  return jpeg_start_decompress(cinfo) == TRUE;
}

bool SafeReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION maxLines, JDIMENSION* got) {
  INK_JPEG_GUARD(cinfo);
  *got = jpeg_read_scanlines(cinfo, rows, maxLines);
  return true;
}

bool SafeFinishDecompress(j_decompress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  jpeg_finish_decompress(cinfo);
  return true;
}

bool SafeCreateCompress(j_compress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  jpeg_create_compress(cinfo);
  return true;
}

bool SafeSetupCompress(j_compress_ptr cinfo, void (*setup)(j_compress_ptr, const void*), const void* arg) {
  INK_JPEG_GUARD(cinfo);
  // A library error raised inside setup comes back here as false. Objects in setup would have
  // their destructors skipped by the jump.
  setup(cinfo, arg);
  return true;
}

bool SafeStartCompress(j_compress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool SafeWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned int length) {
  INK_JPEG_GUARD(cinfo);
  jpeg_write_marker(cinfo, code, data, length);
  return true;
}

bool SafeWriteScanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION lines, JDIMENSION* done) {
  INK_JPEG_GUARD(cinfo);
  *done = jpeg_write_scanlines(cinfo, rows, lines);
  return true;
}

bool SafeFinishCompress(j_compress_ptr cinfo) {
  INK_JPEG_GUARD(cinfo);
  // term_destination is empty, so the bytes still in the buffer reach the stream only through
  // FlushDest afterwards.
  jpeg_finish_compress(cinfo);
  return true;
}

#undef INK_JPEG_GUARD

} // namespace ink::jpeg
