#pragma once
// Stream calls made from inside a C library's callbacks. An exception must never unwind
// through the library's frames (C code does not expect it and would be left half-way through
// updating its own state), so a stream that throws (a memory stream that cannot grow, say)
// counts as one that moved no bytes; the callback then reports the failure the library's way.

#include <cstddef>

#include "core/Stream.h"

namespace ink::io {

// threw, when given, says whether the stream failed rather than ran out of bytes.
inline size_t GuardedRead(TStream& stream, void* buffer, size_t count, bool* threw = nullptr) noexcept {
  try {
    return stream.Read(buffer, count);
  } catch (...) {
    if (threw) *threw = true;
    return 0;
  }
}

inline size_t GuardedWrite(TStream& stream, const void* buffer, size_t count) noexcept {
  try {
    return stream.Write(buffer, count);
  } catch (...) {
    return 0;
  }
}

} // namespace ink::io
