/*
 * Routes image operations to a target bitmap: the frame's own private bitmap, a bitmap the caller
 * attached, or the current buffer of an attached view, which the listener callback keeps up to
 * date. Before an operation the frame converts the target to an accepted format when
 * auto-conversion is on. When the view's mask selects something, the frame hands out a copy of the
 * mask's bounding box and merges the result back through the mask afterwards. TProcessingScope
 * pairs these begin and end steps, and skips merging and reporting when it is destroyed during
 * exception unwinding.
 */
#include "core/ProcessingFrame.h"

#include <array>
#include <exception>

namespace ink {

namespace {
// Formats tried, in order, when the current format is not accepted.
const std::array<std::initializer_list<TIKPixelFormat>, kPixelFormatCount> kPreference{{
    {},                                                // iknull
    {ik8g, ik16g, ik32f, ik24RGB},                     // ik1g
    {ik24RGB, ikCMYK, ik48RGB, ikCIELab},              // ik8p
    {ik16g, ik32f, ik24RGB, ikCMYK, ik48RGB},          // ik8g
    {ik32f, ik8g, ik48RGB, ik24RGB, ikCMYK},           // ik16g
    {ikCMYK, ikCIELab, ik48RGB, ik8p, ik16g, ik8g},    // ik24RGB
    {ik16g, ik8g, ik24RGB, ik48RGB, ikCIELab},         // ik32f
    {ik24RGB, ik48RGB, ikCIELab, ik8g},                // ikCMYK
    {ik24RGB, ikCMYK, ikCIELab, ik16g},                // ik48RGB
    {ik24RGB, ikCMYK, ik48RGB, ik8g},                  // ikCIELab
    {ik24RGB, ikCMYK, ik48RGB, ik8g},                  // ik32RGB
    {},                                                // ikVirtual
}};
} // namespace

TImageProcFrame::TImageProcFrame() : m_private(std::make_unique<TIKBitmap>()) {
  m_target = m_private.get();
}

TImageProcFrame::~TImageProcFrame() {
  if (m_view) m_view->RemoveBufferListener(this);
}

void TImageProcFrame::SetAttachedView(TImageHost* view) {
  if (m_view) m_view->RemoveBufferListener(this);
  m_view = view;
  if (m_view) {
    // While a view is attached, the private bitmap is released and the target always tracks the
    // view's buffer.
    m_private.reset();
    m_target = m_view->HostBitmap();
    m_view->AddBufferListener(this);
  } else {
    if (!m_private) m_private = std::make_unique<TIKBitmap>();
    m_target = m_private.get();
  }
}

void TImageProcFrame::SetAttachedBitmap(TIKBitmap* bitmap) {
  SetAttachedView(nullptr);
  // The caller keeps ownership of the bitmap. A null argument leaves the target on a new, empty
  // private bitmap.
  if (bitmap) m_target = bitmap;
}

void TImageProcFrame::ViewBufferChanged() {
  if (m_view) m_target = m_view->HostBitmap();
}

TColor TImageProcFrame::Background() const {
  return m_view ? m_view->HostBackground() : m_background;
}

bool TImageProcFrame::CheckFormat(TIKFormatSet accepted) {
  // An empty buffer passes too (taking the accepted format, as it has no pixels to convert):
  // each operation then follows its own rule for an image without rows.
  if (!m_target) return false;
  const TIKPixelFormat current = m_target->PixelFormat();
  if (accepted == kAnyFormat || InSet(accepted, current)) return true;
  if (!m_autoConvert) return false;
  // Tries the per-format preference list first. The result is true only if the conversion really
  // produced the chosen format.
  for (TIKPixelFormat f : kPreference[current]) {
    if (InSet(accepted, f)) {
      m_target->SetPixelFormat(f);
      return m_target->PixelFormat() == f;
    }
  }
  // Falls back to the highest-numbered accepted format, searching downwards from ikVirtual.
  for (int f = ikVirtual; f >= 0; --f) {
    if (InSet(accepted, static_cast<TIKPixelFormat>(f))) {
      m_target->SetPixelFormat(static_cast<TIKPixelFormat>(f));
      return m_target->PixelFormat() == f;
    }
  }
  return false;
}

bool TImageProcFrame::GetReSel(int& x1, int& y1, int& x2, int& y2, const TIKMask*& mask) const {
  x1 = y1 = 0;
  x2 = m_target ? m_target->Width() : 0;
  y2 = m_target ? m_target->Height() : 0;
  mask = m_view ? m_view->HostSelectionMask() : nullptr;
  if (!mask || mask->IsEmpty()) return false;
  x1 = mask->X1;
  y1 = mask->Y1;
  // The mask's box is inclusive, so 1 is added to make the right and bottom edges exclusive.
  x2 = mask->X2 + 1;
  y2 = mask->Y2 + 1;
  return true;
}

bool TImageProcFrame::BeginImageProcessing(TIKFormatSet accepted, int& x1, int& y1, int& x2,
                                           int& y2, const TIKMask*& mask, TIKBitmap*& bitmap) {
  if (!CheckFormat(accepted)) return false;
  GetReSel(x1, y1, x2, y2, mask);
  if (!mask || mask->IsEmpty()) {
    mask = nullptr;
    bitmap = m_target;
    x1 = y1 = 0;
    x2 = m_target->Width();
    y2 = m_target->Height();
    return true;
  }
  const int bw = x2 - x1, bh = y2 - y1;
  // The operation works on a copy of the selection's bounding box, including its palette and
  // alpha. The coordinates handed back are relative to that copy.
  m_selectionCopy = std::make_unique<TIKBitmap>(bw, bh, m_target->PixelFormat());
  if (m_selectionCopy->IsEmpty()) return false;
  m_target->CopyPaletteTo(*m_selectionCopy);
  m_target->CopyRectTo(*m_selectionCopy, x1, y1, 0, 0, bw, bh);
  if (m_target->HasAlphaChannel())
    m_target->AlphaChannel()->CopyRectTo(*m_selectionCopy->AlphaChannel(), x1, y1, 0, 0, bw, bh);
  bitmap = m_selectionCopy.get();
  x1 = y1 = 0;
  x2 = bw;
  y2 = bh;
  return true;
}

namespace {
// Mixes p into d with weight m (0..255): d + floor(m (p - d) / 256).
inline uint8_t MixByte(uint8_t d, uint8_t p, int m) {
  // For example, d = 100, p = 200 and m = 128 give 13107200 >> 18 = 50, so the result is 150. A
  // negative difference rounds down, so m = 1 with p - d = -100 gives -1.
  return static_cast<uint8_t>(d + (((p - d) * (m << 10)) >> 18));
}

// Pastes p back at the mask box's origin, skipping unselected pixels. An 8-bit mask blends ik24RGB
// and ik8g pixels by strength. 1-bit pixels are copied bit by bit, and any other format is copied
// whole wherever the mask is non-zero.
void MergeThroughMask(const TIKBitmap& p, TIKBitmap& t, const TIKMask& mask, bool pixels24) {
  const int ox = mask.X1, oy = mask.Y1;
  const int bpp = p.BitCount() / 8;
  for (int y = 0; y < p.Height() && oy + y < t.Height(); ++y) {
    const uint8_t* s = p.Scanline(y);
    uint8_t* d = t.Scanline(oy + y);
    for (int x = 0; x < p.Width() && ox + x < t.Width(); ++x) {
      const int m = mask.GetPixel(ox + x, oy + y);
      if (m == 0) continue;
      if (mask.BitsPerPixel() == 8 && pixels24) {
        for (int c = 0; c < 3; ++c) d[3 * (ox + x) + c] = MixByte(d[3 * (ox + x) + c], s[3 * x + c], m);
      } else if (mask.BitsPerPixel() == 8 && p.PixelFormat() == ik8g) {
        d[ox + x] = MixByte(d[ox + x], s[x], m);
      } else if (p.PixelFormat() == ik1g) {
        SetBit(d, ox + x, GetBit(s, x));
      } else if (bpp > 0) {
        std::copy(s + x * bpp, s + (x + 1) * bpp, d + (ox + x) * bpp);
      }
    }
  }
}
} // namespace

void TImageProcFrame::EndImageProcessing(TIKBitmap* processed, const TIKMask* mask) {
  // Merging happens only when the operation worked on a separate copy through a mask.
  if (processed && processed != m_target && mask && m_target) {
    MergeThroughMask(*processed, *m_target, *mask, processed->PixelFormat() == ik24RGB);
    // Alpha is merged only when the processed copy's alpha is not marked Full.
    if (processed->HasAlphaChannel() && !processed->AlphaChannelIfAny()->Full()) {
      MergeThroughMask(*processed->AlphaChannelIfAny(), *m_target->AlphaChannel(), *mask, false);
      m_target->AlphaChannel()->SetFull(false);
    }
    m_target->SetFull(false);
  }
  // The selection copy is released once merged. Update runs in either case, so a Selection scope
  // is refreshed here.
  if (processed == m_selectionCopy.get()) m_selectionCopy.reset();
  Update();
}

void TImageProcFrame::AbandonImageProcessing(TIKBitmap* processed) {
  if (processed == m_selectionCopy.get()) m_selectionCopy.reset();
}

void TImageProcFrame::Update() {
  if (m_view) m_view->HostImageChanged();
}

void TImageProcFrame::DoProgress(int percent) {
  if (OnProgress) OnProgress(this, percent);
}

void TImageProcFrame::FinishWork() {
  DoProgress(100);
  if (OnFinishWork) OnFinishWork(this);
}

TProgressRec TImageProcFrame::MakeProgressRec() {
  TProgressRec rec;
  if (OnProgress) rec.fOnProgress = OnProgress;
  rec.Sender = this;
  return rec;
}

// ---------------------------------------------------------------------------------------

TProcessingScope::TProcessingScope(TImageProcFrame& frame, TIKFormatSet accepted, TFrameUse use,
                                   TCompactTarget compact)
    : m_frame(frame), m_use(use), m_uncaught(std::uncaught_exceptions()) {
  // Selection scopes take their rectangle and bitmap from BeginImageProcessing. OwnRows still
  // compacts the frame's target, not the copy.
  if (use == TFrameUse::Selection) {
    m_ready = frame.BeginImageProcessing(accepted, m_x1, m_y1, m_x2, m_y2, m_mask, m_bitmap);
    if (m_ready && compact == TCompactTarget::OwnRows) frame.Target()->MakeOwnRows();
    return;
  }
  m_ready = frame.CheckFormat(accepted);
  if (!m_ready) return;
  m_bitmap = frame.Target();
  // Only WholeImage scopes compact the target's rows.
  if (use == TFrameUse::WholeImage && compact == TCompactTarget::OwnRows) m_bitmap->MakeOwnRows();
  m_x2 = m_bitmap->Width();
  m_y2 = m_bitmap->Height();
}

TProcessingScope::~TProcessingScope() noexcept(false) {
  if (!m_ready) return;
  // Leaving by an exception: nothing is merged, refreshed or reported.
  if (std::uncaught_exceptions() > m_uncaught) {
    if (m_use == TFrameUse::Selection) m_frame.AbandonImageProcessing(m_bitmap);
    return;
  }
  if (m_use == TFrameUse::Selection) m_frame.EndImageProcessing(m_bitmap, m_mask);
  // Without m_done, a selection is still merged back, but no finish or 100 % progress is reported.
  if (!m_done) return;
  if (m_use == TFrameUse::WholeImage) m_frame.Update();
  m_frame.FinishWork();
}

} // namespace ink
