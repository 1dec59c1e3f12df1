#pragma once
// The processing frame shared by every raster operation: target binding, the format check
// with its preference table, the selection frame (begin/end), progress and the finish step.
//
// An operation runs as:
//   if (!BeginImageProcessing(accepted, x1, y1, x2, y2, mask, bitmap)) return;
//   ... work on bitmap over columns x1..x2-1, rows y1..y2-1 ...
//   EndImageProcessing(bitmap, mask);
//   FinishWork();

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

// Progress of the common per-row pattern over rows y1..y2-1: Trunc(per1 * (row - y1 + 1))
// with per1 = 100 / (rows + 0.5), so row reports stay below 100 and the finish step reports 100.
inline int RowPercent(int row, int y1, int y2) {
  const double per1 = 100.0 / ((y2 - y1) + 0.5);
  return static_cast<int>(per1 * (row - y1 + 1));
}

} // namespace ink
