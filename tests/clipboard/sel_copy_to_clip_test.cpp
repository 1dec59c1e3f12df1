/*
 * Drives SelCopyToClip against TFakeClipboard, which logs each call by name, holds the blocks it
 * accepts, and can stay busy or refuse one format. The tests check the exact call order: open,
 * empty, the DIB block, the raw block only when asked, then close. They also check the retry loop
 * on a busy clipboard, that a refused bitmap fails while a refused raw form does not, and that the
 * DIB carries the view's separate horizontal and vertical resolutions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/Clipboard.h"
#include "clipboard/ClipboardBlocks.h"
#include "layers/ImageView.h"
#include "ops/ImageProc.h"
#include "support/BitmapTestUtil.h"

namespace ink {
namespace {

// A clipboard that records every call; it stays busy for a number of attempts and can
// refuse one format.
class TFakeClipboard : public TClipboard {
public:
  // Number of Open calls that still fail; each failure uses one up.
  int busyAttempts = 0;
  bool refuseDIB = false, refuseRaw = false;
  std::vector<std::string> calls;
  // Accepted blocks in the order they were given. Refused ones show in calls but not here.
  std::vector<std::pair<TClipboardFormat, std::vector<uint8_t>>> held;
  // Sum of the requested waits, so the retry delay is checked without sleeping.
  int waitedMs = 0;

  bool Open() override {
    calls.push_back("open");
    if (busyAttempts > 0) {
      --busyAttempts;
      return false;
    }
    return true;
  }
  void Empty() override {
    calls.push_back("empty");
    // Empty drops every held block, so held shows only what was placed after the last Empty.
    held.clear();
  }
  bool SetData(TClipboardFormat format, std::vector<uint8_t> block) override {
    const bool dib = format == TClipboardFormat::DIB;
    calls.push_back(dib ? "dib" : "raw");
    if (dib ? refuseDIB : refuseRaw) return false;
    held.emplace_back(format, std::move(block));
    return true;
  }
  void Close() override { calls.push_back("close"); }
  void Wait(std::chrono::milliseconds span) override { waitedMs += static_cast<int>(span.count()); }
};

class SelCopyToClipTest : public testing::Test {
protected:
  void SetUp() override {
    // The two axes get different dpi, so a swapped or shared resolution shows up in the block.
    view.IKBitmap()->AssignImage(test::MakeRGB(5, 3, [](int x, int y) {
      return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
    }));
    view.SetDpiX(72);
    view.SetDpiY(300);
  }
  std::vector<std::string> Calls(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

  TImageView view;
  TFakeClipboard clipboard;
};

TEST_F(SelCopyToClipTest, PlacesTheBitmapThenTheRawForm) {
  ASSERT_TRUE(SelCopyToClip(view.Proc(), clipboard, true));
  EXPECT_EQ(clipboard.calls, Calls({"open", "empty", "dib", "raw", "close"}));
  ASSERT_EQ(clipboard.held.size(), 2u);
  // Each held block must equal what the builders produce on their own for the view's bitmap and
  // dpi.
  EXPECT_EQ(clipboard.held[0].second, *BuildDIBBlock(*view.IKBitmap(), 72, 300));
  EXPECT_EQ(clipboard.held[1].second, *BuildRAWBlock(*view.IKBitmap()));
  // The view's resolution: 72 dpi across, 300 dpi down.
  EXPECT_EQ(clipboard.held[0].second[24] | clipboard.held[0].second[25] << 8, 2834);
  // Offsets 24 and 28 are the horizontal and vertical pixels-per-metre fields. Both values fit in
  // their low two bytes.
  EXPECT_EQ(clipboard.held[0].second[28] | clipboard.held[0].second[29] << 8, 11811);
}

TEST_F(SelCopyToClipTest, RawFormatOnlyOnRequest) {
  ASSERT_TRUE(SelCopyToClip(view.Proc(), clipboard, false));
  // Without the flag, no raw block is offered at all.
  EXPECT_EQ(clipboard.calls, Calls({"open", "empty", "dib", "close"}));
}

TEST_F(SelCopyToClipTest, RetriesABusyClipboardTenTimes) {
  struct TCase {
    int busy;
    bool copied;
    int waitedMs;
  };
  // Each failed open is followed by a 20 ms wait, so nine busy attempts cost 180 ms before the
  // tenth open succeeds. Ten or fifty busy attempts also cost 180 ms, so no wait follows the last
  // failed try.
  for (const TCase c : {TCase{0, true, 0}, TCase{1, true, 20}, TCase{9, true, 180}, TCase{10, false, 180},
                        TCase{50, false, 180}}) {
    SCOPED_TRACE(c.busy);
    TFakeClipboard busy;
    busy.busyAttempts = c.busy;
    EXPECT_EQ(SelCopyToClip(view.Proc(), busy, true), c.copied);
    EXPECT_EQ(busy.waitedMs, c.waitedMs);
    const auto opens = std::count(busy.calls.begin(), busy.calls.end(), "open");
    // Opening stops at the first success or after kClipboardOpenAttempts tries, whichever comes
    // first.
    EXPECT_EQ(opens, std::min(c.busy + 1, kClipboardOpenAttempts));
    // A clipboard never opened is never emptied.
    EXPECT_EQ(std::count(busy.calls.begin(), busy.calls.end(), "empty"), c.copied ? 1 : 0);
  }
}

TEST_F(SelCopyToClipTest, RefusedBitmapFailsAndLeavesTheClipboardEmpty) {
  clipboard.refuseDIB = true;
  EXPECT_FALSE(SelCopyToClip(view.Proc(), clipboard, true));
  // Once the DIB is refused, the raw block is never tried, and the clipboard is still closed.
  EXPECT_EQ(clipboard.calls, Calls({"open", "empty", "dib", "close"}));
  EXPECT_TRUE(clipboard.held.empty());
}

TEST_F(SelCopyToClipTest, RefusedRawFormatStillCopies) {
  clipboard.refuseRaw = true;
  // The raw form is optional: its refusal still returns true, with the DIB in place.
  EXPECT_TRUE(SelCopyToClip(view.Proc(), clipboard, true));
  ASSERT_EQ(clipboard.held.size(), 1u);
  EXPECT_EQ(clipboard.held[0].first, TClipboardFormat::DIB);
}

TEST_F(SelCopyToClipTest, EmptyPictureCopiesNothing) {
  view.IKBitmap()->FreeImage();
  EXPECT_FALSE(SelCopyToClip(view.Proc(), clipboard, true));
  // No block is offered, yet the clipboard is still opened, emptied and closed, so whatever it
  // held is gone.
  EXPECT_EQ(clipboard.calls, Calls({"open", "empty", "close"}));
}

} // namespace
} // namespace ink
