/*
 * Manages a view's stack of layers and which one is current. The constructor sets up a single
 * locked background layer, and the adding, inserting, removing and moving methods each change
 * m_layers and then go through BindCurrent. BindCurrent is where the current index is set: it
 * walks down past unselectable layers when LayersSelectConstrains is on, then notifies buffer
 * listeners and refreshes. A mask layer at the index just above a layer is removed and moved
 * together with that layer. The processing object is created on first use and bound to this view.
 */
#include "layers/ImageView.h"

#include <algorithm>

#include "ops/ImageProc.h"

namespace ink {

// Width and height are raised to at least 1, so the base buffer is never empty.
TImageView::TImageView(int width, int height, TColor background) : m_background(background) {
  auto bitmap = std::make_unique<TIKBitmap>(std::max(1, width), std::max(1, height), ik24RGB);
  bitmap->Fill(m_background);
  auto layer = std::make_unique<TIKLayer>(this, std::move(bitmap));
  layer->VisibleBox = false;
  layer->Locked = true;
  m_layers.push_back(std::move(layer));
}

TImageView::~TImageView() {
  // The processing object detaches itself from this view on destruction.
  m_proc.reset();
}

void TImageView::Update() {
  if (OnRefresh) OnRefresh(this);
}

void TImageView::HostImageChanged() {
  Update();
  if (OnImageChange) OnImageChange(this);
}

void TImageView::SetHostDpi(int dpiX, int dpiY) {
  m_dpiX = dpiX;
  m_dpiY = dpiY;
}

void TImageView::AddBufferListener(TBufferListener* l) {
  if (l && std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end())
    m_listeners.push_back(l);
}

void TImageView::RemoveBufferListener(TBufferListener* l) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

void TImageView::NotifyBufferChanged() {
  // The loop runs over a copy, so a listener that adds or removes listeners inside
  // ViewBufferChanged does not disturb it.
  for (TBufferListener* l : std::vector<TBufferListener*>(m_listeners)) l->ViewBufferChanged();
}

void TImageView::SetBackground(TColor c) {
  m_background = c;
  Update();
}

TImageProc& TImageView::Proc() {
  // OnProgress and OnFinishWork are assigned only here, when the object is first created.
  if (!m_proc) {
    m_proc = std::make_unique<TImageProc>();
    m_proc->SetAttachedView(this);
    m_proc->OnProgress = OnProgress;
    m_proc->OnFinishWork = OnFinishWork;
  }
  return *m_proc;
}

// ---------------------------------------------------------------------------------------
// Current layer

void TImageView::BindCurrent(int index) {
  m_current = index;
  while (LayersSelectConstrains && m_current > 0 && !Layers(m_current).Selectable) --m_current;
  NotifyBufferChanged();
  Update();
}

void TImageView::SetLayersCurrent(int value) {
  // Asking for the index that is already current returns without notifying listeners or
  // refreshing.
  if (value < 0 || value >= LayersCount() || value == m_current) return;
  BindCurrent(value);
}

// ---------------------------------------------------------------------------------------
// Adding and removing

std::unique_ptr<TIKBitmap> TImageView::NewBufferLikeCurrent() {
  const TIKBitmap* cur = IKBitmap();
  auto b = std::make_unique<TIKBitmap>();
  b->SetMinFileSize(cur->MinFileSize());
  b->SetLocation(cur->Location());
  // Size, format, location and minimum file size come from the current buffer, but its pixels are
  // not copied.
  b->Allocate(cur->Width(), cur->Height(), cur->PixelFormat());
  return b;
}

int TImageView::AppendLayer(std::unique_ptr<TIKBitmap> bitmap) {
  m_layers.push_back(std::make_unique<TIKLayer>(this, std::move(bitmap)));
  BindCurrent(LayersCount() - 1);
  return LayersCount() - 1;
}

int TImageView::LayersAdd() {
  const int index = AppendLayer(NewBufferLikeCurrent());
  // Clear acts on IKBitmap(), so it must run after AppendLayer has bound the new layer.
  Clear();
  return index;
}

int TImageView::LayersAdd(int width, int height, TIKPixelFormat format, int posX, int posY) {
  auto b = std::make_unique<TIKBitmap>(width, height, format);
  m_layers.push_back(std::make_unique<TIKLayer>(this, std::move(b)));
  m_layers.back()->PosX = posX;
  m_layers.back()->PosY = posY;
  BindCurrent(LayersCount() - 1);
  return LayersCount() - 1;
}

int TImageView::LayersAdd(const TIKBitmap& bitmap) {
  auto b = std::make_unique<TIKBitmap>();
  b->Assign(bitmap);
  return AppendLayer(std::move(b));
}

int TImageView::LayersAdd(std::unique_ptr<TIKBitmap> bitmap) { return AppendLayer(std::move(bitmap)); }

int TImageView::LayersAdd(const std::string& fileName, int posX, int posY) {
  const int index = LayersAdd();
  if (FileLoader) FileLoader(fileName);
  // The position is set after loading, on the layer LayersAdd made current.
  CurrentLayer().PosX = posX;
  CurrentLayer().PosY = posY;
  return index;
}

void TImageView::LayersInsert(int position) {
  position = std::clamp(position, 0, LayersCount());
  // Inserting at a mask's index would put the new layer between the mask and the layer below it,
  // so the position moves down one. Example: position 2 with a mask at 2 inserts at 1.
  if (position < LayersCount() && Layers(position).IsMask && position > 0) --position;
  auto layer = std::make_unique<TIKLayer>(this, NewBufferLikeCurrent());
  m_layers.insert(m_layers.begin() + position, std::move(layer));
  BindCurrent(position);
}

void TImageView::LayersRemove(int index) {
  if (LayersCount() < 2 || index < 0 || index >= LayersCount()) return;
  int current = m_current;
  // With only two layers the mask stays, so at least one layer is left. Example: 5 layers, mask at
  // 3, remove 2 with current 4: erasing 3 makes current 3, erasing 2 makes it 2.
  if (index + 1 < LayersCount() && Layers(index + 1).IsMask && LayersCount() > 2) {
    m_layers.erase(m_layers.begin() + index + 1);
    if (current > index + 1) --current;
    else if (current == index + 1) current = index;
  }
  m_layers.erase(m_layers.begin() + index);
  // When the current layer itself goes, the layer that moved into its index becomes current, or
  // the last layer when it was last.
  if (current == index)
    current = std::min(index, LayersCount() - 1);
  else if (current > index)
    --current;
  // The same layer may stay current at a new index; its buffer object is another one only
  // when the current layer itself went.
  m_current = -1;
  BindCurrent(current);
}

void TImageView::LayersClear() {
  while (LayersCount() > 1) m_layers.pop_back();
  BindCurrent(0);
  TIKLayer& l = Layers(0);
  l.SetDefaults();
  l.VisibleBox = false;
  l.Locked = true;
  Clear();
}

void TImageView::LayersMove(int curIndex, int newIndex) {
  if (curIndex < 0 || curIndex >= LayersCount() || newIndex < 0 || newIndex >= LayersCount() ||
      curIndex == newIndex)
    return;
  // The pointer finds the current layer again after reordering, because moving the unique_ptrs
  // does not move the TIKLayer objects.
  TIKLayer* current = &CurrentLayer();
  const bool withMask = curIndex + 1 < LayersCount() && Layers(curIndex + 1).IsMask;
  const int count = withMask ? 2 : 1;
  std::vector<std::unique_ptr<TIKLayer>> moving;
  for (int i = 0; i < count; ++i) moving.push_back(std::move(m_layers[static_cast<size_t>(curIndex + i)]));
  m_layers.erase(m_layers.begin() + curIndex, m_layers.begin() + curIndex + count);
  // The clamp uses the shortened count. Example: 4 layers, moving 1 to 3 gives clamp(3, 0, 3) = 3,
  // the end.
  const int at = std::clamp(newIndex, 0, LayersCount());
  m_layers.insert(m_layers.begin() + at, std::make_move_iterator(moving.begin()),
                  std::make_move_iterator(moving.end()));
  for (int i = 0; i < LayersCount(); ++i)
    if (&Layers(i) == current) m_current = i;
  Update();
}

int TImageView::LayersCreateFromSelection() {
  const int c = m_current;
  // The new layer's pixels are copied over at once, so its buffer is not cleared first.
  const int n = AppendLayer(NewBufferLikeCurrent());
  HostImageChanged();
  // AppendLayer made the new layer current, so this goes back to the source layer.
  SetLayersCurrent(c);
  TIKLayer& src = Layers(c);
  TIKLayer& dst = Layers(n);
  const TIKMask& mask = m_selection;
  if (mask.IsEmpty()) {
    dst.Bitmap()->Assign(*src.Bitmap());
    dst.PosX = src.PosX;
    dst.PosY = src.PosY;
  } else {
    // The selection bounds are inclusive: X1 = 10, X2 = 19 gives a width of 10. Adding the source
    // layer's position keeps the copied pixels in their place.
    const int w = mask.X2 - mask.X1 + 1, h = mask.Y2 - mask.Y1 + 1;
    TIKBitmap* b = dst.Bitmap();
    b->Allocate(w, h, src.Bitmap()->PixelFormat());
    src.Bitmap()->CopyPaletteTo(*b);
    src.Bitmap()->CopyRectTo(*b, mask.X1, mask.Y1, 0, 0, w, h);
    dst.PosX = mask.X1 + src.PosX;
    dst.PosY = mask.Y1 + src.PosY;
  }
  SetLayersCurrent(n);
  return n;
}

int TImageView::LayersCreateFromAlpha() {
  TIKBitmap* cur = IKBitmap();
  auto b = std::make_unique<TIKBitmap>();
  // Without an alpha channel the new layer gets an empty buffer.
  if (cur->HasAlphaChannel()) b->Assign(*cur->AlphaChannelIfAny());
  return AppendLayer(std::move(b));
}

// ---------------------------------------------------------------------------------------
// Current buffer

void TImageView::Clear() {
  TIKBitmap* b = IKBitmap();
  b->Fill(m_background);
  b->RemoveAlphaChannel();
  HostImageChanged();
}

void TImageView::Blank() {
  TIKBitmap* b = IKBitmap();
  // An iknull buffer is reallocated as ik24RGB. Clear then fills the 1 x 1 buffer with the
  // background.
  const TIKPixelFormat f = b->PixelFormat() == iknull ? ik24RGB : b->PixelFormat();
  b->SetFullReallocate(true);
  b->Allocate(1, 1, f);
  Clear();
}

bool TImageView::IsEmpty() {
  const TIKBitmap* b = IKBitmap();
  // The 1 x 1 buffer that Blank leaves counts as empty. A 1 x 100 buffer does not.
  return b->Width() < 2 && b->Height() < 2;
}

} // namespace ink
