#pragma once
// Runs a processing operation on a bare buffer and records the events it raised.

#include <functional>
#include <vector>

#include "core/Bitmap.h"
#include "ops/ImageProc.h"

namespace ink::test {

struct OperationEvents {
  std::vector<int> progress; // every OnProgress percentage, in order
  int finished = 0;          // OnFinishWork count

  bool None() const { return progress.empty() && finished == 0; }
};

inline OperationEvents RunOperation(TIKBitmap& b, const std::function<void(TImageProc&)>& op) {
  OperationEvents ev;
  TImageProc proc;
  proc.SetAttachedBitmap(&b);
  proc.OnProgress = [&](void*, int p) { ev.progress.push_back(p); };
  proc.OnFinishWork = [&](void*) { ++ev.finished; };
  op(proc);
  return ev;
}

} // namespace ink::test
