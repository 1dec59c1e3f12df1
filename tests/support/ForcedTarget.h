#pragma once
// Runs the vectorised kernels on one instruction set at a time.

#include <hwy/targets.h>

#include <cstdint>
#include <vector>

namespace ink::test {

// Makes every following call of a dispatched kernel use target alone (with the portable
// code as the fallback for what was not compiled), until destroyed.
class TForcedTarget {
public:
  explicit TForcedTarget(int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  }
  ~TForcedTarget() {
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  }
  TForcedTarget(const TForcedTarget&) = delete;
  TForcedTarget& operator=(const TForcedTarget&) = delete;
};

// Every target compiled into the program that this processor can run.
inline std::vector<int64_t> EveryTarget() { return hwy::SupportedAndGeneratedTargets(); }

} // namespace ink::test
