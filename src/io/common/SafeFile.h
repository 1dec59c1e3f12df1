#pragma once
// Writing a file without ever leaving a partial one: the bytes go to a new temporary file in
// the target's folder, which replaces the target by a rename only once everything was
// written. A failed or abandoned write removes the temporary file and leaves any existing
// file of that name untouched.

#include <memory>
#include <string>

#include "core/Checked.h"
#include "core/Stream.h"

namespace ink::io {

class TSafeFileWriter {
public:
  // Creates the temporary file next to target. Fails with the system's error text when the
  // folder cannot take a new file or target exists but may not be replaced (not writable,
  // a folder).
  static Result<std::unique_ptr<TSafeFileWriter>> Create(const std::string& target);
  ~TSafeFileWriter(); // removes the temporary file unless Commit succeeded
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  TStream& Stream() { return *m_stream; }
  const std::string& TempPath() const { return m_temp; }
  // The errno of the first write the system refused (ENOSPC, EFBIG, EIO), 0 when none did:
  // the reason a codec's short write has.
  int WriteError() const;
  // Flushes, closes and renames the temporary file over the target.
  Result<void> Commit();

private:
  TSafeFileWriter() = default;
  std::string m_target;
  std::string m_temp;
  std::unique_ptr<TStream> m_stream;
  bool m_committed = false;
};

// Removes the temporary file of every writer still at work and refuses new ones (Create and
// Commit fail from then on), for a program about to end on a signal: it leaves neither a
// temporary file nor a half-written target behind. Call it from a normal thread, not from a
// signal handler.
void AbandonTemporaryFiles();

} // namespace ink::io
