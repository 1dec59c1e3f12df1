#include "styler/StylizeDocument.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "io/FormatRegistry.h"
#include "styler/ShadingLevel.h"

namespace ink {

namespace {
// Turns a flag on for the lifetime of a command and off again, also when an error passes.
class TBusyScope {
public:
  explicit TBusyScope(const std::function<void(bool)>& busy) : m_busy(busy) {
    if (m_busy) m_busy(true);
  }
  ~TBusyScope() {
    if (m_busy) m_busy(false);
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

private:
  const std::function<void(bool)>& m_busy;
};

// Thrown from Apply's progress reports when the user cancelled; Apply catches it.
struct TApplyCancelled {};

// Undo steps that merge while one slider is dragged.
constexpr int kOpacityMergeKey = 100;

constexpr uint8_t LayerBit(TDocLayer layer) { return static_cast<uint8_t>(1u << layer); }
constexpr uint8_t kEffectLayers = LayerBit(kLayerColours) | LayerBit(kLayerShading) | LayerBit(kLayerOutline);

uint32_t ClockSeed() {
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                               std::chrono::system_clock::now().time_since_epoch().count());
}
} // namespace

struct TStylizeDocument::ViewIO {
  TImageIO main, revert, mask, thumbnail, exportView;
};

TStylizeDocument::TStylizeDocument()
    : ImageView1(kMainViewWidth, kMainViewHeight, kMainViewBackground),
      ImageViewRevert(1, 1, clWhite),
      ImageView3(1, 1, clWhite),
      ImageView4(kThumbnailSize, kThumbnailSize, kMainViewBackground),
      ImageView2(1, 1, clWhite),
      OutlineTrackBar(SliderDecl(TSliderId::OutlineTrackBar)),
      OutlineBlur(SliderDecl(TSliderId::OutlineBlur)),
      OutlineStylize(SliderDecl(TSliderId::OutlineStylize)),
      ShadingAmount(SliderDecl(TSliderId::ShadingAmount)),
      ShadingBlur(SliderDecl(TSliderId::ShadingBlur)),
      ToonColours(SliderDecl(TSliderId::ToonColours)),
      ToonBlur(SliderDecl(TSliderId::ToonBlur)),
      OutlineOpacity(SliderDecl(TSliderId::OutlineOpacity)),
      ShadingOpacity(SliderDecl(TSliderId::ShadingOpacity)),
      ToonColoursOpacity(SliderDecl(TSliderId::ToonColoursOpacity)),
      BackgroundOpacity(SliderDecl(TSliderId::BackgroundOpacity)),
      m_io(std::make_unique<ViewIO>()),
      m_random(ClockSeed()) {
  OutlineNumber.Text = "AUTO";
  for (auto [box, slider] : {std::pair{&OutlineBlurNumber, &OutlineBlur}, {&OutlineStylizeNumber, &OutlineStylize},
                             {&ShadingNumber, &ShadingAmount}, {&ShadingBlurNumber, &ShadingBlur},
                             {&ToonColoursNumber, &ToonColours}, {&ToonBlurNumber, &ToonBlur}})
    box->Text = std::to_string(slider->Position());
  WhiteBalance.Caption = "Use auto white balance on original image";
  ViewOutline = {"Outline", true, true};
  ViewShading = {"Shading", true, true};
  ViewToon = {"Colours", true, true};
  ViewBackground = {"Background", true, true};
  ImageView1.Display.ClientWidth = kMainViewWidth;
  ImageView1.Display.ClientHeight = kMainViewHeight;
  ImageView4.Display.ClientWidth = ImageView4.Display.ClientHeight = kThumbnailSize;
  ImageView1.OnProgress = [this](void*, int percent) {
    ThrowIfCancelled();
    if (OnProgress) OnProgress(percent);
  };
  for (TImageView* v : {&ImageView1, &ImageViewRevert, &ImageView3, &ImageView4, &ImageView2})
    v->OnRefresh = [this, v](void*) {
      if (OnRepaint) OnRepaint(*v);
    };
  m_io->main.SetAttachedView(&ImageView1);
  m_io->revert.SetAttachedView(&ImageViewRevert);
  m_io->mask.SetAttachedView(&ImageView3);
  m_io->thumbnail.SetAttachedView(&ImageView4);
  m_io->exportView.SetAttachedView(&ImageView2);
  m_io->main.Params().PSD_LoadLayers = false;
  WireControls();
  // Start-up: the thumbnail shows its grey background, the mask is white (no masking). The
  // white mask is held in one bit per pixel: Open stretches it to the size of every picture,
  // and uniform white draws, turns, mirrors, inverts and resamples exactly as it would in
  // colour, at a 24th of the memory. A loaded mask keeps the format of its file.
  ImageView4.Clear();
  ImageView3.IKBitmap()->Allocate(1, 1, ik1g);
  ImageView3.Clear();
}

TStylizeDocument::~TStylizeDocument() {
  // The input/output objects listen to the views; detach them before the views go.
  m_io.reset();
}

void TStylizeDocument::WireControls() {
  const std::pair<TSlider*, TNumberBox*> numbered[] = {
      {&OutlineTrackBar, &OutlineNumber}, {&OutlineBlur, &OutlineBlurNumber},
      {&OutlineStylize, &OutlineStylizeNumber}, {&ShadingAmount, &ShadingNumber},
      {&ShadingBlur, &ShadingBlurNumber}, {&ToonColours, &ToonColoursNumber}, {&ToonBlur, &ToonBlurNumber}};
  for (const auto& pair : numbered) {
    TNumberBox* box = pair.second;
    pair.first->OnChange = [box](int position) { box->Text = std::to_string(position); };
  }
  ShadingAmount.OnChange = [this](int position) {
    ShadingNumber.Text = std::to_string(position);
    m_shadingAuto = false; // a level set by hand ends "AUTO"
  };
  for (TDocLayer layer : {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground}) {
    OpacitySlider(layer).OnChanging = [this, layer](int) {
      if (m_state == TWorkflowState::Stylized) Remember({.LayerSettings = true}, kOpacityMergeKey + layer);
    };
    OpacitySlider(layer).OnChange = [this, layer](int position) { OpacityChanged(layer, position); };
  }
}

TImageIO& TStylizeDocument::IO(TImageView& view) {
  if (&view == &ImageView1) return m_io->main;
  if (&view == &ImageViewRevert) return m_io->revert;
  if (&view == &ImageView3) return m_io->mask;
  if (&view == &ImageView4) return m_io->thumbnail;
  return m_io->exportView;
}

TSlider& TStylizeDocument::Slider(TSliderId id) {
  switch (id) {
  case TSliderId::OutlineTrackBar: return OutlineTrackBar;
  case TSliderId::OutlineBlur: return OutlineBlur;
  case TSliderId::OutlineStylize: return OutlineStylize;
  case TSliderId::ShadingAmount: return ShadingAmount;
  case TSliderId::ShadingBlur: return ShadingBlur;
  case TSliderId::ToonColours: return ToonColours;
  case TSliderId::ToonBlur: return ToonBlur;
  case TSliderId::OutlineOpacity: return OutlineOpacity;
  case TSliderId::ShadingOpacity: return ShadingOpacity;
  case TSliderId::ToonColoursOpacity: return ToonColoursOpacity;
  case TSliderId::BackgroundOpacity: break;
  }
  return BackgroundOpacity;
}

TApplySettings TStylizeDocument::ApplySettings() const {
  auto& self = const_cast<TStylizeDocument&>(*this);
  TApplySettings s;
  for (const TSliderDecl& d : kSliderDecls) s[d.id] = self.Slider(d.id).Position();
  s.WhiteBalance = WhiteBalance.Checked;
  s.BackgroundColour = m_backgroundColour;
  for (TDocLayer layer : {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground})
    s.Visible[layer] = self.ViewCheckBox(layer).Checked;
  return s;
}

void TStylizeDocument::SetShadingAuto(bool on) {
  if (!on) {
    m_shadingAuto = false;
    ShadingNumber.Text = std::to_string(ShadingAmount.Position());
    return;
  }
  m_shadingAuto = true;
  UpdateAutoShading();
}

// Before the first Open there is no picture to read: the slider keeps its level and the box
// shows "AUTO" until Open reads one.
void TStylizeDocument::UpdateAutoShading() {
  if (!m_shadingAuto) return;
  if (m_state != TWorkflowState::NoImage) ShadingAmount.SetPosition(AutoShadingLevel(*ImageViewRevert.IKBitmap()));
  m_shadingAuto = true;
  ShadingNumber.Text = "AUTO";
}

TCheckBox& TStylizeDocument::ViewCheckBox(TDocLayer layer) {
  switch (layer) {
  case kLayerOutline: return ViewOutline;
  case kLayerShading: return ViewShading;
  case kLayerColours: return ViewToon;
  default: return ViewBackground;
  }
}

TSlider& TStylizeDocument::OpacitySlider(TDocLayer layer) {
  switch (layer) {
  case kLayerOutline: return OutlineOpacity;
  case kLayerShading: return ShadingOpacity;
  case kLayerColours: return ToonColoursOpacity;
  default: return BackgroundOpacity;
  }
}

// ---------------------------------------------------------------------------------------
// Events

void TStylizeDocument::Repaint(TImageView& view) {
  if (OnRepaint) OnRepaint(view);
}

void TStylizeDocument::StateChanged() {
  if (OnStateChange) OnStateChange();
}

void TStylizeDocument::Stage(std::string_view text) {
  ThrowIfCancelled();
  if (OnStage) OnStage(text);
}

void TStylizeDocument::ThrowIfCancelled() const {
  if (m_cancel && m_cancel->load()) throw TApplyCancelled{};
}

TEnabledStates TStylizeDocument::Enabled() const {
  TEnabledStates e;
  e.MainView = m_state != TWorkflowState::NoImage;
  e.SidePalette = e.MainView;
  e.ExportButtons = e.MainView;
  e.PanelPostwork = m_state == TWorkflowState::Stylized;
  e.TransformItems = m_state == TWorkflowState::Stylized;
  e.MaskThumbnail = m_maskLoaded;
  e.OutlineOpacity = e.PanelPostwork && ViewOutline.Checked;
  e.ShadingOpacity = e.PanelPostwork && ViewShading.Checked;
  e.ToonColoursOpacity = e.PanelPostwork && ViewToon.Checked;
  e.BackgroundOpacity = e.PanelPostwork && ViewBackground.Checked;
  e.BackgroundColour = e.BackgroundOpacity;
  e.Undo = m_history.CanUndo();
  e.Redo = m_history.CanRedo();
  return e;
}

// ---------------------------------------------------------------------------------------
// Open

bool TStylizeDocument::Load(TImageView& view, const std::string& fileName) {
  TImageIO& io = IO(view);
  io.LoadFromFile(fileName, -1);
  if (!io.Aborting()) return true;
  m_lastError = io.LastError().empty() ? "cannot read the file" : io.LastError();
  return false;
}

bool TStylizeDocument::Open(const std::string& fileName) {
  m_lastError.clear();
  bool ok;
  {
    TBusyScope busy(OnBusy);
    // The pristine copy is loaded first: a file that cannot be opened at all raises its
    // error here, before anything of the document has changed.
    ok = Load(ImageViewRevert, fileName);
    m_history.Clear(); // a new document: nothing before it can be undone
    m_state = TWorkflowState::ImageOpened;
    ImageView1.LayersClear();
    ImageView1.Display.BackgroundStyle = ikbsSoftShadow;
    if (ok && CanCopyPristine())
      CopyPristineToDocument();
    else
      ok = Load(ImageView1, fileName) && ok;
    // A one-bit picture still gives Apply a colour layer 0.
    EnsureColourDocument();
  }
  FinishOpen(std::filesystem::path(fileName).filename().string());
  return ok;
}

bool TStylizeDocument::OpenPicture(const TIKBitmap& picture, const std::string& name, int dpiX, int dpiY) {
  if (picture.IsEmpty()) return false;
  m_lastError.clear();
  m_history.Clear();
  {
    TBusyScope busy(OnBusy);
    // What a load would leave: the picture as the only layer of the pristine copy, and a
    // parameter record that describes no file beyond the picture's resolution.
    TIOParams fresh;
    fresh.SetDpiX(dpiX);
    fresh.SetDpiY(dpiY);
    fresh.FixResolution();
    ImageViewRevert.LayersClear();
    ImageViewRevert.IKBitmap()->Assign(picture);
    ImageViewRevert.SetHostDpi(fresh.DpiX, fresh.DpiY);
    m_io->revert.Params().Assign(fresh);
    ImageViewRevert.HostImageChanged();
    m_state = TWorkflowState::ImageOpened;
    ImageView1.LayersClear();
    ImageView1.Display.BackgroundStyle = ikbsSoftShadow;
    CopyPristineToDocument();
    EnsureColourDocument();
  }
  FinishOpen(name);
  return true;
}

// What every open does once the pictures are in: zoom, status, the export resolution, the
// automatic outline width and the mask's size.
void TStylizeDocument::FinishOpen(const std::string& name) {
  const TIKBitmap& image = *ImageView1.IKBitmap();
  const int w = image.Width(), h = image.Height();
  if (w > ImageView1.Display.ClientWidth || h > ImageView1.Display.ClientHeight)
    Fit();
  else
    SetZoom(100);
  m_fileName = name;
  if (OnProgress) OnProgress(0);
  if (OnProgressPanel) OnProgressPanel(false);
  ImageView2.SetDpiX(ImageView1.DpiX());
  ImageView2.SetDpiY(ImageView1.DpiY());
  OutlineTrackBar.SetPosition(AutoOutlineWidth(w, h));
  OutlineNumber.Text = "AUTO";
  UpdateAutoShading();
  ++m_pictureVersion;
  ImageView3.Proc().Resample(w, h, rfNone, false);
  StateChanged();
}

// The document is loaded from the same file with the same options as the pristine copy, so
// a copy of the pristine copy is what a second load would give, without decoding the file
// again. Read again: a file that failed (its partial picture and error stay as a load
// leaves them), a Photoshop file (its layers are the codec's business), and a document
// whose last load failed (a load is what clears that state).
bool TStylizeDocument::CanCopyPristine() {
  const TImageIO& pristine = m_io->revert;
  return !pristine.Aborting() && !m_io->main.Aborting() && ImageViewRevert.LayersCount() == 1 &&
         pristine.Params().FileType != ioPSD;
}

void TStylizeDocument::CopyPristineToDocument() {
  TIOParams& info = m_io->main.Params();
  const bool psdLayers = info.PSD_LoadLayers;
  info.Assign(m_io->revert.Params());
  info.PSD_LoadLayers = psdLayers;
  // The two hold the same picture until one of them changes.
  ImageView1.IKBitmap()->AssignShared(*ImageViewRevert.IKBitmap());
  ImageView1.SetHostDpi(info.DpiX, info.DpiY);
  ImageView1.HostImageChanged();
}

void TStylizeDocument::EnsureColourDocument() {
  TIKBitmap* b = ImageView1.IKBitmap();
  if (b->PixelFormat() != ik24RGB && !b->IsEmpty()) b->SetPixelFormat(ik24RGB);
}

// ---------------------------------------------------------------------------------------
// Apply

bool TStylizeDocument::Apply(const std::atomic<bool>* cancel) {
  if (m_state == TWorkflowState::NoImage) return false;
  // Taken before anything changes: it is both the undo step and what a cancel goes back to.
  // Without a history and without a way to cancel (the command line) there is no need.
  std::unique_ptr<TDocumentSnapshot> before;
  if (cancel || m_history.Budget() > 0) before = TryCapture({.Stack = true, .LayerSettings = true});
  m_cancel = cancel;
  try {
    BuildLayers();
    ThrowIfCancelled(); // a request that came after the last report still counts
  } catch (const TApplyCancelled&) {
    m_cancel = nullptr;
    return RollBackApply(std::move(before));
  } catch (...) {
    m_cancel = nullptr;
    AbandonApply();
    // Undo brings back what the failure threw away.
    if (before)
      m_history.Record(std::move(before));
    else
      m_history.Clear();
    throw;
  }
  m_cancel = nullptr;
  if (before)
    m_history.Record(std::move(before)); // trimmed away at once when the budget is 0
  else
    m_history.Clear(); // the older steps no longer fit onto what the document now holds
  StateChanged();
  return true;
}

// Puts the document back as it was before a cancelled Apply. Without a snapshot (memory ran
// out before Apply began) the best left is the photo alone, as after a failed Apply.
bool TStylizeDocument::RollBackApply(std::unique_ptr<TDocumentSnapshot> before) {
  bool restored = false;
  if (before) {
    try {
      before->Restore(*this);
      restored = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!restored) {
    AbandonApply();
    m_history.Clear();
  }
  if (OnProgressPanel) OnProgressPanel(false);
  if (OnProgress) OnProgress(0);
  Repaint(ImageView1);
  StateChanged();
  return false;
}

// A failed Apply (out of memory, say) must not leave half a stack behind: the document goes
// back to the photo alone, as after Open, and the caller hears about the failure.
void TStylizeDocument::AbandonApply() noexcept {
  TImageView& v = ImageView1;
  try {
    v.LayersClear();
    EnsureColourDocument();
    ImageViewRevert.LayersDrawTo(*v.Layers(kLayerPhoto).Bitmap());
  } catch (...) {
    // Not even the photo could be redrawn: what is left is layer 0 as it stands.
  }
  if (OnProgressPanel) OnProgressPanel(false);
  m_state = TWorkflowState::ImageOpened;
  Repaint(v);
  StateChanged();
}

void TStylizeDocument::BuildLayers() {
  TImageView& v = ImageView1;
  TImageProc& proc = v.Proc();
  const TApplySettings settings = ApplySettings();
  Stage(kStageConversion);
  v.LayersClear();
  EnsureColourDocument();
  ImageViewRevert.LayersDrawTo(*v.Layers(kLayerPhoto).Bitmap());
  if (OnProgressPanel) OnProgressPanel(true);
  if (WhiteBalance.Checked) proc.WhiteBalance_AutoWhite();

  Stage(kStageBackground);
  // The background is filled at once: a layer of layer 0's shape is enough, its copy of the
  // photo would be overwritten.
  v.LayersAdd();
  proc.Fill(m_backgroundColour);
  v.Layers(kLayerBackground).Transparency = BackgroundOpacity.Position();
  v.SetLayersCurrent(kLayerPhoto);

  Stage(kStageColour);
  v.LayersCreateFromSelection();
  v.SetLayersCurrent(kLayerColours);
  RunColourChain(proc, settings, 1);
  v.Layers(kLayerColours).Transparency = ToonColoursOpacity.Position();
  v.SetLayersCurrent(kLayerPhoto);

  Stage(kStageShading);
  v.LayersCreateFromSelection();
  RunShadingChain(proc, settings, 1);
  v.Layers(kLayerShading).Operation = iklMIN;
  v.Layers(kLayerShading).Transparency = ShadingOpacity.Position();
  v.SetLayersCurrent(kLayerPhoto);

  Stage(kStageOutline);
  v.LayersCreateFromSelection();
  RunOutlineChain(proc, settings, 1);
  v.Layers(kLayerOutline).Operation = iklMIN;
  v.Layers(kLayerOutline).Transparency = OutlineOpacity.Position();
  Repaint(v);

  ApplyMaskBegin();
  ApplyMaskEnd();

  if (OnProgress) OnProgress(0);
  if (OnProgressPanel) OnProgressPanel(false);
  m_state = TWorkflowState::Stylized;
  for (TDocLayer layer : {kLayerOutline, kLayerShading, kLayerColours, kLayerBackground}) {
    v.Layers(layer).Visible = ViewCheckBox(layer).Checked;
    Repaint(v);
  }
  StateChanged();
}

// ---------------------------------------------------------------------------------------
// Mask

// Adds the temporary layer 5 over the outline layer.
void TStylizeDocument::ApplyMaskBegin() {
  ImageView1.SetLayersCurrent(kLayerOutline);
  ImageView1.LayersAdd();
}

// Draws the mask into the temporary layer, makes it the alpha channel of the three effect
// layers and removes it again.
void TStylizeDocument::ApplyMaskEnd() {
  TImageView& v = ImageView1;
  if (v.LayersCount() <= kLayerMaskTemp) return;
  ImageView3.LayersDrawTo(*v.Layers(kLayerMaskTemp).Bitmap());
  v.LayersCopyToAlpha(kLayerColours);
  v.LayersCopyToAlpha(kLayerShading);
  v.LayersCopyToAlpha(kLayerOutline);
  v.LayersRemove(kLayerMaskTemp);
  Repaint(v);
}

void TStylizeDocument::ResampleMaskToDocument() {
  const TIKBitmap& doc = *ImageView1.IKBitmap();
  ImageView3.Proc().Resample(doc.Width(), doc.Height(), rfLanczos3, false);
}

void TStylizeDocument::MakeThumbnail() {
  ImageView3.Proc().ResampleTo(*ImageView4.IKBitmap(), kThumbnailSize, kThumbnailSize, rfFastLinear, true);
  ImageView4.Proc().ConvertToGray();
  Repaint(ImageView4);
}

bool TStylizeDocument::LoadMask(const std::string& fileName) {
  if (m_state != TWorkflowState::Stylized) return false;
  m_lastError.clear();
  TBusyScope busy(OnBusy);
  Remember({.AlphaLayers = kEffectLayers, .Mask = true});
  ApplyMaskBegin();
  bool ok = false;
  try {
    ok = Load(ImageView3, fileName);
  } catch (...) {
    // A file that cannot be opened leaves the document as it was: no temporary layer, and
    // no undo step that would change nothing.
    ImageView1.LayersRemove(kLayerMaskTemp);
    m_history.TakeUndo();
    throw;
  }
  m_maskLoaded = true;
  MakeThumbnail();
  ResampleMaskToDocument();
  ApplyMaskEnd();
  StateChanged();
  return ok;
}

void TStylizeDocument::DeleteMask() {
  if (m_state != TWorkflowState::Stylized) return;
  TBusyScope busy(OnBusy);
  Remember({.AlphaLayers = kEffectLayers, .Mask = true});
  ApplyMaskBegin();
  ImageView3.Clear();
  ApplyMaskEnd();
  ImageView4.Clear();
  Repaint(ImageView4);
  m_maskLoaded = false;
  StateChanged();
}

void TStylizeDocument::TransformMaskViews(const std::function<void(TImageProc&)>& op) {
  if (m_state != TWorkflowState::Stylized) return;
  TBusyScope busy(OnBusy);
  Remember({.AlphaLayers = kEffectLayers, .Mask = true});
  ApplyMaskBegin();
  op(ImageView3.Proc());
  Repaint(ImageView3);
  op(ImageView4.Proc());
  Repaint(ImageView4);
  ResampleMaskToDocument();
  ApplyMaskEnd();
}

void TStylizeDocument::InvertMask() {
  TransformMaskViews([](TImageProc& p) { p.Negative(); });
}

void TStylizeDocument::RotateMask(double angle) {
  TransformMaskViews([angle](TImageProc& p) { p.Rotate(angle, false, ikrFast, -1); });
}

void TStylizeDocument::FlipMask(TFlipDir dir) {
  TransformMaskViews([dir](TImageProc& p) { p.Flip(dir); });
}

// ---------------------------------------------------------------------------------------
// Layer adjustments

void TStylizeDocument::OpacityChanged(TDocLayer layer, int position) {
  if (m_state != TWorkflowState::Stylized || m_restoring) return;
  ImageView1.SetLayersCurrent(layer);
  ImageView1.CurrentLayer().Transparency = position;
  Repaint(ImageView1);
}

void TStylizeDocument::SetLayerVisible(TDocLayer layer, bool visible) {
  if (m_state == TWorkflowState::Stylized && ViewCheckBox(layer).Checked != visible)
    Remember({.LayerSettings = true});
  ViewCheckBox(layer).Checked = visible;
  if (m_state == TWorkflowState::Stylized) {
    ImageView1.Layers(layer).Visible = visible;
    Repaint(ImageView1);
  }
  StateChanged();
}

void TStylizeDocument::SetBackgroundColour(TColor colour) {
  if (m_state == TWorkflowState::Stylized) Remember({.PixelLayers = LayerBit(kLayerBackground), .LayerSettings = true});
  m_backgroundColour = colour;
  if (m_state != TWorkflowState::Stylized) return;
  ImageView1.SetLayersCurrent(kLayerBackground);
  ImageView1.Proc().Fill(colour);
}

void TStylizeDocument::RandomizeHue() {
  if (m_state != TWorkflowState::Stylized) return;
  TBusyScope busy(OnBusy);
  Remember({.PixelLayers = LayerBit(kLayerPhoto) | LayerBit(kLayerColours)});
  std::uniform_int_distribution<int> degrees(0, 179);
  ImageView1.SetLayersCurrent(kLayerColours);
  ImageView1.Proc().HSLvar(degrees(m_random), 0, 0);
  ImageView1.SetLayersCurrent(kLayerPhoto);
  ImageView1.Proc().HSLvar(degrees(m_random), 0, 0);
  Repaint(ImageView1);
}

// ---------------------------------------------------------------------------------------
// Document transforms

void TStylizeDocument::TransformDocument(const std::function<void(TImageProc&)>& op) {
  if (m_state != TWorkflowState::Stylized) return;
  Remember({.Stack = true, .Pristine = true, .Mask = true});
  op(ImageViewRevert.Proc());
  ++m_pictureVersion;
  TBusyScope busy(OnBusy);
  for (int layer = kLayerPhoto; layer <= kLayerOutline; ++layer) {
    ImageView1.SetLayersCurrent(layer);
    op(ImageView1.Proc());
  }
  op(ImageView3.Proc());
  op(ImageView4.Proc());
  Repaint(ImageView4);
}

void TStylizeDocument::RotateDocument(double angle) {
  TransformDocument([angle](TImageProc& p) { p.Rotate(angle, false, ikrFast, -1); });
}

void TStylizeDocument::FlipDocument(TFlipDir dir) {
  TransformDocument([dir](TImageProc& p) { p.Flip(dir); });
}

// ---------------------------------------------------------------------------------------
// Undo and redo

std::unique_ptr<TDocumentSnapshot> TStylizeDocument::TryCapture(const TDocumentParts& parts) {
  try {
    return TDocumentSnapshot::Capture(*this, parts);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TStylizeDocument::AdjustAsOneStep(const std::function<void()>& adjust) {
  if (m_state == TWorkflowState::Stylized)
    Remember({.PixelLayers = LayerBit(kLayerBackground), .LayerSettings = true});
  m_oneStep = true;
  try {
    adjust();
  } catch (...) {
    m_oneStep = false;
    throw;
  }
  m_oneStep = false;
}

void TStylizeDocument::Remember(const TDocumentParts& parts, int mergeKey) {
  if (m_restoring || m_oneStep || m_history.Budget() == 0) return;
  std::unique_ptr<TDocumentSnapshot> before;
  if (!m_history.Merges(mergeKey)) {
    before = TryCapture(parts);
    // The command still runs; without its step the older ones no longer fit the document.
    if (!before) {
      m_history.Clear();
      StateChanged();
      return;
    }
  }
  m_history.Record(std::move(before), mergeKey);
  StateChanged(); // Undo may have become possible
}

// Swaps the document with a history entry: what the entry's parts hold now goes to the
// other stack, then the entry is put back.
void TStylizeDocument::RestoreEntry(std::unique_ptr<TDocumentSnapshot> entry, bool undo) {
  std::unique_ptr<TDocumentSnapshot> now = TryCapture(entry->Parts());
  if (entry->Parts().Pristine) ++m_pictureVersion; // the pristine copy comes back as it was
  try {
    entry->Restore(*this);
  } catch (...) {
    m_history.Clear(); // half put back: no step fits any more
    StateChanged();
    throw;
  }
  if (undo)
    m_history.PushRedo(std::move(now));
  else
    m_history.PushUndo(std::move(now));
  Repaint(ImageView1);
  Repaint(ImageView4);
  StateChanged();
}

bool TStylizeDocument::Undo() {
  std::unique_ptr<TDocumentSnapshot> entry = m_history.TakeUndo();
  if (!entry) return false;
  RestoreEntry(std::move(entry), true);
  return true;
}

bool TStylizeDocument::Redo() {
  std::unique_ptr<TDocumentSnapshot> entry = m_history.TakeRedo();
  if (!entry) return false;
  RestoreEntry(std::move(entry), false);
  return true;
}

// ---------------------------------------------------------------------------------------
// Export

TIKBitmap& TStylizeDocument::Flatten() {
  TBusyScope busy(OnBusy);
  ImageView2.Clear();
  ImageView1.SetBackground(clWhite);
  try {
    ImageView1.LayersDrawTo(*ImageView2.IKBitmap());
  } catch (...) {
    ImageView1.SetBackground(kMainViewBackground); // the window keeps its grey surround
    throw;
  }
  ImageView1.SetBackground(kMainViewBackground);
  Repaint(ImageView2);
  return *ImageView2.IKBitmap();
}

bool TStylizeDocument::Save(const std::string& fileName) {
  m_lastError.clear();
  Flatten();
  TBusyScope busy(OnBusy);
  TImageIO& io = IO(ImageView2);
  io.Params().ResetInfo();
  // Built on every save: the writers that store a thumbnail outside EXIF data need it although
  // ResetInfo has just cleared the EXIF flag.
  io.Params().UpdateEXIFThumbnail();
  io.SaveToFile(fileName, -1);
  if (!io.Aborting()) return true;
  m_lastError = io.LastError().empty() ? "cannot write the file" : io.LastError();
  return false;
}

// Names of the document's layers in a layered file, by index: the texts of their check boxes.
constexpr std::array<const char*, kLayerOutline + 1> kDocLayerNames{"Photo", "Background", "Colours", "Shading",
                                                                   "Outline"};

bool TStylizeDocument::SaveLayers(const std::string& fileName) {
  m_lastError.clear();
  const TIKBitmap& composite = Flatten();
  TBusyScope busy(OnBusy);
  // The thumbnail shows the composite, and the file states the export view's resolution.
  TImageIO thumbnail;
  thumbnail.SetAttachedBitmap(const_cast<TIKBitmap*>(&composite));
  thumbnail.Params().UpdateEXIFThumbnail();
  TImageIO io;
  io.SetAttachedView(&ImageView1);
  io.Params().DpiX = IO(ImageView2).Params().DpiX;
  io.Params().DpiY = IO(ImageView2).Params().DpiY;
  io.Params().EXIF_Bitmap = std::move(thumbnail.Params().EXIF_Bitmap);
  // The layers carry their names and the merged image is drawn onto white, as Flatten draws
  // it, for the save only: export leaves the document as it was.
  const int named = std::min(ImageView1.LayersCount(), kLayerOutline + 1);
  std::vector<std::string> names;
  for (int i = 0; i < named; ++i) {
    names.push_back(std::exchange(ImageView1.Layers(i).Name, kDocLayerNames[static_cast<size_t>(i)]));
  }
  auto restore = [&] {
    for (int i = 0; i < named; ++i) ImageView1.Layers(i).Name = names[static_cast<size_t>(i)];
    ImageView1.SetBackground(kMainViewBackground);
  };
  ImageView1.SetBackground(clWhite);
  try {
    io.SaveToFilePSD(fileName);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (!io.Aborting()) return true;
  m_lastError = io.LastError().empty() ? "cannot write the file" : io.LastError();
  return false;
}

// ---------------------------------------------------------------------------------------
// Zoom and status line

void TStylizeDocument::SetZoom(double percent) {
  if (percent <= 0) return;
  m_zoom = percent;
  ImageView1.Display.ZoomX = ImageView1.Display.ZoomY = percent;
}

void TStylizeDocument::Fit() {
  const TIKBitmap& b = *ImageView1.IKBitmap();
  if (b.Width() <= 0 || b.Height() <= 0) return;
  const double zx = 100.0 * ImageView1.Display.ClientWidth / b.Width();
  const double zy = 100.0 * ImageView1.Display.ClientHeight / b.Height();
  SetZoom(std::min(zx, zy));
}

std::string TStylizeDocument::StatusLine() const {
  const TIKBitmap& b = *const_cast<TImageView&>(ImageView1).IKBitmap();
  char zoom[32];
  std::snprintf(zoom, sizeof zoom, "%.0f", m_zoom);
  return " " + m_fileName + " : " + std::to_string(b.Width()) + " x " + std::to_string(b.Height()) +
         " pixels : " + std::to_string(ImageView1.DpiX()) + " dpi : " + zoom + "%";
}

} // namespace ink
