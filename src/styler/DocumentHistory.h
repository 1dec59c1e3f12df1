#pragma once
// TDocumentHistory: the undo and redo stacks of the stylized document.
//
// Each entry is a snapshot of what one command changed (TDocumentSnapshot), taken before the
// command ran. Undoing swaps: the entry's parts are captured again as they are now, the
// entry is put back, and the fresh capture becomes the redo entry (and the other way round).
//
// Memory is bounded twice over:
//   - a byte budget over all undo and redo entries together: by default an eighth of the
//     machine's physical memory, at least 64 MiB and at most 2 GiB (256 MiB when the
//     physical memory cannot be read). Pixels are stored packed (TPackedBitmap), so a
//     stylized document usually costs well under its five layers' raw size;
//   - at most kMaxEntries entries.
// When a new entry overflows either bound, the oldest undo entries go first, then the redo
// entries farthest from the present. An entry larger than the whole budget is not kept: that
// command simply cannot be undone. A budget of 0 turns the history off: the document then
// takes no snapshots at all (the command line, which never undoes, works that way).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "styler/DocumentSnapshot.h"

namespace ink {

// The default byte budget, from the physical memory as described above.
uint64_t DefaultHistoryBudget();

class TDocumentHistory {
public:
  static constexpr size_t kMaxEntries = 100;

  explicit TDocumentHistory(uint64_t budget = DefaultHistoryBudget()) : m_budget(budget) {}

  uint64_t Budget() const { return m_budget; }
  void SetBudget(uint64_t bytes);
  uint64_t BytesHeld() const { return m_bytes; }

  // A new command's entry; drops every redo entry. Consecutive entries with the same
  // non-zero mergeKey (one slider dragged) become one step: the first one is kept.
  void Record(std::unique_ptr<TDocumentSnapshot> before, int mergeKey = 0);
  // Whether an entry with this key would merge into the last one (nothing need be captured).
  bool Merges(int mergeKey) const { return mergeKey != 0 && mergeKey == m_mergeKey && !m_undo.empty(); }
  // Ends merging: the next entry starts a step of its own.
  void BreakMerge() { m_mergeKey = 0; }

  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  size_t UndoCount() const { return m_undo.size(); }
  size_t RedoCount() const { return m_redo.size(); }
  // The most recent entry of one stack, removed from it.
  std::unique_ptr<TDocumentSnapshot> TakeUndo();
  std::unique_ptr<TDocumentSnapshot> TakeRedo();
  // Where an undone (redone) entry's counterpart goes. A null entry (its capture ran out of
  // memory) clears the stack instead, since the steps beyond it can no longer be reached.
  void PushRedo(std::unique_ptr<TDocumentSnapshot> entry);
  void PushUndo(std::unique_ptr<TDocumentSnapshot> entry);
  void Clear();

private:
  void Trim();
  static uint64_t Size(const std::deque<std::unique_ptr<TDocumentSnapshot>>& stack);

  uint64_t m_budget;
  uint64_t m_bytes = 0;
  int m_mergeKey = 0;
  std::deque<std::unique_ptr<TDocumentSnapshot>> m_undo; // oldest first
  std::deque<std::unique_ptr<TDocumentSnapshot>> m_redo; // farthest first
};

} // namespace ink
