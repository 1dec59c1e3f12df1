#pragma once
// Pixel rows kept in a temporary file and brought into memory one row at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Types.h"

namespace ink {

class TFileRows {
public:
  // Creates an unlinked temporary file named "IMG…" in the temp folder holding height rows
  // of rowLen bytes. Returns null when the file cannot be created or the disk cannot hold it.
  static std::unique_ptr<TFileRows> Create(int64_t rowLen, int height);
  ~TFileRows();
  TFileRows(const TFileRows&) = delete;
  TFileRows& operator=(const TFileRows&) = delete;

  // Maps row y as the single "current" row: the previously current row is unmapped first.
  // The row is read from the file only when access holds ikdRead, and written back when it
  // is unmapped only when access held ikdWrite while it was mapped.
  uint8_t* MapCurrent(int y, TIKDataAccess access);
  // Maps an additional row kept until FreeExtra or UnmapAll.
  uint8_t* MapExtra(int y, TIKDataAccess access);
  void FreeExtra(int y);
  // Unmaps every row, writing back the writable ones.
  void UnmapAll();
  // Unmaps every row without writing anything back.
  void DiscardAll();

  // Bulk access for copies; both unmap nothing, callers UnmapAll first.
  bool ReadBytes(int64_t offset, void* dst, int64_t count) const;
  bool WriteBytes(int64_t offset, const void* src, int64_t count);
  // Copies the whole content of another file of the same size in 1 MiB chunks.
  bool CopyFrom(const TFileRows& other);

  int64_t RowLen() const { return m_rowLen; }
  int Height() const { return m_height; }
  const std::string& Name() const { return m_name; }

private:
  TFileRows(int fd, std::string name, int64_t rowLen, int height);
  void ReadRow(int y, uint8_t* dst) const;
  void WriteRow(int y, const uint8_t* src);

  int m_fd;
  std::string m_name;
  int64_t m_rowLen;
  int m_height;
  struct MappedRow {
    std::vector<uint8_t> bytes;
    bool writable = false;
  };
  int m_current = -1;
  MappedRow m_currentRow;
  std::map<int, MappedRow> m_extra;
};

} // namespace ink
