#pragma once
// TForm1: the main window. It lays out the toolbar, the main view, the side panel with its
// three numbered steps, the status line, the two pop-up menus and the hidden progress
// panel, and runs every command through the display-free document (TStylizeDocument). What
// is enabled comes from the document in one place (TStylizeDocument::Enabled).
//
// Dialogs go through TWindowDialogs so that tests can answer them without a display.
// Apply runs on a worker thread; meanwhile the window keeps painting, shows the progress
// panel and drops all input but its Cancel button and Esc, which put the document back.
// Undo and Redo (Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z, and the main view's pop-up menu) step
// through the document's history.

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>

#include "styler/StylizeDocument.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QThread;
class QToolButton;
class QAction;

namespace ink {

class TImageViewWidget;
class TLivePreview;
class TThumbnailView;
struct TStyleSettings;

struct TWindowDialogs {
  // File to open (the image or the mask); empty when cancelled.
  std::function<QString(QWidget* parent, const QString& caption)> OpenImage;
  // File to save to; empty when cancelled. The dialog's options button edits params.
  std::function<QString(QWidget* parent, TIOParams& params)> SaveImage;
  // Photoshop file for the layered export; empty when cancelled.
  std::function<QString(QWidget* parent)> SaveLayers;
  std::function<std::optional<QColor>(QWidget* parent, const QColor& current)> PickColour;
  std::function<void(QWidget* parent, const QString& message)> ShowError;
  std::function<void(QWidget* parent)> ShowAbout;
  std::function<void(QWidget* parent, TIKBitmap& image)> PrintPreview;
};

// The platform dialogs.
TWindowDialogs StandardDialogs();

class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  // dataFolder: where the settings folder lives (empty: the user's data folder).
  explicit TForm1(TWindowDialogs dialogs = StandardDialogs(), QString dataFolder = {});
  ~TForm1() override;

  TStylizeDocument& Document() { return m_doc; }
  TWindowDialogs& Dialogs() { return m_dialogs; }
  bool IsApplying() const { return m_applying; }
  QString StatusText() const;
  // The composite the main view shows, brought up to date first.
  const QImage& ShownComposite();
  QString SettingsFilePath() const { return m_settingsFile; }
  // The folder that holds the settings folder: the one given, else the user's data folder.
  QString DataFolder() const;

  // Opens a file as the Open command does after its dialog.
  void OpenFile(const QString& fileName);
  // Puts settings (a preset's) into the side panel; the layer settings show at once.
  void ApplyStyleSettings(const TStyleSettings& settings);

  // --- commands (handlers of the toolbar, the side panel and the pop-up menus)
  void OpenBtnClick();
  void SaveAsBtnClick();
  void ExportLayersClick();
  void Print1Click();
  void CopyBtnClick();
  // Opens the picture on the clipboard as if it were a file: our own raw form exactly, any
  // other picture as 24-bit colour.
  void PasteBtnClick();
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void Zoom100ButtonClick();
  void ZoomFitButtonClick();
  // The live preview toggle: shows Apply's result on a proxy while effect sliders move.
  void PreviewButtonClick();
  // Black shading "AUTO", picked from its number box.
  void ShadingAutoClick();
  void ApplyButtonClick();
  void LoadLayerMaskButtonClick();
  void DeleteLayerMaskButtonClick();
  void BackgroundColourClick();
  void RandomToonClick();
  void About1Click();
  void UndoClick();
  void RedoClick();
  // Stops a running Apply; the document goes back to what it was before.
  void CancelApplyClick();

signals:
  void ApplyFinished();
  // A picture was opened: from this file, or (empty) from the clipboard or a file that could
  // not be read.
  void DocumentOpened(const QString& file);

protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildToolbar(QWidget* parent);
  void BuildSidePanel(QWidget* parent);
  QWidget* BuildPaletteSettings(QWidget* parent);
  QWidget* BuildApplyPanel(QWidget* parent);
  QWidget* BuildPanelPostwork(QWidget* parent);
  void BuildProgressPanel();
  void BuildMenus();
  // Undo and Redo actions, their shortcuts and pop-up items; the progress panel's Cancel.
  void BuildHistoryCommands();
  void ShowRestoredDocument();
  void WireDocument();
  void FormCreate();
  void FormClose();

  void ImageView1ZoomIn(double zoom);
  void ImageView1ZoomOut(double zoom);
  void ImageView1Progress(int percent);
  void ShowOpenedDocument();
  void WriteStatusLine();
  void UpdateEnabledStates();
  void SyncControlsFromDocument();
  void SyncViewSize();
  void ShowZoom();
  void RequestComposite();
  void RefreshComposite();
  void RefreshThumbnail();
  void PlaceProgressPanel();
  void FinishApply(const QString& error);
  void ShowError(const QString& message);
  // Runs a command that may raise a file error or run out of memory; reports instead.
  void Guarded(const std::function<void()>& command);
  void UpdateColourButton();
  void WirePreview();
  void RequestPreview();
  void EndPreview();

  TStylizeDocument m_doc;
  TWindowDialogs m_dialogs;
  QString m_dataFolder;
  QString m_settingsFile;

  // Toolbar
  QFrame* TopBarPanel = nullptr;
  QToolButton *OpenButton = nullptr, *SaveButton = nullptr, *PrintButton = nullptr, *CopyButton = nullptr, *PasteButton = nullptr,
              *ZoomInButton = nullptr, *ZoomOutButton = nullptr, *Zoom100Button = nullptr, *ZoomFitButton = nullptr,
              *PreviewButton = nullptr;
  // Main view and status line
  TImageViewWidget* ImageView1 = nullptr;
  QLabel* StatusBar = nullptr;
  // Side panel
  QFrame* SidePalette = nullptr;
  QFrame *PaletteSettings = nullptr, *ApplyPanel = nullptr, *PanelPostwork = nullptr;
  QSlider* m_effectSliders[7] = {};
  QLineEdit* m_numberBoxes[7] = {};
  QCheckBox* WhiteBalance = nullptr;
  QPushButton* ApplyButton = nullptr;
  QCheckBox *ViewOutline = nullptr, *ViewShading = nullptr, *ViewToon = nullptr, *ViewBackground = nullptr;
  QSlider *OutlineOpacity = nullptr, *ShadingOpacity = nullptr, *ToonColoursOpacity = nullptr,
          *BackgroundOpacity = nullptr;
  QPushButton *LoadLayerMaskButton = nullptr, *DeleteLayerMaskButton = nullptr;
  TThumbnailView* ImageView4 = nullptr;
  QToolButton *BackgroundColour = nullptr, *RandomToon = nullptr;
  // Progress panel
  QFrame* ProgressPanel = nullptr;
  QLabel* ConversionText = nullptr;
  QProgressBar* sProgressBar1 = nullptr;
  QPushButton* CancelApplyButton = nullptr;
  // Pop-up menus
  QMenu* PopupMenu1 = nullptr;
  QAction *Rotate90CW1 = nullptr, *Rotate90CCW1 = nullptr, *Rotate1801 = nullptr, *FlipHorizontal2 = nullptr,
          *FlipVertical2 = nullptr, *AboutLink = nullptr, *ExportLayers1 = nullptr;
  QMenu* PopupMenuMask = nullptr;
  QAction *UndoAction = nullptr, *RedoAction = nullptr;

  TLivePreview* m_livePreview = nullptr;
  std::atomic<bool> m_applying{false};
  std::atomic<bool> m_cancelApply{false};
  QThread* m_applyThread = nullptr;
  bool m_compositeDirty = false;
  bool m_compositeQueued = false;
  bool m_syncing = false;
};

} // namespace ink
