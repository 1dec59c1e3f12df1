#pragma once
// TStylizeDocument: the stylize workflow without a window.
//
// It owns the five views of the workflow and the effect and layer settings, and runs every
// command (Open, Apply, the layer adjustments, the mask commands, the document transforms
// and the export flattening) as one straight sequence of view, processing and input/output
// calls. A window (or the command line) shows what it reports through the events below;
// where a command needs a dialog's answer (a file name, a colour) it takes it as an
// argument, and a cancelled dialog is the caller's business (it simply does not call).
//
//   ImageView1       the stylized document: one layer after Open, five after Apply
//   ImageViewRevert  the pristine copy of the opened image, source of every Apply
//   ImageView3       the full-size layer mask (white: no masking)
//   ImageView4       the 62 x 62 mask thumbnail
//   ImageView2       the flattened composite for saving, printing and copying

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "io/ImageIO.h"
#include "layers/ImageView.h"
#include "ops/ImageProc.h"
#include "styler/ApplySteps.h"
#include "styler/Controls.h"
#include "styler/DocumentHistory.h"
#include "styler/Settings.h"

namespace ink {

enum class TWorkflowState : uint8_t { NoImage, ImageOpened, Stylized };

// What the window enables, computed in one place from the workflow state and the controls.
struct TEnabledStates {
  bool MainView = false;
  bool SidePalette = false;   // effect settings and Apply
  bool PanelPostwork = false; // layer options and mask buttons
  bool TransformItems = false; // rotate/flip items of the main view's pop-up menu
  bool ExportButtons = false;  // Save, Print, Copy, In, Out, 100%, Fit
  bool MaskThumbnail = false;  // and with it the mask pop-up menu
  bool OutlineOpacity = false;
  bool ShadingOpacity = false;
  bool ToonColoursOpacity = false;
  bool BackgroundOpacity = false;
  bool BackgroundColour = false;
  bool Undo = false;
  bool Redo = false;
};

class TStylizeDocument {
public:
  // Main view control size at the window's designed size.
  static constexpr int kMainViewWidth = 634;
  static constexpr int kMainViewHeight = 667;
  static constexpr int kThumbnailSize = 62;

  TStylizeDocument();
  ~TStylizeDocument();
  TStylizeDocument(const TStylizeDocument&) = delete;
  TStylizeDocument& operator=(const TStylizeDocument&) = delete;

  // --- views and their input/output objects
  TImageView ImageView1;
  TImageView ImageViewRevert;
  TImageView ImageView3;
  TImageView ImageView4;
  TImageView ImageView2;
  TImageIO& IO(TImageView& view);

  // --- effect settings
  TSlider OutlineTrackBar, OutlineBlur, OutlineStylize, ShadingAmount, ShadingBlur, ToonColours, ToonBlur;
  TNumberBox OutlineNumber, OutlineBlurNumber, OutlineStylizeNumber, ShadingNumber, ShadingBlurNumber,
      ToonColoursNumber, ToonBlurNumber;
  TCheckBox WhiteBalance;
  // --- layer settings
  TCheckBox ViewOutline, ViewShading, ViewToon, ViewBackground;
  TSlider OutlineOpacity, ShadingOpacity, ToonColoursOpacity, BackgroundOpacity;
  TSlider& Slider(TSliderId id);
  TCheckBox& ViewCheckBox(TDocLayer layer);
  TSlider& OpacitySlider(TDocLayer layer);
  // Every setting Apply reads, as the controls stand now.
  TApplySettings ApplySettings() const;
  // Black shading "AUTO": the level is read from the opened picture's grey histogram (see
  // AutoShadingLevel) now and at every Open, and ShadingNumber shows "AUTO" until the slider
  // is next moved.
  void SetShadingAuto(bool on);
  bool ShadingAuto() const { return m_shadingAuto; }

  // --- commands
  // Loads fileName into the pristine copy and the document. Returns false when the file
  // could not be read (the message is in LastError()); the workflow still moves on as the
  // window's Open does. File-system errors propagate as exceptions.
  bool Open(const std::string& fileName);
  // Opens a picture that came from elsewhere (the clipboard) as Open opens a file: a copy
  // becomes the pristine copy and the document, shown under name at the given resolution.
  // False, changing nothing, for an empty picture.
  bool OpenPicture(const TIKBitmap& picture, const std::string& name, int dpiX, int dpiY);
  // Rebuilds the five layers from the pristine copy and the settings. When *cancel turns
  // true while it runs (another thread sets it), the pipeline stops at its next progress
  // report and the document is put back exactly as it was; Apply then returns false.
  bool Apply(const std::atomic<bool>* cancel = nullptr);
  // The check boxes' click: shows or hides a layer and enables its controls.
  void SetLayerVisible(TDocLayer layer, bool visible);
  // The background colour selector's change: refills layer 1 in the stylized state.
  void SetBackgroundColour(TColor colour);
  TColor BackgroundColour() const { return m_backgroundColour; }
  // Shifts the hue of the colour layer and of the photo by random whole degrees 0..179.
  void RandomizeHue();
  void SetRandomSeed(uint32_t seed) { m_random.seed(seed); }
  // Mask commands. LoadMask returns false when the file could not be read.
  bool LoadMask(const std::string& fileName);
  void DeleteMask();
  void InvertMask();
  void RotateMask(double angle);
  void FlipMask(TFlipDir dir);
  // Document transforms (+90 counter-clockwise, -90 clockwise, 180).
  void RotateDocument(double angle);
  void FlipDocument(TFlipDir dir);
  // Undo and redo of the document commands (Apply, the layer adjustments, the mask commands,
  // the transforms); Open starts a new history. False when there was nothing to undo or redo.
  bool Undo();
  bool Redo();
  bool CanUndo() const { return m_history.CanUndo(); }
  bool CanRedo() const { return m_history.CanRedo(); }
  // The next opacity change starts an undo step of its own (a slider drag has ended).
  void EndAdjustment() { m_history.BreakMerge(); }
  // Runs several layer adjustments (visibility, opacity, background colour; a preset's) as
  // one undo step.
  void AdjustAsOneStep(const std::function<void()>& adjust);
  TDocumentHistory& History() { return m_history; }
  // Flattens the visible layers onto white into ImageView2 and returns that image.
  TIKBitmap& Flatten();
  // Flattens and writes the composite; false (message in LastError()) when it failed.
  bool Save(const std::string& fileName);
  // Writes the document's layers as a Photoshop document that image editors open as layers:
  // their names, positions, opacities, visibility and blend modes (the shading and outline
  // layers' minimum as "darken"), their mask as transparency, and the composite as the
  // merged image and thumbnail. False (message in LastError()) when it failed.
  bool SaveLayers(const std::string& fileName);

  // --- zoom and status line of the main view
  double Zoom() const { return m_zoom; }
  void SetZoom(double percent); // refuses 0 or less
  void Fit();
  std::string StatusLine() const;

  // --- state
  TWorkflowState State() const { return m_state; }
  TEnabledStates Enabled() const;
  bool MaskLoaded() const { return m_maskLoaded; }
  const std::string& LastError() const { return m_lastError; }
  const std::string& FileName() const { return m_fileName; }
  // Changes whenever the pristine copy gets a new picture or is transformed, so that a copy
  // made from it (the live preview's proxy) knows when it is out of date.
  uint64_t PictureVersion() const { return m_pictureVersion; }

  // --- events
  std::function<void(std::string_view text)> OnStage; // Apply's stage label
  std::function<void(int percent)> OnProgress;        // the main view's progress
  std::function<void(bool visible)> OnProgressPanel;  // Apply's progress panel shown or hidden
  std::function<void(TImageView& view)> OnRepaint;    // a view wants repainting
  std::function<void()> OnStateChange;                // enabled states may have changed
  std::function<void(bool busy)> OnBusy;              // busy cursor on or off

private:
  friend class TDocumentSnapshot;
  struct ViewIO;
  void WireControls();
  void Repaint(TImageView& view);
  void StateChanged();
  void Busy(bool on);
  void Stage(std::string_view text);
  bool Load(TImageView& view, const std::string& fileName);
  void FinishOpen(const std::string& name);
  bool CanCopyPristine();
  void CopyPristineToDocument();
  void EnsureColourDocument();
  void BuildLayers();
  void AbandonApply() noexcept;
  void ApplyMaskBegin();
  void ApplyMaskEnd();
  void ResampleMaskToDocument();
  void MakeThumbnail();
  void TransformMaskViews(const std::function<void(TImageProc&)>& op);
  void TransformDocument(const std::function<void(TImageProc&)>& op);
  void OpacityChanged(TDocLayer layer, int position);
  void UpdateAutoShading();
  // Keeps what the command about to run changes, for Undo.
  void Remember(const TDocumentParts& parts, int mergeKey = 0);
  std::unique_ptr<TDocumentSnapshot> TryCapture(const TDocumentParts& parts);
  void ThrowIfCancelled() const;
  bool RollBackApply(std::unique_ptr<TDocumentSnapshot> before);
  void RestoreEntry(std::unique_ptr<TDocumentSnapshot> entry, bool undo);

  std::unique_ptr<ViewIO> m_io;
  TWorkflowState m_state = TWorkflowState::NoImage;
  TColor m_backgroundColour = kStartBackgroundColour;
  bool m_maskLoaded = false;
  bool m_postworkEnabled = false;
  bool m_shadingAuto = false;
  uint64_t m_pictureVersion = 0;
  double m_zoom = 100;
  std::string m_fileName;
  std::string m_lastError;
  std::mt19937 m_random;
  TDocumentHistory m_history;
  bool m_restoring = false;                       // a snapshot is being put back
  bool m_oneStep = false;                         // inside AdjustAsOneStep: its step is kept
  const std::atomic<bool>* m_cancel = nullptr;    // Apply's cancel request, while it runs
};

} // namespace ink
