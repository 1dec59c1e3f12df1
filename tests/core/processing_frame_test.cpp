/*
 * Exercises TImageProcFrame and TProcessingScope against a fake host view and against bare
 * attached bitmaps. Each operation takes the same path: a TProcessingScope is opened on the frame
 * with the accepted formats, the format check may convert the target, the operation writes the
 * rectangle X1..X2 by Y1..Y2, and Done marks success before the scope ends. What leaving the scope
 * raises (progress 100, the finish event, a host refresh) is checked against how the operation
 * ended. The selection mask decides which pixels a finished operation may change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ProcessingFrame.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

// A minimal view: one buffer, a selection mask, counters for the notices.
class FakeHost : public TImageHost {
public:
  // Starts as 40 by 30 ik24RGB noise; a test that needs another picture replaces it before
  // attaching the host.
  TIKBitmap bitmap = test::MakeNoise(40, 30, ik24RGB, 3);
  TIKMask mask;
  int changes = 0;
  // The frame fills and empties this through Add/RemoveBufferListener, so a test can see that
  // attaching registers exactly one listener and detaching removes it.
  std::vector<TBufferListener*> listeners;

  TIKBitmap* HostBitmap() override { return &bitmap; }
  // The frame reports this back through Background() once the host is attached, as checked after
  // painting.
  TColor HostBackground() const override { return 0x123456; }
  const TIKMask* HostSelectionMask() const override { return &mask; }
  // Counts refreshes; the scope table expects 0 or 1 depending on how the frame was used and how
  // the operation ended.
  void HostImageChanged() override { ++changes; }
  int HostDpiX() const override { return 72; }
  int HostDpiY() const override { return 72; }
  void SetHostDpi(int, int) override {}
  void AddBufferListener(TBufferListener* l) override { listeners.push_back(l); }
  void RemoveBufferListener(TBufferListener* l) override { std::erase(listeners, l); }
};

// An operation that sets every byte of the processing rectangle to 200.
void Paint200(TImageProcFrame& frame, TIKFormatSet accepted) {
  TProcessingScope op(frame, accepted);
  // A false scope means the format check refused the bitmap; returning without Done leaves the
  // pixels and events untouched, as the no-auto-convert case expects.
  if (!op) return;
  TIKBitmap& b = op.Bitmap();
  // X1 and X2 are in pixels, so the byte range of a row is scaled by bytes per pixel: for ik24RGB,
  // X2 = 40 covers bytes 0 to 119.
  const int bpp = b.BitCount() / 8;
  for (int y = op.Y1(); y < op.Y2(); ++y)
    for (int x = op.X1() * bpp; x < op.X2() * bpp; ++x) b.Scanline(y)[x] = 200;
  // Without this call the scope ends as failed, and neither progress 100 nor the finish event is
  // raised.
  op.Done();
}

TEST(ProcessingFrame, FormatCheckConvertsAlongThePreferenceRow) {
  // Auto-convert is left at its default, which converts; each bitmap must end in the expected
  // format, and one already accepted, as ik24RGB under kAnyFormat, is kept.
  const struct {
    TIKPixelFormat from;
    TIKFormatSet accepted;
    TIKPixelFormat to;
  } cases[] = {
      {ik1g, FormatSet({ik24RGB}), ik24RGB},
      {ik24RGB, FormatSet({ik1g}), ik1g}, // not in the row: highest ordinal first
      {ik1g, FormatSet({ik8g, ik24RGB}), ik8g},
      {ik8p, FormatSet({ik8g}), ik8g},
      {ik24RGB, FormatSet({ik8g, ik16g}), ik16g},
      {ik24RGB, kAnyFormat, ik24RGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.from)) + " -> " + PixelFormatName(c.to));
    TIKBitmap b = test::MakeNoise(8, 8, c.from, 1);
    TImageProcFrame frame;
    frame.SetAttachedBitmap(&b);
    EXPECT_TRUE(frame.CheckFormat(c.accepted));
    EXPECT_EQ(b.PixelFormat(), c.to);
  }
}

TEST(ProcessingFrame, WithoutAutoConvertAnOperationDoesNothing) {
  TIKBitmap b = test::MakeNoise(8, 8, ik1g, 1);
  const TIKBitmap before(b);
  TImageProcFrame frame;
  frame.SetAttachedBitmap(&b);
  // With conversion off, an ik1g bitmap that only ik24RGB would satisfy is refused, so Paint200
  // returns before Done.
  frame.SetAutoConvertFormat(false);
  int events = 0;
  frame.OnProgress = [&](void*, int) { ++events; };
  frame.OnFinishWork = [&](void*) { ++events; };
  Paint200(frame, FormatSet({ik24RGB}));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(test::DiffPixels(b, before), "");
}

TEST(ProcessingFrame, FinishesWithProgress100ThenTheFinishEvent) {
  FakeHost host;
  TImageProcFrame frame;
  frame.SetAttachedView(&host);
  std::vector<int> events;
  frame.OnProgress = [&](void* sender, int p) {
    // The frame passes itself as the sender of progress reports.
    EXPECT_EQ(sender, &frame);
    events.push_back(p);
  };
  frame.OnFinishWork = [&](void*) { events.push_back(-1); };
  Paint200(frame, kAnyFormat);
  EXPECT_EQ(events, (std::vector<int>{100, -1}));
  EXPECT_EQ(host.changes, 1);
  EXPECT_EQ(frame.Background(), 0x123456);
  // The far corner (39, 29) is painted, so X2 and Y2 are exclusive ends equal to width and height,
  // and the default, never allocated mask restricts nothing.
  EXPECT_EQ(test::Pixel24(host.bitmap, 39, 29), (TRGB{200, 200, 200}));
}

// What leaving a processing scope raises, by how the operation used the frame and how it
// ended: -1 stands for the finish event, 100 for the final progress report.
TEST(ProcessingFrame, TheScopeRaisesTheFinishEventsOnlyForWorkDone) {
  enum class End { Done, Failed, Refused, Thrown };
  const struct {
    const char* name;
    TFrameUse use;
    End end;
    std::vector<int> events;
    int refreshes;
  } cases[] = {
      {"selection, done", TFrameUse::Selection, End::Done, {100, -1}, 1},
      {"selection, failed (no memory)", TFrameUse::Selection, End::Failed, {}, 1},
      {"selection, refused format", TFrameUse::Selection, End::Refused, {}, 0},
      {"selection, left by an exception", TFrameUse::Selection, End::Thrown, {}, 0},
      {"whole image, done", TFrameUse::WholeImage, End::Done, {100, -1}, 1},
      {"whole image, failed", TFrameUse::WholeImage, End::Failed, {}, 0},
      {"whole image, refused format", TFrameUse::WholeImage, End::Refused, {}, 0},
      {"whole image, left by an exception", TFrameUse::WholeImage, End::Thrown, {}, 0},
      {"elsewhere, done", TFrameUse::Elsewhere, End::Done, {100, -1}, 0},
      {"elsewhere, failed", TFrameUse::Elsewhere, End::Failed, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    // A 6 by 4 ik1g picture needs conversion to ik24RGB; with auto-convert off the scope is
    // refused.
    host.bitmap = test::MakeNoise(6, 4, ik1g, 2);
    TImageProcFrame frame;
    frame.SetAttachedView(&host);
    frame.SetAutoConvertFormat(c.end != End::Refused);
    std::vector<int> events;
    frame.OnProgress = [&](void*, int p) { events.push_back(p); };
    frame.OnFinishWork = [&](void*) { events.push_back(-1); };
    try {
      TProcessingScope op(frame, FormatSet({ik24RGB}), c.use);
      // The scope is true only when the format was accepted; the converted bitmap is still the
      // host's own buffer, covered whole.
      EXPECT_EQ(static_cast<bool>(op), c.end != End::Refused);
      if (op) {
        EXPECT_EQ(&op.Bitmap(), &host.bitmap);
        EXPECT_EQ(op.X2(), 6);
        EXPECT_EQ(op.Y2(), 4);
      }
      // An exception unwinds the scope without Done: no events, and even a selection use gets no
      // refresh.
      if (c.end == End::Thrown) throw std::bad_alloc();
      if (c.end == End::Done) op.Done();
    } catch (const std::bad_alloc&) {
    }
    // Without Done a selection use still refreshes once while the others do not; an elsewhere use
    // that is done raises both events yet never refreshes.
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(host.changes, c.refreshes);
  }
}

TEST(ProcessingFrame, TargetFollowsTheViewsBuffer) {
  FakeHost host;
  TImageProcFrame frame;
  frame.SetAttachedView(&host);
  // Attaching a view registers one buffer listener and makes the view's bitmap the target.
  ASSERT_EQ(host.listeners.size(), 1u);
  EXPECT_EQ(frame.Target(), &host.bitmap);
  frame.SetAttachedView(nullptr);
  EXPECT_TRUE(host.listeners.empty());
  // After detaching, the target is an empty bitmap rather than the host's.
  EXPECT_NE(frame.Target(), &host.bitmap);
  EXPECT_TRUE(frame.Target()->IsEmpty());
}

TEST(ProcessingFrame, OneBitSelectionCopiesOnlySelectedPixels) {
  FakeHost host;
  const TIKBitmap before(host.bitmap);
  // A 1-bit mask of the image size selects only (5, 6) and (9, 8); every other pixel must keep its
  // noise value.
  host.mask.Allocate(40, 30, 1);
  host.mask.SetPixel(5, 6, 1);
  host.mask.SetPixel(9, 8, 1);
  TImageProcFrame frame;
  frame.SetAttachedView(&host);
  Paint200(frame, kAnyFormat);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool selected = (x == 5 && y == 6) || (x == 9 && y == 8);
      ASSERT_EQ(test::Pixel24(host.bitmap, x, y), selected ? (TRGB{200, 200, 200}) : test::Pixel24(before, x, y));
    }
}

TEST(ProcessingFrame, EightBitSelectionMixesWithTheMaskStrength) {
  FakeHost host;
  const TIKBitmap before(host.bitmap);
  // An 8-bit mask blends: 128 moves a pixel about half way to 200, 255 nearly all the way, and 0
  // at (5, 4) leaves it as it was.
  host.mask.Allocate(40, 30, 8);
  host.mask.SetPixel(3, 4, 128);
  host.mask.SetPixel(4, 4, 255);
  TImageProcFrame frame;
  frame.SetAttachedView(&host);
  Paint200(frame, kAnyFormat);
  for (int x : {3, 4}) {
    const int m = host.mask.GetPixel(x, 4);
    const TRGB d = test::Pixel24(before, x, 4);
    const TRGB r = test::Pixel24(host.bitmap, x, 4);
    auto mix = [&](int dv) {
      const int diff = 200 - dv;
      // Expected value is dv plus diff * m / 256 rounded toward minus infinity: m = 128, dv = 251
      // gives -6528 / 256 = -25.5, floored to -26, so 225; m = 255, dv = 0 gives 199, not 200.
      return dv + (diff * m >= 0 ? diff * m / 256 : -((-diff * m + 255) / 256));
    };
    EXPECT_EQ(r.b, mix(d.b));
    EXPECT_EQ(r.g, mix(d.g));
    EXPECT_EQ(r.r, mix(d.r));
  }
  EXPECT_EQ(test::Pixel24(host.bitmap, 5, 4), test::Pixel24(before, 5, 4));
}

TEST(ProcessingFrame, RowPercentStaysBelow100) {
  // With rows 0 to 10, the expected values match 100 * (y + 1) / 10.5 truncated: row 9 gives 1000
  // / 10.5 = 95.2, so 95, and the last of 480 rows gives 99, never 100.
  EXPECT_EQ(RowPercent(0, 0, 10), static_cast<int>(100 / 10.5));
  EXPECT_EQ(RowPercent(9, 0, 10), 95);
  EXPECT_EQ(RowPercent(479, 0, 480), 99);
}

} // namespace
} // namespace ink
