#pragma once
// The processing frame shared by every raster operation: target binding, the format check
// with its preference table, the selection frame (begin/end), progress and the finish step.
//
// An operation runs inside one TProcessingScope:
//   TProcessingScope op(*this, accepted);          // format check, selection copy
//   if (!op) return;                               // refused: nothing happens, nothing is raised
//   ... work on op.Bitmap() over columns op.X1()..op.X2()-1, rows op.Y1()..op.Y2()-1 ...
//   if (!worked) return;                           // failed (no memory): no finish events
//   op.Done();                                     // leaving the scope merges, refreshes, finishes

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/Bitmap.h"
#include "core/ImageHost.h"
#include "core/Mask.h"
#include "core/Progress.h"

namespace ink {

// A set of pixel formats, bit n = format with ordinal n. The empty set accepts every format.
using TIKFormatSet = uint16_t;
constexpr TIKFormatSet FormatSet(std::initializer_list<TIKPixelFormat> formats) {
  TIKFormatSet s = 0;
  for (auto f : formats) s = static_cast<TIKFormatSet>(s | (1u << f));
  return s;
}
constexpr bool InSet(TIKFormatSet s, TIKPixelFormat f) { return (s >> f) & 1u; }
inline constexpr TIKFormatSet kAnyFormat = 0;

class TImageProcFrame : public TBufferListener {
public:
  TImageProcFrame();
  ~TImageProcFrame() override;
  TImageProcFrame(const TImageProcFrame&) = delete;
  TImageProcFrame& operator=(const TImageProcFrame&) = delete;

  // Binds to a view: the target follows the view's current buffer.
  void SetAttachedView(TImageHost* view);
  TImageHost* AttachedView() const { return m_view; }
  // Binds to a bare buffer instead of a view (tests, command-line tools).
  void SetAttachedBitmap(TIKBitmap* bitmap);
  // The buffer operations act on: the view's current buffer, the attached buffer or a
  // private empty one.
  TIKBitmap* Target() const { return m_target; }

  bool AutoConvertFormat() const { return m_autoConvert; }
  void SetAutoConvertFormat(bool v) { m_autoConvert = v; }
  // Fill colour for uncovered areas: the view's background when attached to a view.
  TColor Background() const;
  void SetBackground(TColor c) { m_background = c; }

  TIKProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // The format check: true when the target is (now) in the accepted set.
  bool CheckFormat(TIKFormatSet accepted);
  // Processing rectangle and mask; false without a view or a selection.
  bool GetReSel(int& x1, int& y1, int& x2, int& y2, const TIKMask*& mask) const;
  bool BeginImageProcessing(TIKFormatSet accepted, int& x1, int& y1, int& x2, int& y2,
                            const TIKMask*& mask, TIKBitmap*& bitmap);
  void EndImageProcessing(TIKBitmap* processed, const TIKMask* mask);
  // Drops the selection copy without merging it back (an operation left by an exception).
  void AbandonImageProcessing(TIKBitmap* processed);
  // Refresh after an operation: the view recomputes its display.
  void Update();
  // Progress 100, then the finish event.
  void FinishWork();
  // A progress record whose handler reports through OnProgress with this object as sender.
  TProgressRec MakeProgressRec();
  void DoProgress(int percent);

protected:
  void ViewBufferChanged() override;

private:
  TImageHost* m_view = nullptr;
  TIKBitmap* m_target = nullptr;
  std::unique_ptr<TIKBitmap> m_private;
  std::unique_ptr<TIKBitmap> m_selectionCopy;
  bool m_autoConvert = true;
  TColor m_background = clBlack;
};

// How an operation uses the frame.
enum class TFrameUse : uint8_t {
  Selection,  // Begin/EndImageProcessing: the processing rectangle, merged back through a selection
  WholeImage, // the format check, then the whole target; the view is refreshed when done
  Elsewhere,  // the format check, then the result goes to another buffer: no refresh
};

// What an operation needs of a target whose pixels are compact (one colour, black and
// white, shared with another buffer): rows of its own before the work starts (so the work
// runs on memory-resident rows, in parallel where it can), or the compact pixels as they
// are (an operation that replaces every pixel, or reads them through ReadRow).
enum class TCompactTarget : uint8_t { OwnRows, Keep };

// One operation's run through the frame. Opening it runs the format check (and, for
// TFrameUse::Selection, BeginImageProcessing); false when the format was refused. Leaving it
// ends the frame: for Selection it always runs EndImageProcessing; then, only after Done(),
// it refreshes a whole-image operation's view and raises the finish step (progress 100, then
// the finish event). So an operation stopped by a refused format, a failed allocation or an
// exception raises no finish events, and one that worked (on no rows, too) always does.
class TProcessingScope {
public:
  TProcessingScope(TImageProcFrame& frame, TIKFormatSet accepted, TFrameUse use = TFrameUse::Selection,
                   TCompactTarget compact = TCompactTarget::OwnRows);
  ~TProcessingScope() noexcept(false); // the finish events call the owner's handlers
  TProcessingScope(const TProcessingScope&) = delete;
  TProcessingScope& operator=(const TProcessingScope&) = delete;

  explicit operator bool() const { return m_ready; }
  // The buffer to work on: the target, or the copy of the selection's bounding box.
  TIKBitmap& Bitmap() const { return *m_bitmap; }
  int X1() const { return m_x1; }
  int Y1() const { return m_y1; }
  int X2() const { return m_x2; }
  int Y2() const { return m_y2; }
  // The work is complete: leaving the scope finishes the operation.
  void Done() { m_done = true; }

private:
  TImageProcFrame& m_frame;
  TFrameUse m_use;
  int m_uncaught;
  bool m_ready = false;
  bool m_done = false;
  int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
  const TIKMask* m_mask = nullptr;
  TIKBitmap* m_bitmap = nullptr;
};

// Progress of the common per-row pattern over rows y1..y2-1: Trunc(per1 * (row - y1 + 1))
// with per1 = 100 / (rows + 0.5), so row reports stay below 100 and the finish step reports 100.
inline int RowPercent(int row, int y1, int y2) {
  const double per1 = 100.0 / ((y2 - y1) + 0.5);
  return static_cast<int>(per1 * (row - y1 + 1));
}

} // namespace ink
