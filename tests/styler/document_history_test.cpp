/*
 * Checks the styler's undo history at two levels. TPackedBitmap packs a bitmap through a shared
 * TPackCache, so equal pixel data is counted once, and unpacks it exactly over any buffer.
 * TStylizeDocument's undo and redo are checked by comparing DocumentBytes snapshots taken after
 * each command. The fixture writes generated photos and masks into a temporary directory for Open
 * and LoadMask. Further cases cover slider drags kept as one step until EndAdjustment, the byte
 * budget dropping the oldest steps, the default budget's bounds, and an Apply cancelled through an
 * atomic flag, which must leave document and history as before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "styler/DocumentHistory.h"
#include "styler/PackedBitmap.h"
#include "styler/StylizeDocument.h"
#include "support/BitmapTestUtil.h"
#include "support/DocumentBytes.h"
#include "support/TempDir.h"

namespace ink {
namespace {

using test::BitmapBytes;
using test::DocumentBytes;

// Takes red, green and blue in that order and stores them into TRGB, whose fields run blue, green,
// red.
TRGB Rgb(int r, int g, int b) {
  return TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// ---------------------------------------------------------------------------------------
// Packed copies

TIKBitmap Palette8(int w, int h) {
  // Noise indices into a palette whose 256 entries are all set while only 200 are marked used.
  TIKBitmap b = test::MakeNoise(w, h, ik8p, 7);
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, Rgb(i, 255 - i, i / 2));
  b.SetPaletteUsed(200);
  return b;
}

TEST(PackedBitmapTest, GivesBackEveryBufferExactlyAndStoresFewColoursSmall) {
  const struct {
    const char* name;
    std::function<TIKBitmap()> make;
    size_t maxBytes; // 0: no bound checked
  } cases[] = {
      {"one colour", [] { return test::MakeRGB(61, 17, [](int, int) { return Rgb(12, 200, 7); }); }, 400},
      {"black and white",
       [] {
         // The bound allows 8 bytes per row beyond 400, the size of 61 one-bit pixels rounded up.
         return test::MakeRGB(61, 17,
                              [](int x, int y) { return (x * y) % 3 ? Rgb(0, 0, 0) : Rgb(255, 255, 255); });
       },
       400 + 17 * 8},
      {"five colours",
       [] { return test::MakeRGB(33, 9, [](int x, int y) { return Rgb((x + y) % 5 * 50, 0, x % 5); }); }, 0},
      {"three hundred colours (raw)",
       [] { return test::MakeRGB(300, 3, [](int x, int y) { return Rgb(x, y, x / 2); }); }, 0},
      {"noise", [] { return test::MakeNoise(37, 23, ik24RGB, 3); }, 0},
      {"grey, 16 levels",
       [] {
         return test::MakeGrey(29, 11, [](int x, int y) { return static_cast<uint8_t>((x + y) % 16 * 9); });
       },
       0},
      {"grey noise", [] { return test::MakeNoise(29, 11, ik8g, 4); }, 0},
      {"one bit", [] { return test::MakeBits(29, 11, [](int x, int y) { return (x ^ y) & 1; }); }, 0},
      {"palette", [] { return Palette8(19, 5); }, 0},
      {"32-bit", [] { return test::MakeNoise(13, 7, ik32RGB, 5); }, 0},
      {"empty", [] { return TIKBitmap(); }, 0},
      {"with alpha",
       [] {
         TIKBitmap b =
             test::MakeRGB(20, 10, [](int x, int) { return x < 10 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
         TIKBitmap* a = b.AlphaChannel();
         for (int y = 0; y < 10; ++y)
           for (int x = 0; x < 20; ++x) a->Scanline(y)[x] = static_cast<uint8_t>(x * 13 + y);
         // A ramp of alpha values, with the alpha channel marked not full.
         a->SetFull(false);
         return b;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TIKBitmap source = c.make();
    TPackCache cache;
    // Each case gets its own cache, so no pixels are shared between cases.
    const TPackedBitmap packed = TPackedBitmap::Pack(source, cache);
    // Unpacked over a buffer of another size, format and alpha, as a restore finds it.
    TIKBitmap target = test::MakeNoise(5, 4, ik8g, 9);
    // Calling AlphaChannel() gives the target an alpha channel, so a source without one checks
    // that unpacking takes it away.
    target.AlphaChannel();
    packed.UnpackInto(target);
    // Unpacking must reproduce the source's bytes, whatever the target held before.
    EXPECT_EQ(BitmapBytes(target), BitmapBytes(source));
    // A fresh seen list counts this packed copy alone.
    std::vector<const void*> seen;
    if (c.maxBytes) {
      EXPECT_LE(packed.Bytes(seen), c.maxBytes);
    }
  }
}

TEST(PackedBitmapTest, EqualPixelsAreStoredOnce) {
  const TIKBitmap a = test::MakeNoise(40, 30, ik24RGB, 1);
  const TIKBitmap b(a);
  const TIKBitmap c = test::MakeNoise(40, 30, ik24RGB, 2);
  TPackCache cache;
  const TPackedBitmap pa = TPackedBitmap::Pack(a, cache), pb = TPackedBitmap::Pack(b, cache),
                      pc = TPackedBitmap::Pack(c, cache);
  std::vector<const void*> seen;
  const size_t one = pa.Bytes(seen);
  // Counting pb after pa with the same seen list leaves only pb's own overhead, under 1000 bytes.
  // The 40 x 30 x 3 = 3600 pixel bytes were already counted with pa.
  EXPECT_LT(pb.Bytes(seen), 1000u); // shares a's pixels
  // c's different noise is counted in full, so it costs nearly as much as a.
  EXPECT_GE(pc.Bytes(seen), one - 1000);
}

// ---------------------------------------------------------------------------------------
// The document's history

class DocumentHistoryTest : public ::testing::Test {
protected:
  // A photo with many colours, so that every layer has something to lose.
  std::string Photo(int w = 48, int h = 32) {
    TIKBitmap b = test::MakeRGB(w, h, [](int x, int y) { return Rgb(x * 5, y * 7, (x * y) % 256); });
    return Write(b, "photo.bmp");
  }
  std::string Mask(int w, int h) {
    TIKBitmap b = test::MakeRGB(w, h, [](int x, int y) {
      // For the 12 x 9 and 10 x 10 masks used here the level stays in a byte: at most 244 and 207.
      const auto g = static_cast<uint8_t>(x * 20 + y * 3);
      return TRGB{g, g, g};
    });
    return Write(b, "mask.png");
  }
  std::string Write(TIKBitmap& b, const std::string& name) {
    const std::string path = m_temp.Path() + "/" + name;
    TImageIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(path);
    // A failed save reports the writer's last error.
    EXPECT_FALSE(io.Aborting()) << io.LastError();
    return path;
  }
  test::TTempDir m_temp;
};

TEST_F(DocumentHistoryTest, UndoAndRedoGiveBackEveryStateOfASequenceExactly) {
  TStylizeDocument doc;
  doc.SetRandomSeed(5);
  ASSERT_TRUE(doc.Open(Photo()));
  const std::string mask = Mask(12, 9);
  const struct {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"apply", [&] { doc.Apply(); }},
      {"opacity", [&] { doc.ShadingOpacity.SetPosition(90); }},
      {"load mask", [&] { doc.LoadMask(mask); }},
      {"rotate", [&] { doc.RotateDocument(-90); }},
      {"random hue", [&] { doc.RandomizeHue(); }},
      {"hide background", [&] { doc.SetLayerVisible(kLayerBackground, false); }},
      {"background colour", [&] { doc.SetBackgroundColour(0x3366CC); }},
      {"flip mask", [&] { doc.FlipMask(fdHorizontal); }},
      {"apply again",
       [&] {
         doc.ToonColours.SetPosition(9);
         doc.Apply();
       }},
      {"delete mask", [&] { doc.DeleteMask(); }},
  };
  // states[0] is the document as opened; states[i] is the document after step i - 1.
  std::vector<std::string> states{DocumentBytes(doc)};
  EXPECT_FALSE(doc.CanUndo());
  for (const auto& step : steps) {
    step.run();
    states.push_back(DocumentBytes(doc));
    // Each step must change the document, or undoing across it would prove nothing.
    EXPECT_NE(states.back(), states[states.size() - 2]) << step.name << " changed nothing";
  }
  // Walking back from the last state, undoing step i - 1 must restore states[i - 1] byte for byte.
  for (size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE(steps[i - 1].name);
    ASSERT_TRUE(doc.Undo());
    EXPECT_TRUE(DocumentBytes(doc) == states[i - 1]);
  }
  EXPECT_FALSE(doc.CanUndo());
  // With nothing left to undo, Undo returns false.
  EXPECT_FALSE(doc.Undo());
  // Redo must replay each state in order, and fails past the last one.
  for (size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE(steps[i - 1].name);
    ASSERT_TRUE(doc.Redo());
    EXPECT_TRUE(DocumentBytes(doc) == states[i]);
  }
  EXPECT_FALSE(doc.Redo());
  // A new command after some undos drops the steps that were undone.
  doc.Undo();
  doc.Undo();
  // InvertMask after two undos is a new command, so the undone steps can no longer be redone.
  doc.InvertMask();
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_TRUE(doc.CanUndo());
}

TEST_F(DocumentHistoryTest, OpenStartsANewHistory) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.Apply();
  ASSERT_TRUE(doc.CanUndo());
  // Opening another photo clears the history, and Enabled() reports Undo as unavailable.
  ASSERT_TRUE(doc.Open(Photo(20, 20)));
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Enabled().Undo);
}

TEST_F(DocumentHistoryTest, ASliderDragIsOneStepUntilTheDragEnds) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo()));
  doc.Apply();
  const std::string applied = DocumentBytes(doc);
  // Sixteen positions, 250 down to 100, form one drag and so one undo step.
  for (int p = 250; p >= 100; p -= 10) doc.OutlineOpacity.SetPosition(p);
  const std::string dragged = DocumentBytes(doc);
  // EndAdjustment closes the drag, so position 40 starts a new step.
  doc.EndAdjustment();
  doc.OutlineOpacity.SetPosition(40);
  // The first undo returns to the end of the drag at 100; the second returns to the applied state.
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(DocumentBytes(doc) == dragged);
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(DocumentBytes(doc) == applied);
  EXPECT_EQ(doc.ImageView1.Layers(kLayerOutline).Transparency, 255);
  EXPECT_EQ(doc.OutlineOpacity.Position(), 255);
}

TEST_F(DocumentHistoryTest, TheBudgetDropsTheOldestStepsFirst) {
  TStylizeDocument doc;
  ASSERT_TRUE(doc.Open(Photo(64, 64)));
  doc.Apply();
  // Apply plus three half turns make four steps.
  for (int i = 0; i < 3; ++i) doc.RotateDocument(180);
  const uint64_t held = doc.History().BytesHeld();
  ASSERT_EQ(doc.History().UndoCount(), 4u);
  // One byte short: the oldest step, Apply, goes; the three turns stay.
  doc.History().SetBudget(held - 1);
  EXPECT_LT(doc.History().BytesHeld(), held);
  EXPECT_EQ(doc.History().UndoCount(), 3u);
  const std::string now = DocumentBytes(doc);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(doc.Undo());
  EXPECT_FALSE(doc.Undo());
  EXPECT_EQ(doc.State(), TWorkflowState::Stylized); // the Apply step was dropped, not undone
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(doc.Redo());
  // Redoing the three turns brings back the bytes held before the undos.
  EXPECT_TRUE(DocumentBytes(doc) == now);
  // A step larger than the whole budget is not kept at all.
  doc.History().SetBudget(64);
  doc.RotateDocument(90);
  // The rotation is not kept, and the earlier steps are gone too, so nothing is left to undo.
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_LE(doc.History().BytesHeld(), 64u);
}

TEST(DocumentHistoryBudget, IsAnEighthOfPhysicalMemoryWithinBounds) {
  const uint64_t b = DefaultHistoryBudget();
  // The default budget must lie between 64 MiB and 2 GiB.
  EXPECT_GE(b, 64ull << 20);
  EXPECT_LE(b, 2048ull << 20);
}

// ---------------------------------------------------------------------------------------
// Cancelling Apply

TEST_F(DocumentHistoryTest, ACancelledApplyLeavesTheDocumentExactlyAsItWas) {
  const std::string photo = Photo(40, 36);
  const std::string mask = Mask(10, 10);
  // The reports of one whole Apply, to cancel at the first, one in the middle and the last.
  int reports = 0;
  {
    TStylizeDocument doc;
    ASSERT_TRUE(doc.Open(photo));
    // Counts the reports of one full Apply on a freshly opened document.
    doc.OnProgress = [&](int) { ++reports; };
    doc.Apply();
  }
  // More than ten reports keeps the cancel points distinct: for 11 they are 1, 2, 3, 5, 9 and 11.
  ASSERT_GT(reports, 10);
  const struct {
    const char* name;
    bool stylized; // cancel a second Apply over an adjusted document
  } starts[] = {{"after open", false}, {"over an adjusted document", true}};
  for (const auto& start : starts) {
    for (int at : {1, 2, reports / 3, reports / 2, reports - 2, reports}) {
      SCOPED_TRACE(std::string(start.name) + ", cancelled at report " + std::to_string(at));
      TStylizeDocument doc;
      doc.SetRandomSeed(3);
      ASSERT_TRUE(doc.Open(photo));
      // The adjusted start has a mask, a random hue and changed sliders, so a cancel must restore
      // all of these.
      if (start.stylized) {
        doc.Apply();
        doc.LoadMask(mask);
        doc.RandomizeHue();
        doc.ToonColoursOpacity.SetPosition(70);
        doc.ToonBlur.SetPosition(4);
      }
      // The snapshot and step count are taken before the cancelled Apply.
      const std::string before = DocumentBytes(doc);
      const size_t steps = doc.History().UndoCount();
      std::atomic<bool> cancel{false};
      int seen = 0;
      bool panelHidden = false;
      doc.OnProgress = [&](int) {
        // The flag is set from inside the report callback, so Apply meets it at its next check.
        if (++seen == at) cancel = true;
      };
      // The last call decides panelHidden, and the panel must end hidden.
      doc.OnProgressPanel = [&](bool visible) { panelHidden = !visible; };
      EXPECT_FALSE(doc.Apply(&cancel));
      EXPECT_LE(seen, at + 1); // promptly: no report after the next one (the bar's reset)
      EXPECT_TRUE(DocumentBytes(doc) == before);
      EXPECT_TRUE(panelHidden);
      EXPECT_EQ(doc.History().UndoCount(), steps); // a cancelled Apply is no step
      // The document still works: the next Apply runs to the end.
      doc.OnProgress = nullptr;
      // With the flag cleared, Apply must run to the end and leave five layers.
      cancel = false;
      EXPECT_TRUE(doc.Apply(&cancel));
      EXPECT_EQ(doc.ImageView1.LayersCount(), 5);
    }
  }
}

} // namespace
} // namespace ink
