#pragma once
// Process-wide settings of the image buffers. They are meant to be set once at start-up
// (or by a test before it creates buffers) and only read afterwards.

#include <cstdint>
#include <string>

namespace ink {

// Size in bytes above which a new buffer's pixels go to a temporary file. -1 (the default)
// means: the total physical memory divided by 1.3, or 32 MiB when that cannot be read.
void SetDefaultMinFileSize(int64_t bytes);
int64_t DefaultMinFileSize();

// Folder for the temporary files of file-located buffers; empty means the system's
// temporary folder ($TMPDIR, else /tmp).
void SetTempFolder(const std::string& folder);
std::string TempFolder();

// Whether a buffer whose pixels do not fit in one block may be split into several blocks.
void SetFragmentationEnabled(bool on);
bool FragmentationEnabled();

// Whether a buffer that cannot get memory falls back to a temporary file.
void SetFileFallbackEnabled(bool on);
bool FileFallbackEnabled();

// Largest single heap block a buffer asks for (0: no limit). Lets constrained deployments
// and tests force the fragmented path without exhausting the machine.
void SetMaxMemoryBlock(uint64_t bytes);
uint64_t MaxMemoryBlock();

// Total physical memory in bytes, 0 when it cannot be read.
uint64_t PhysicalMemoryBytes();

} // namespace ink
