/*
 * Filters the image rows and compresses them into one zlib stream on worker threads, then hands
 * that stream to libpng as IDAT chunks. DeflateRows writes the zlib header and runs the blocks in
 * batches. Each worker's TBlockWorker filters its block together with the rows just before it, and
 * TBlockCompressor deflates it with those rows as the dictionary. On the calling thread, the
 * results are then passed to job.sink in block order, while the per-block Adler-32 sums are
 * combined. WriteImageDataAndEnd supplies a sink that gathers the bytes into IDAT chunks and
 * writes IEND after the last one.
 */
#include "io/png/ParallelDeflate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "core/Parallel.h"

namespace ink::pngio {

namespace {

// RowsPerBlock divides this by the row stride: rows of 1023 bytes give a 1024-byte stride and 256
// rows per block.
constexpr size_t kBlockBytes = 256 * 1024; // filtered bytes per block, about
constexpr size_t kWindow = 32 * 1024;      // deflate's reach, and so the dictionary's size
// The sink appends a whole piece before checking the size, so one IDAT chunk can hold more than
// this.
constexpr size_t kChunkBytes = 64 * 1024;  // IDAT chunks are written once this much is there

// Returns the neighbour closest to a + b - c, and on a tie prefers a, then b. For example, a=10,
// b=20, c=15 gives p=15, pa=5, pb=5 and pc=0, so c is returned.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters cur (prev is the row above, zeros above the first row) into out: the filter type
// byte, then n filtered bytes.
void FilterRow(TRowFilter filter, size_t bpp, const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out) {
  *out++ = static_cast<uint8_t>(filter);
  // out already points past the type byte, so the caller's buffer needs n + 1 bytes; differences
  // wrap modulo 256.
  switch (filter) {
  case TRowFilter::None: std::memcpy(out, cur, n); break;
  case TRowFilter::Sub:
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
    break;
  case TRowFilter::Up:
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
    break;
  case TRowFilter::Average:
    for (size_t i = 0; i < n; ++i) {
      const int left = i >= bpp ? cur[i - bpp] : 0;
      // The sum is taken in int so it cannot wrap: 200 + 100 = 300, and 300 >> 1 = 150.
      out[i] = static_cast<uint8_t>(cur[i] - ((left + prev[i]) >> 1));
    }
    break;
  case TRowFilter::Paeth:
    for (size_t i = 0; i < n; ++i) {
      const int left = i >= bpp ? cur[i - bpp] : 0, upLeft = i >= bpp ? prev[i - bpp] : 0;
      out[i] = static_cast<uint8_t>(cur[i] - PaethPredictor(left, prev[i], upLeft));
    }
    break;
  }
}

// One raw deflate stream, reset for every block a worker compresses.
class TBlockCompressor {
public:
  TBlockCompressor(int level, int strategy) {
    // Window bits of -15 give raw deflate with a 32 KB window and no zlib header or trailer, since
    // DeflateRows writes those itself. A failed init leaves m_ready false, so every Compress
    // returns false.
    m_ready = deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
  }
  ~TBlockCompressor() {
    if (m_ready) deflateEnd(&m_z);
  }
  TBlockCompressor(const TBlockCompressor&) = delete;
  TBlockCompressor& operator=(const TBlockCompressor&) = delete;

  // Compresses in after the dictionary dict into out: the last block ends the stream, every
  // other one ends with a sync flush on a byte boundary.
  bool Compress(const uint8_t* dict, size_t dictLen, const uint8_t* in, size_t inLen, bool last,
                std::vector<uint8_t>& out) {
    // The reset clears all state from the previous block; the dictionary can only be set after it.
    if (!m_ready || deflateReset(&m_z) != Z_OK) return false;
    if (dictLen > 0 && deflateSetDictionary(&m_z, dict, static_cast<uInt>(dictLen)) != Z_OK) return false;
    m_z.next_in = const_cast<Bytef*>(in);
    m_z.avail_in = static_cast<uInt>(inLen);
    // deflateBound plus a small margin for the flush marker usually suffices; the loop below
    // doubles the buffer when it does not.
    out.resize(deflateBound(&m_z, static_cast<uLong>(inLen)) + 64);
    size_t used = 0;
    for (;;) {
      m_z.next_out = out.data() + used;
      m_z.avail_out = static_cast<uInt>(out.size() - used);
      const int r = deflate(&m_z, last ? Z_FINISH : Z_SYNC_FLUSH);
      used = out.size() - m_z.avail_out;
      if (r == Z_STREAM_ERROR) return false;
      // With a sync flush, room left over means deflate has emitted all input and the marker,
      // while a full buffer may hide pending output. With Z_FINISH, only Z_STREAM_END means the
      // stream is complete.
      if (last ? r == Z_STREAM_END : m_z.avail_out > 0) break;
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return true;
  }

private:
  z_stream m_z{};
  bool m_ready = false;
};

// ok stays false unless Compress succeeds; DeflateRows reports a false ok as OutOfMemory.
struct TBlockResult {
  std::vector<uint8_t> data; // compressed
  uLong adler = 1;           // of the filtered bytes of the block
  size_t length = 0;         // filtered bytes of the block
  bool ok = false;
};

// The rows of one block, filtered, behind the filtered rows before it that serve as its
// dictionary.
class TBlockWorker {
public:
  // m_job is a reference, so the job must outlive the worker.
  TBlockWorker(const TRowDeflate& job, int strategy) : m_job(job), m_z(job.level, strategy) {}

  // Rows from d0 are refiltered so the dictionary bytes equal what the previous block compressed.
  // m_prev is read from row d0-1 so that row d0 filters as it did there. Zeros are used only above
  // row 0. For example, with rowBytes 1024 the stride is 1025, giving 255 rows per block and
  // dictRows 32, so block 1 starts at y0=255 and d0=223.
  void Run(int block, int blocks, TBlockResult& result) {
    const size_t stride = m_job.rowBytes + 1;
    const int perBlock = RowsPerBlock(m_job.rowBytes);
    const int y0 = block * perBlock, y1 = std::min(m_job.height, y0 + perBlock);
    const int dictRows = static_cast<int>((kWindow + stride - 1) / stride);
    const int d0 = std::max(0, y0 - dictRows);
    m_filtered.resize(static_cast<size_t>(y1 - d0) * stride);
    m_cur.resize(m_job.rowBytes);
    m_prev.assign(m_job.rowBytes, 0);
    if (d0 > 0) m_job.row(d0 - 1, m_prev.data());
    for (int y = d0; y < y1; ++y) {
      m_job.row(y, m_cur.data());
      FilterRow(m_job.filter, static_cast<size_t>(m_job.pixelBytes), m_cur.data(), m_prev.data(), m_job.rowBytes,
                m_filtered.data() + static_cast<size_t>(y - d0) * stride);
      m_cur.swap(m_prev);
    }
    const size_t before = static_cast<size_t>(y0 - d0) * stride;
    // The 32 rows before a block cover 32800 bytes, but only the last 32768 bytes form the
    // dictionary.
    const size_t dictLen = std::min(before, kWindow);
    const uint8_t* in = m_filtered.data() + before;
    result.length = static_cast<size_t>(y1 - y0) * stride;
    // This is the checksum of this block alone; DeflateRows joins the checksums in block order.
    result.adler = adler32(adler32(0, nullptr, 0), in, static_cast<uInt>(result.length));
    // Only the final block gets Z_FINISH and ends the stream.
    result.ok = m_z.Compress(in - dictLen, dictLen, in, result.length, block == blocks - 1, result.data);
  }

private:
  const TRowDeflate& m_job;
  TBlockCompressor m_z;
  std::vector<uint8_t> m_filtered, m_cur, m_prev;
};

// The zlib header deflate itself writes for this level without a preset dictionary.
void ZlibHeader(int level, uint8_t out[2]) {
  // 0x78 is the CMF byte for deflate with a 32 KB window; FLEVEL sits in bits 6-7. The addition
  // makes the pair a multiple of 31: level 6 gives 0x7880 (30848, remainder 3), so 28 is added,
  // giving 0x789C.
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

struct TChunk {
  const char* name;
  const uint8_t* data;
  size_t size;
};

// This lets png_write_chunk run through SafeCall, so a libpng error becomes a false return instead
// of a jump out of this code.
void WriteChunk(png_structp png, png_infop, const void* arg) {
  const auto& c = *static_cast<const TChunk*>(arg);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(c.name), c.data, c.size);
}

} // namespace

// Rows wider than a block still get one row per block.
int RowsPerBlock(size_t rowBytes) {
  const size_t rows = kBlockBytes / (rowBytes + 1);
  return static_cast<int>(std::clamp<size_t>(rows, 1, 1u << 20));
}

bool SingleRowFilter(int pngFilterFlags, TRowFilter& filter) {
  switch (pngFilterFlags) {
  case PNG_FILTER_NONE: filter = TRowFilter::None; return true;
  case PNG_FILTER_SUB: filter = TRowFilter::Sub; return true;
  case PNG_FILTER_UP: filter = TRowFilter::Up; return true;
  case PNG_FILTER_AVG: filter = TRowFilter::Average; return true;
  case PNG_FILTER_PAETH: filter = TRowFilter::Paeth; return true;
  default: return false;
  }
}

TDeflateStatus DeflateRows(const TRowDeflate& job) {
  // Rejected sizes are reported as OutOfMemory.
  if (job.height <= 0 || job.rowBytes == 0 || job.rowBytes > (1u << 30)) return TDeflateStatus::OutOfMemory;
  const int level = std::clamp(job.level, 0, 9);
  TRowDeflate settled = job;
  settled.level = level;
  // The strategy libpng picks: filtered rows suit Z_FILTERED, unfiltered ones the default.
  const int strategy = job.filter == TRowFilter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  const int perBlock = RowsPerBlock(job.rowBytes);
  // The rounding up is done in 64 bits so that height + perBlock cannot overflow int.
  const int blocks = static_cast<int>((static_cast<int64_t>(job.height) + perBlock - 1) / perBlock);
  // A few blocks per worker at a time bound the memory held for the ones not yet written.
  const int batch = 4 * WorkerThreadCount();
  uint8_t header[2];
  ZlibHeader(level, header);
  if (!job.sink(header, 2)) return TDeflateStatus::Stopped;
  uLong adler = adler32(0, nullptr, 0);
  try {
    // Slots are reused for each batch and indexed by position within it. Because every block
    // writes only its own slot, the output does not depend on how the bands are split.
    std::vector<TBlockResult> results(static_cast<size_t>(batch));
    for (int first = 0; first < blocks; first += batch) {
      const int count = std::min(batch, blocks - first);
      // Each band builds its own worker, with its own z_stream and buffers, so threads share only
      // the job and the results vector.
      ParallelBands(count, 1, [&](int begin, int end) {
        TBlockWorker worker(settled, strategy);
        for (int i = begin; i < end; ++i) worker.Run(first + i, blocks, results[static_cast<size_t>(i)]);
      });
      for (int i = 0; i < count; ++i) {
        TBlockResult& r = results[static_cast<size_t>(i)];
        if (!r.ok) return TDeflateStatus::OutOfMemory;
        // adler32_combine needs the byte length of the part being appended.
        adler = adler32_combine(adler, r.adler, static_cast<z_off_t>(r.length));
        if (!job.sink(r.data.data(), r.data.size())) return TDeflateStatus::Stopped;
      }
      // The last batch can run past height, so the count is capped at it.
      const int rowsDone = static_cast<int>(std::min<int64_t>(job.height, int64_t{first + count} * perBlock));
      if (job.progress && !job.progress(rowsDone)) return TDeflateStatus::Stopped;
    }
  } catch (const std::bad_alloc&) {
    return TDeflateStatus::OutOfMemory;
  }
  // zlib stores the Adler-32 trailer big-endian.
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  return job.sink(trailer, 4) ? TDeflateStatus::Ok : TDeflateStatus::Stopped;
}

TDeflateStatus WriteImageDataAndEnd(png_structp png, png_infop info, TPngContext&, TRowDeflate job) {
  std::vector<uint8_t> pending;
  bool writeFailed = false;
  auto flush = [&] {
    if (pending.empty()) return true;
    const TChunk idat{"IDAT", pending.data(), pending.size()};
    if (!SafeCall(png, WriteChunk, info, &idat)) {
      writeFailed = true;
      return false;
    }
    pending.clear();
    return true;
  };
  job.sink = [&](const uint8_t* data, size_t size) {
    pending.insert(pending.end(), data, data + size);
    // A flush happens only once pending reaches kChunkBytes. If it fails, the sink returns false,
    // which DeflateRows reports as Stopped.
    return pending.size() < kChunkBytes || flush();
  };
  TDeflateStatus status;
  try {
    pending.reserve(2 * kChunkBytes);
    status = DeflateRows(job);
  } catch (const std::bad_alloc&) {
    status = TDeflateStatus::OutOfMemory;
  }
  // This is checked before status, because a failed chunk write reaches here as Stopped.
  if (writeFailed) return TDeflateStatus::WriteFailed;
  if (status != TDeflateStatus::Ok) return status;
  // The bytes still pending become the last IDAT chunk, which must come before IEND.
  if (!flush()) return TDeflateStatus::WriteFailed;
  const TChunk end{"IEND", nullptr, 0};
  return SafeCall(png, WriteChunk, info, &end) ? TDeflateStatus::Ok : TDeflateStatus::WriteFailed;
}

} // namespace ink::pngio
