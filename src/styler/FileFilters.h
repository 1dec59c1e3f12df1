#pragma once
// The filter lists of the open and save dialogs. Each row names one format by its type code;
// a format whose codec is not part of this build is left out, so a dialog never offers a
// file the program cannot read or write. The "All Graphic Files" row of the open list holds
// the patterns of every row that remains.

#include <string>
#include <vector>

namespace ink {

struct TFileFilter {
  std::string Description; // "JPEG (*.jpg;*.jpeg)"
  std::string Patterns;    // "*.jpg;*.jpeg"
  int FileType = 0;        // 0 for the "All Graphic Files" row
};

// The open (and mask) dialog's list, "All Graphic Files" first.
std::vector<TFileFilter> OpenImageFilters();
// The save dialog's list.
std::vector<TFileFilter> SaveImageFilters();

// Whether the codec of a format reads (or writes) in this build.
bool CodecReads(int fileType);
bool CodecWrites(int fileType);

} // namespace ink
