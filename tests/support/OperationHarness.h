#pragma once
// The harness of the operation tests: runs a processing operation on a bare buffer through a
// fresh processing object and records the events it raised.
//
// Header only: the support library itself links the image core alone, and only the tests
// of the operations and above include this.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Bitmap.h"
#include "ops/ImageProc.h"

namespace ink::test {

struct OperationEvents {
  std::vector<int> progress; // every OnProgress percentage, in order
  int finished = 0;          // OnFinishWork count

  bool None() const { return progress.empty() && finished == 0; }
  // Progress stays within 0..99 until a single final 100, followed by one finish event.
  void ExpectFinishedOnce() const {
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_LT(progress[i], 100);
      EXPECT_GE(progress[i], 0);
    }
  }
};

// Attaches a fresh processing object to b and runs op on it; op may set the object up
// (background, automatic conversion) before it calls the operation.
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
