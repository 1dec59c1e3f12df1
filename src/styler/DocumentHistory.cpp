/*
 * Keeps the undo and redo snapshot stacks within a byte budget and an entry count; every change
 * recounts the bytes and trims the oldest undo entries first, then the farthest redo entries.
 */
#include "styler/DocumentHistory.h"

#include <algorithm>

#include "core/BitmapSettings.h"

namespace ink {

uint64_t DefaultHistoryBudget() {
  constexpr uint64_t kMiB = 1024 * 1024;
  const uint64_t physical = PhysicalMemoryBytes();
  if (physical == 0) return 256 * kMiB;
  // Example: 16 GiB of memory gives the 2 GiB ceiling; 256 MiB gives 32 MiB, raised to 64 MiB.
  return std::clamp<uint64_t>(physical / 8, 64 * kMiB, 2048 * kMiB);
}

void TDocumentHistory::SetBudget(uint64_t bytes) {
  m_budget = bytes;
  Trim();
}

void TDocumentHistory::Record(std::unique_ptr<TDocumentSnapshot> before, int mergeKey) {
  m_redo.clear();
  // Merges is asked before the new key is stored, so a drag keeps its first entry and later ones
  // are dropped.
  const bool merge = Merges(mergeKey);
  m_mergeKey = mergeKey;
  if (!merge && before) m_undo.push_back(std::move(before));
  m_bytes = Size(m_undo);
  Trim();
}

std::unique_ptr<TDocumentSnapshot> TDocumentHistory::TakeUndo() {
  // Undo and redo end any merge, so the next slider drag starts a step of its own.
  m_mergeKey = 0;
  if (m_undo.empty()) return nullptr;
  std::unique_ptr<TDocumentSnapshot> e = std::move(m_undo.back());
  m_undo.pop_back();
  m_bytes -= e->Bytes();
  return e;
}

std::unique_ptr<TDocumentSnapshot> TDocumentHistory::TakeRedo() {
  m_mergeKey = 0;
  if (m_redo.empty()) return nullptr;
  std::unique_ptr<TDocumentSnapshot> e = std::move(m_redo.back());
  m_redo.pop_back();
  m_bytes -= e->Bytes();
  return e;
}

void TDocumentHistory::PushRedo(std::unique_ptr<TDocumentSnapshot> entry) {
  if (!entry) {
    m_redo.clear();
  } else {
    m_redo.push_back(std::move(entry));
  }
  m_bytes = Size(m_undo) + Size(m_redo);
  Trim();
}

void TDocumentHistory::PushUndo(std::unique_ptr<TDocumentSnapshot> entry) {
  if (!entry) {
    m_undo.clear();
  } else {
    m_undo.push_back(std::move(entry));
  }
  m_bytes = Size(m_undo) + Size(m_redo);
  Trim();
}

void TDocumentHistory::Clear() {
  m_undo.clear();
  m_redo.clear();
  m_bytes = 0;
  m_mergeKey = 0;
}

void TDocumentHistory::Trim() {
  m_bytes = Size(m_undo) + Size(m_redo);
  auto over = [this] { return m_bytes > m_budget || m_undo.size() + m_redo.size() > kMaxEntries; };
  // An entry alone over the budget is removed as well, so that command cannot be undone.
  while (over() && !m_undo.empty()) {
    m_bytes -= m_undo.front()->Bytes();
    m_undo.pop_front();
  }
  while (over() && !m_redo.empty()) {
    m_bytes -= m_redo.front()->Bytes();
    m_redo.pop_front();
  }
  // With no undo entry left there is nothing to merge into, so the key is reset.
  if (m_undo.empty()) m_mergeKey = 0;
}

uint64_t TDocumentHistory::Size(const std::deque<std::unique_ptr<TDocumentSnapshot>>& stack) {
  uint64_t total = 0;
  for (const auto& e : stack) total += e->Bytes();
  return total;
}

} // namespace ink
