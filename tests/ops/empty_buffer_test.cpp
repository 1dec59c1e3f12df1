// Operations on an empty buffer. The format check passes (the buffer only takes the accepted
// format, having no pixels to convert) and each operation then follows its own rule: most
// run over no rows and finish with progress 100 and the finish event; scaling does nothing.
// A mask more than 124 times wider than high makes such a buffer: its 0-row thumbnail is
// turned grey.

#include <gtest/gtest.h>

#include <functional>

#include "core/Bitmap.h"
#include "support/OperationHarness.h"
#include "ops/ImageProc.h"

namespace ink {
namespace {

using test::RunOperation;

TEST(EmptyBuffer, EachOperationFollowsItsOwnRule) {
  const struct {
    const char* name;
    std::function<void(TImageProc&)> op;
    TIKPixelFormat before, after;
    bool finishes;
  } cases[] = {
      {"Blur", [](TImageProc& p) { p.Blur(3); }, iknull, ik24RGB, true},
      {"Blur of an empty grey buffer", [](TImageProc& p) { p.Blur(3); }, ik8g, ik8g, true},
      {"Fill", [](TImageProc& p) { p.Fill(TColor{0x123456}); }, iknull, iknull, true},
      {"Negative", [](TImageProc& p) { p.Negative(); }, ik1g, ik1g, true},
      {"ConvertToGray", [](TImageProc& p) { p.ConvertToGray(); }, iknull, ik24RGB, true},
      {"ConvertToGray of an empty grey buffer", [](TImageProc& p) { p.ConvertToGray(); }, ik8g, ik24RGB, true},
      {"WhiteBalance_AutoWhite", [](TImageProc& p) { p.WhiteBalance_AutoWhite(); }, iknull, ik24RGB, true},
      {"HSLvar", [](TImageProc& p) { p.HSLvar(10, 10, 10); }, iknull, ik24RGB, true},
      {"Sharpen", [](TImageProc& p) { p.Sharpen(3, 2); }, iknull, ik24RGB, true},
      {"ConvertTo", [](TImageProc& p) { p.ConvertTo(5, ikOrdered); }, iknull, ik24RGB, true},
      {"ConvertToBWThreshold", [](TImageProc& p) { p.ConvertToBWThreshold(128); }, iknull, ik1g, true},
      {"ConvertToBWLocalThreshold", [](TImageProc& p) { p.ConvertToBWLocalThreshold(4, iktMean, 4); }, ik24RGB,
       ik1g, true},
      {"ConvertTo24Bit", [](TImageProc& p) { p.ConvertTo24Bit(); }, ik1g, ik24RGB, true},
      {"ConvertTo24Bit of a buffer that is not ik1g", [](TImageProc& p) { p.ConvertTo24Bit(); }, iknull, iknull,
       false},
      {"RemoveNoise", [](TImageProc& p) { p.RemoveNoise(10, false); }, iknull, ik1g, true},
      {"RemoveNoise without passes", [](TImageProc& p) { p.RemoveNoise(0, false); }, iknull, ik1g, false},
      {"Flip", [](TImageProc& p) { p.Flip(fdHorizontal); }, ik24RGB, ik24RGB, true},
      {"Rotate", [](TImageProc& p) { p.Rotate(90); }, ik24RGB, ik24RGB, true},
      {"Rotate by 0", [](TImageProc& p) { p.Rotate(0); }, ik24RGB, ik24RGB, false},
      {"Resample", [](TImageProc& p) { p.Resample(10, 10, rfLanczos3); }, ik24RGB, ik24RGB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    b.SetPixelFormat(c.before);
    ASSERT_EQ(b.PixelFormat(), c.before);
    const auto ev = RunOperation(b, c.op);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), c.after);
    if (c.finishes) {
      ASSERT_FALSE(ev.progress.empty());
      EXPECT_EQ(ev.progress.back(), 100);
      EXPECT_EQ(ev.finished, 1);
    } else {
      EXPECT_TRUE(ev.None());
    }
  }
}

TEST(EmptyBuffer, ResampleToFromAnEmptySourceLeavesTheTargetAlone) {
  TIKBitmap empty;
  TIKBitmap target(3, 3, ik24RGB);
  const auto ev = RunOperation(empty, [&](TImageProc& p) { p.ResampleTo(target, 10, 10, rfLanczos3, false); });
  EXPECT_TRUE(ev.None());
  EXPECT_EQ(target.Width(), 3);
}

} // namespace
} // namespace ink
