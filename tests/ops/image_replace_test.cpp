// Operations that put a new image in place of the old one keep the buffer's own attributes.

#include <gtest/gtest.h>

#include <functional>

#include "ops/ImageProc.h"
#include "ops/ImageReplace.h"
#include "support/BitmapTestUtil.h"
#include "support/OperationHarness.h"

namespace ink {
namespace {

// Each case gets a fresh noisy 24-bit bitmap with many attributes set away from their defaults,
// runs its operation through the harness, and then reads every attribute back.
TEST(ImageReplace, EveryReplacingOperationKeepsTheBuffersAttributes) {
  // Named cases, so that a failure says which operation lost an attribute; the third case chains
  // two replacing operations on the same bitmap.
  const struct {
    const char* name;
    std::function<void(TImageProc&)> op;
  } cases[] = {
      {"ConvertToBWThreshold", [](TImageProc& p) { p.ConvertToBWThreshold(100); }},
      {"ConvertToBWLocalThreshold", [](TImageProc& p) { p.ConvertToBWLocalThreshold(4, iktMean, 4); }},
      {"threshold and back to 24 bits", [](TImageProc& p) { p.ConvertToBWThreshold(100); p.ConvertTo24Bit(); }},
      {"Rotate 90", [](TImageProc& p) { p.Rotate(90); }},
      {"Rotate 30", [](TImageProc& p) { p.Rotate(30); }},
      {"Resample", [](TImageProc& p) { p.Resample(9, 5, rfTriangle); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bitmap is rebuilt inside the loop, so each case starts from the same pixels and settings
    // whatever the previous case did.
    TIKBitmap b = test::MakeNoise(12, 7, ik24RGB, 3);
    b.SetDefaultDitherMethod(ikOrdered);
    b.SetBlackValue(3);
    b.SetWhiteValue(250);
    // Channels 0 to 3 get offsets 10 to 13, so the check at the end can tell them apart.
    for (int i = 0; i < 4; ++i) b.SetChannelOffset(i, 10 + i);
    b.SetEnableChannelOffset(true);
    b.SetContrast(-12);
    b.SetMinFileSize(1 << 20);
    b.SetMemoryAllocator(ikmaRuntime);
    b.SetCanvasCurrentAlpha(77);
    test::RunOperation(b, c.op);
    EXPECT_EQ(b.DefaultDitherMethod(), ikOrdered);
    EXPECT_EQ(b.BlackValue(), 3);
    EXPECT_EQ(b.WhiteValue(), 250);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.ChannelOffset(i), 10 + i);
    EXPECT_TRUE(b.EnableChannelOffset());
    EXPECT_EQ(b.Contrast(), -12);
    EXPECT_EQ(b.MinFileSize(), 1 << 20);
    EXPECT_EQ(b.MemoryAllocator(), ikmaRuntime);
    EXPECT_EQ(b.CanvasCurrentAlpha(), 77);
    // Access is never set here, yet it must come out read-write after the replacement.
    EXPECT_EQ(b.Access(), ikdReadWrite);
  }
}

} // namespace
} // namespace ink
