/*
 * Builds the main window by hand and ties its controls to one document, m_doc. Widget signals
 * write slider, check box and colour values into the document. The document's callbacks ask for a
 * redraw of the composite or the mask thumbnail, report Apply's stage and progress, and refresh
 * enabled states. Commands run inside Guarded, which turns exceptions into error messages,
 * requeues a redraw still owed and refreshes states. Apply runs on a QThread; while m_applying is
 * set, repaint and state callbacks are ignored and the application-wide event filter swallows
 * input to this window until FinishApply.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <new>
#include <vector>

#include "app/AboutBox.h"
#include "app/AutoLevelBox.h"
#include "app/BitmapImage.h"
#include "app/DesktopClipboard.h"
#include "app/FileDrops.h"
#include "app/Glyphs.h"
#include "app/ImageViewWidget.h"
#include "app/LivePreview.h"
#include "app/MoreCommands.h"
#include "app/ThumbnailView.h"
#include "app/WindowPlacement.h"
#include "app/WindowShortcuts.h"
#include "clipboard/Clipboard.h"
#include "io/IOErrors.h"
#include "styler/StyleSettings.h"

namespace ink {

namespace {

// Designed client size; the outer minimum of 900 x 782 leaves this much inside the frame.
constexpr int kClientWidth = 884;
// What the status line calls a picture opened from the clipboard.
constexpr char kPastedPictureName[] = "Clipboard";
// Fixed heights and the side panel width, in pixels, used by the hand-placed layout.
constexpr int kClientHeight = 744;
constexpr int kToolbarHeight = 55;
constexpr int kStatusHeight = 22;
constexpr int kSideWidth = 250;
constexpr int kHeadingHeight = 32;

struct TToolbarButton {
  const char* name;
  const char* caption;
  const char* hint;
  TGlyph glyph;
  // The x position inside the toolbar panel; buttons get fixed geometry rather than a layout.
  int left;
};
// The order must match the targets and handlers arrays in BuildToolbar, which are indexed together
// with this one.
constexpr TToolbarButton kToolbar[] = {
    {"OpenButton", "Open", "Open Image", TGlyph::Open, 5},
    {"SaveButton", "Save", "Save Image", TGlyph::Save, 56},
    {"PrintButton", "Print", "Print Image", TGlyph::Print, 106},
    {"CopyButton", "Copy", "Copy to Clipboard", TGlyph::Copy, 156},
    {"PasteButton", "Paste", "Paste from Clipboard", TGlyph::Paste, 206},
    {"ZoomInButton", "In", "Zoom In", TGlyph::ZoomIn, 256},
    {"ZoomOutButton", "Out", "Zoom Out", TGlyph::ZoomOut, 306},
    {"Zoom100Button", "100%", "Zoom 100%", TGlyph::Zoom100, 356},
    {"ZoomFitButton", "Fit", "Fit to Window", TGlyph::ZoomFit, 406},
    {"PreviewButton", "Preview", "Live Preview of the Effect Settings", TGlyph::Preview, 456},
};

// The effect sliders from the top of the first block.
constexpr TSliderId kEffectOrder[7] = {TSliderId::OutlineTrackBar, TSliderId::OutlineBlur, TSliderId::OutlineStylize,
                                       TSliderId::ShadingAmount,   TSliderId::ShadingBlur, TSliderId::ToonColours,
                                       TSliderId::ToonBlur};

// A user-facing colour value 0x00BBGGRR from a Qt colour, and back.
TColor ToColourValue(const QColor& c) {
  // Red goes in the low byte: pure red (255, 0, 0) gives 0x000000FF.
  return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}
QColor FromColourValue(TColor v) {
  // Bits above the low 24 are ignored.
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setProperty("heading", true);
  label->setGeometry(0, 0, kSideWidth, kHeadingHeight);
  return label;
}

QSlider* MakeSlider(const TSliderDecl& decl, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromUtf8(decl.name.data(), static_cast<int>(decl.name.size())));
  s->setRange(decl.min, decl.max);
  s->setValue(decl.start);
  // The page step is a tenth of the range and at least 1: 0..100 gives 10, and 0..5 gives 1.
  s->setPageStep(std::max(1, (decl.max - decl.min) / 10));
  s->setFocusPolicy(Qt::StrongFocus);
  return s;
}

QString Str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

} // namespace

TForm1::TForm1(TWindowDialogs dialogs, QString dataFolder)
    : m_dialogs(std::move(dialogs)), m_dataFolder(std::move(dataFolder)) {
  setObjectName("Form1");
  setWindowTitle("Inkvale");
  setWindowIcon(GlyphIcon(TGlyph::Program));
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  BuildToolbar(central);
  // BuildToolbar creates TopBarPanel, so the toolbar must be built before it is added to the
  // layout.
  outer->addWidget(TopBarPanel);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  ImageView1 = new TImageViewWidget(central);
  ImageView1->setObjectName("ImageView1");
  ImageView1->setEnabled(false);
  row->addWidget(ImageView1, 1);
  BuildSidePanel(central);
  row->addWidget(SidePalette);
  outer->addLayout(row, 1);
  setCentralWidget(central);

  StatusBar = new QLabel(this);
  StatusBar->setObjectName("StatusText");
  statusBar()->setObjectName("StatusBar");
  statusBar()->setFixedHeight(kStatusHeight);
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusBar, 1);
  statusBar()->setAccessibleName("Status line");

  // BuildMenus connects to ImageView1 and ImageView4, and FormCreate uses m_livePreview and
  // PreviewButton, so these steps must follow the layout above and come before FormCreate.
  BuildProgressPanel();
  BuildMenus();
  BuildHistoryCommands();
  WireDocument();
  WirePreview();

  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  FormCreate();
  // Recent files, presets and the copied command; shortcuts; files dropped on the window.
  new TMoreCommands(*this, TopBarPanel);
  InstallToolbarShortcuts(this, [this] { return IsApplying(); });
  new TFileDrops(this, [this](const QString& file) { OpenFile(file); }, [this] { return IsApplying(); });
  UpdateEnabledStates();
  // Paste follows what the clipboard holds, whoever put it there.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TForm1::UpdateEnabledStates);
  SyncControlsFromDocument();
  // The filter sees every event in the application, which lets eventFilter block this window's
  // input while Apply runs.
  qApp->installEventFilter(this);
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
  // The worker's lambda uses this, so the destructor waits for it to end before the members go.
  if (m_applyThread) {
    m_applyThread->wait();
    delete m_applyThread;
  }
}

// ---------------------------------------------------------------------------------------
// Layout

void TForm1::BuildToolbar(QWidget* parent) {
  TopBarPanel = new QFrame(parent);
  TopBarPanel->setObjectName("TopBarPanel");
  TopBarPanel->setFixedHeight(kToolbarHeight);
  // Both arrays run in kToolbar's order; entry i of each belongs to toolbar button i.
  QToolButton** targets[] = {&OpenButton,   &SaveButton,    &PrintButton,   &CopyButton,   &PasteButton,
                           &ZoomInButton, &ZoomOutButton, &Zoom100Button, &ZoomFitButton, &PreviewButton};
  void (TForm1::*handlers[])() = {&TForm1::OpenBtnClick,       &TForm1::SaveAsBtnClick,    &TForm1::Print1Click,
                                  &TForm1::CopyBtnClick,       &TForm1::PasteBtnClick,     &TForm1::ZoomInButtonClick,
                                  &TForm1::ZoomOutButtonClick, &TForm1::Zoom100ButtonClick, &TForm1::ZoomFitButtonClick,
                                  &TForm1::PreviewButtonClick};
  for (size_t i = 0; i < std::size(kToolbar); ++i) {
    const TToolbarButton& b = kToolbar[i];
    auto* button = new QToolButton(TopBarPanel);
    button->setObjectName(b.name);
    button->setText(b.caption);
    button->setToolTip(b.hint);
    button->setAccessibleName(b.caption);
    button->setAccessibleDescription(b.hint);
    button->setIcon(GlyphIcon(b.glyph));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setGeometry(b.left, 5, 45, 45);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, handlers[i]);
    *targets[i] = button;
  }
}

void TForm1::BuildSidePanel(QWidget* parent) {
  SidePalette = new QFrame(parent);
  SidePalette->setObjectName("SidePalette");
  SidePalette->setFixedWidth(kSideWidth);
  SidePalette->setEnabled(false);
  auto* column = new QVBoxLayout(SidePalette);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildPaletteSettings(SidePalette));
  column->addWidget(BuildApplyPanel(SidePalette));
  column->addWidget(BuildPanelPostwork(SidePalette));
  column->addStretch(1);
}

QWidget* TForm1::BuildPaletteSettings(QWidget* parent) {
  PaletteSettings = new QFrame(parent);
  PaletteSettings->setObjectName("PaletteSettings");
  PaletteSettings->setFixedSize(kSideWidth, 308);
  Heading("Step 1 : Select Effect Settings", PaletteSettings);
  for (int i = 0; i < 7; ++i) {
    const TSliderDecl& decl = SliderDecl(kEffectOrder[i]);
    // Rows are 31 pixels apart below the heading: row 0 at 44, row 6 at 230.
    const int top = kHeadingHeight + 12 + i * 31;
    auto* label = new QLabel(Str(decl.label), PaletteSettings);
    label->setGeometry(17, top, 70, 21);
    QSlider* slider = MakeSlider(decl, PaletteSettings);
    slider->setGeometry(88, top, 100, 21);
    slider->setAccessibleName(Str(decl.label));
    label->setBuddy(slider);
    auto* box = new QLineEdit(PaletteSettings);
    box->setObjectName(Str(decl.numberBox));
    box->setProperty("numberBox", true);
    box->setGeometry(196, top, 40, 21);
    box->setReadOnly(true); // it only shows the slider's value
    box->setFocusPolicy(Qt::NoFocus);
    box->setAccessibleName(Str(decl.label) + " value");
    m_effectSliders[i] = slider;
    m_numberBoxes[i] = box;
    const TSliderId id = decl.id;
    // valueChanged also fires on setValue, so m_syncing keeps values pushed from the document from
    // being written back or asking for a preview. The box shows the position the document holds
    // after SetPosition.
    connect(slider, &QSlider::valueChanged, this, [this, id, box](int value) {
      if (m_syncing) return;
      TSlider& s = m_doc.Slider(id);
      s.SetPosition(value);
      box->setText(QString::number(s.Position()));
      RequestPreview();
    });
  }
  // Index 3 of kEffectOrder is ShadingAmount, so AUTO sits beside the shading amount box.
  OfferAutoLevel(m_numberBoxes[3], [this] { ShadingAutoClick(); });
  auto* line = new QFrame(PaletteSettings);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: #46505c;");
  line->setGeometry(12, kHeadingHeight + 12 + 7 * 31 + 4, kSideWidth - 24, 2);
  WhiteBalance = new QCheckBox(Str(m_doc.WhiteBalance.Caption), PaletteSettings);
  WhiteBalance->setObjectName("WhiteBalance");
  WhiteBalance->setAccessibleName(WhiteBalance->text());
  WhiteBalance->setGeometry(17, kHeadingHeight + 12 + 7 * 31 + 14, kSideWidth - 22, 20);
  connect(WhiteBalance, &QCheckBox::toggled, this, [this](bool on) {
    // The check state reaches the document even while syncing; only the preview request is held
    // back.
    m_doc.WhiteBalance.Checked = on;
    if (!m_syncing) RequestPreview();
  });
  return PaletteSettings;
}

QWidget* TForm1::BuildApplyPanel(QWidget* parent) {
  ApplyPanel = new QFrame(parent);
  ApplyPanel->setObjectName("ApplyPanel");
  ApplyPanel->setFixedSize(kSideWidth, 103);
  Heading("Step 2 : Click to Apply Settings", ApplyPanel);
  ApplyButton = new QPushButton(ApplyPanel);
  ApplyButton->setObjectName("ApplyButton");
  ApplyButton->setGeometry(12, kHeadingHeight + 11, 226, 49);
  ApplyButton->setAccessibleName("Apply");
  ApplyButton->setToolTip("Apply the effect settings");
  // Drawn at twice the pixel ratio so that it stays sharp on a 200 % display too.
  QIcon picture;
  picture.addPixmap(ApplyPicture(QSize(200, 40), 2), QIcon::Normal);
  picture.addPixmap(ApplyPicture(QSize(200, 40), 2, false), QIcon::Disabled);
  ApplyButton->setIcon(picture);
  ApplyButton->setIconSize(QSize(200, 40));
  connect(ApplyButton, &QPushButton::clicked, this, &TForm1::ApplyButtonClick);
  return ApplyPanel;
}

QWidget* TForm1::BuildPanelPostwork(QWidget* parent) {
  PanelPostwork = new QFrame(parent);
  PanelPostwork->setObjectName("PanelPostwork");
  PanelPostwork->setFixedSize(kSideWidth, 250);
  PanelPostwork->setEnabled(false);
  Heading("Step 3 : Choose Layer Options", PanelPostwork);
  auto* group = new QGroupBox("Visible Layers / Opacity", PanelPostwork);
  group->setObjectName("LayerGroup");
  group->setAlignment(Qt::AlignHCenter);
  group->setGeometry(12, kHeadingHeight + 8, 225, 132);
  struct Row {
    TDocLayer layer;
    QCheckBox** box;
    QSlider** slider;
    const char* boxName;
  } rows[] = {{kLayerOutline, &ViewOutline, &OutlineOpacity, "ViewOutline"},
              {kLayerShading, &ViewShading, &ShadingOpacity, "ViewShading"},
              {kLayerColours, &ViewToon, &ToonColoursOpacity, "ViewToon"},
              {kLayerBackground, &ViewBackground, &BackgroundOpacity, "ViewBackground"}};
  for (int i = 0; i < 4; ++i) {
    const Row& r = rows[i];
    // Rows are 26 pixels apart inside the group box.
    const int top = 22 + i * 26;
    TCheckBox& model = m_doc.ViewCheckBox(r.layer);
    auto* box = new QCheckBox(Str(model.Caption), group);
    box->setObjectName(r.boxName);
    box->setChecked(model.Checked);
    box->setAccessibleName(box->text());
    box->setGeometry(16, top, 84, 20);
    TSlider& opacity = m_doc.OpacitySlider(r.layer);
    QSlider* slider = MakeSlider(opacity.Decl(), group);
    slider->setGeometry(102, top, 115, 20);
    slider->setAccessibleName(Str(model.Caption) + " opacity");
    *r.box = box;
    *r.slider = slider;
    const TDocLayer layer = r.layer;
    // clicked, unlike toggled, is not emitted by setChecked, so SyncControlsFromDocument does not
    // change layer visibility.
    connect(box, &QCheckBox::clicked, this, [this, layer](bool checked) {
      m_doc.SetLayerVisible(layer, checked);
      UpdateEnabledStates();
    });
    connect(slider, &QSlider::valueChanged, this, [this, layer](int value) {
      // Opacity sliders do emit valueChanged on setValue, so a sync is kept from writing back.
      if (!m_syncing) m_doc.OpacitySlider(layer).SetPosition(value);
    });
    connect(slider, &QSlider::sliderReleased, this, [this] { m_doc.EndAdjustment(); }); // one drag, one undo step
  }
  const int buttonsTop = kHeadingHeight + 8 + 132 + 10;
  LoadLayerMaskButton = new QPushButton("   Load Mask", PanelPostwork);
  LoadLayerMaskButton->setObjectName("LoadLayerMaskButton");
  LoadLayerMaskButton->setIcon(GlyphIcon(TGlyph::LoadMask));
  LoadLayerMaskButton->setAccessibleName("Load Mask");
  LoadLayerMaskButton->setGeometry(12, buttonsTop, 110, 28);
  connect(LoadLayerMaskButton, &QPushButton::clicked, this, &TForm1::LoadLayerMaskButtonClick);
  DeleteLayerMaskButton = new QPushButton(" Delete Mask", PanelPostwork);
  DeleteLayerMaskButton->setObjectName("DeleteLayerMaskButton");
  DeleteLayerMaskButton->setIcon(GlyphIcon(TGlyph::DeleteMask));
  DeleteLayerMaskButton->setAccessibleName("Delete Mask");
  DeleteLayerMaskButton->setGeometry(12, buttonsTop + 32, 110, 28);
  connect(DeleteLayerMaskButton, &QPushButton::clicked, this, &TForm1::DeleteLayerMaskButtonClick);
  ImageView4 = new TThumbnailView(PanelPostwork);
  ImageView4->setObjectName("ImageView4");
  ImageView4->setGeometry(132, buttonsTop - 1, 62, 62);
  ImageView4->setToolTip("Right-click for mask options");
  ImageView4->setAccessibleName("Mask");
  ImageView4->setEnabled(false);
  BackgroundColour = new QToolButton(PanelPostwork);
  BackgroundColour->setObjectName("BackgroundColour");
  BackgroundColour->setToolTip("Change Background Colour");
  BackgroundColour->setAccessibleName("Background colour");
  BackgroundColour->setGeometry(206, buttonsTop, 26, 28);
  connect(BackgroundColour, &QToolButton::clicked, this, &TForm1::BackgroundColourClick);
  RandomToon = new QToolButton(PanelPostwork);
  RandomToon->setObjectName("RandomToon");
  RandomToon->setToolTip("Randomize Hue");
  RandomToon->setAccessibleName("Randomize Hue");
  RandomToon->setIcon(GlyphIcon(TGlyph::RandomHue));
  RandomToon->setIconSize(QSize(18, 18));
  RandomToon->setGeometry(206, buttonsTop + 32, 26, 28);
  connect(RandomToon, &QToolButton::clicked, this, &TForm1::RandomToonClick);
  for (QToolButton* b : {BackgroundColour, RandomToon}) b->setProperty("sideButton", true);
  // This needs BackgroundColour to exist, so it comes after the button is made.
  UpdateColourButton();
  return PanelPostwork;
}

void TForm1::BuildProgressPanel() {
  // The panel is a floating child of the window, outside any layout. PlaceProgressPanel positions
  // it and it stays hidden until Apply.
  ProgressPanel = new QFrame(this);
  ProgressPanel->setObjectName("ProgressPanel");
  ProgressPanel->setFixedSize(330, 90);
  ConversionText = new QLabel(ProgressPanel);
  ConversionText->setObjectName("ConversionText");
  QFont f = font();
  f.setPixelSize(16);
  ConversionText->setFont(f);
  ConversionText->setAlignment(Qt::AlignCenter);
  ConversionText->setGeometry(10, 14, 310, 26);
  sProgressBar1 = new QProgressBar(ProgressPanel);
  sProgressBar1->setObjectName("sProgressBar1");
  sProgressBar1->setRange(0, 100);
  sProgressBar1->setTextVisible(false);
  sProgressBar1->setGeometry(25, 52, 280, 19);
  sProgressBar1->setAccessibleName("Progress");
  ProgressPanel->hide();
}

void TForm1::BuildMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  struct Item {
    QAction** action;
    const char* name;
    const char* caption;
    TGlyph glyph;
    std::function<void()> run;
  };
  const Item items[] = {
      {&Rotate90CW1, "Rotate90CW1", "Rotate 90 CW", TGlyph::RotateCW, [this] { m_doc.RotateDocument(-90); }},
      {&Rotate90CCW1, "Rotate90CCW1", "Rotate 90 CCW", TGlyph::RotateCCW, [this] { m_doc.RotateDocument(90); }},
      {&Rotate1801, "Rotate1801", "Rotate 180", TGlyph::Rotate180, [this] { m_doc.RotateDocument(180); }},
      {&FlipHorizontal2, "FlipHorizontal2", "Flip Horizontal", TGlyph::FlipHorizontal,
       [this] { m_doc.FlipDocument(fdHorizontal); }},
      {&FlipVertical2, "FlipVertical2", "Flip Vertical", TGlyph::FlipVertical, [this] { m_doc.FlipDocument(fdVertical); }},
  };
  for (const Item& item : items) {
    QAction* a = PopupMenu1->addAction(GlyphIcon(item.glyph), item.caption);
    a->setObjectName(item.name);
    const std::function<void()> run = item.run;
    // Each item runs through Guarded, so a failing transform shows an error and states refresh.
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
    *item.action = a;
  }
  PopupMenu1->addSeparator();
  ExportLayers1 = PopupMenu1->addAction("Export layers…");
  ExportLayers1->setObjectName("ExportLayers1");
  connect(ExportLayers1, &QAction::triggered, this, &TForm1::ExportLayersClick);
  AboutLink = PopupMenu1->addAction(GlyphIcon(TGlyph::About), "About Inkvale");
  AboutLink->setObjectName("AboutLink");
  connect(AboutLink, &QAction::triggered, this, &TForm1::About1Click);
  connect(ImageView1, &TImageViewWidget::ContextMenuWanted, this, [this](const QPoint& pos) {
    // The menu opens only while the main view is enabled.
    if (ImageView1->isEnabled()) PopupMenu1->popup(pos);
  });

  PopupMenuMask = new QMenu(this);
  PopupMenuMask->setObjectName("PopupMenuMask");
  // Mask items are not stored in members, so UpdateEnabledStates never touches them. Their menu
  // only opens while the thumbnail is enabled.
  const Item maskItems[] = {
      {nullptr, "Rotate90CWMask", "Rotate 90 CW", TGlyph::RotateCW, [this] { m_doc.RotateMask(-90); }},
      {nullptr, "Rotate90CCWMask", "Rotate 90 CCW", TGlyph::RotateCCW, [this] { m_doc.RotateMask(90); }},
      {nullptr, "Rotate180Mask", "Rotate 180", TGlyph::Rotate180, [this] { m_doc.RotateMask(180); }},
      {nullptr, "FlipHorizontalMask", "Flip Horizontal", TGlyph::FlipHorizontal, [this] { m_doc.FlipMask(fdHorizontal); }},
      {nullptr, "FlipVerticalMask", "Flip Vertical", TGlyph::FlipVertical, [this] { m_doc.FlipMask(fdVertical); }},
      {nullptr, "InvertMask", "Invert Mask", TGlyph::InvertMask, [this] { m_doc.InvertMask(); }},
  };
  for (const Item& item : maskItems) {
    QAction* a = PopupMenuMask->addAction(GlyphIcon(item.glyph), item.caption);
    a->setObjectName(item.name);
    const std::function<void()> run = item.run;
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
  }
  connect(ImageView4, &TThumbnailView::ContextMenuWanted, this, [this](const QPoint& pos) {
    if (ImageView4->isEnabled()) PopupMenuMask->popup(pos);
  });
  connect(ImageView1, &TImageViewWidget::ZoomIn, this, &TForm1::ImageView1ZoomIn);
  connect(ImageView1, &TImageViewWidget::ZoomOut, this, &TForm1::ImageView1ZoomOut);
}

// ---------------------------------------------------------------------------------------
// The document's events

void TForm1::WireDocument() {
  m_doc.OnRepaint = [this](TImageView& view) {
    // While Apply runs, repaints are dropped; FinishApply redraws the result itself.
    if (m_applying) return; // the worker owns the document; FinishApply shows the result
    if (&view == &m_doc.ImageView1) RequestComposite();
    if (&view == &m_doc.ImageView4) RefreshThumbnail();
  };
  // Stage, progress and panel callbacks may come from the Apply worker. invokeMethod with
  // AutoConnection runs the lambda at once on the window's thread and queues it from any other
  // thread.
  m_doc.OnStage = [this](std::string_view text) {
    // The text is copied into a QString before queuing, since the view need not outlive the call.
    const QString t = Str(text);
    QMetaObject::invokeMethod(this, [this, t] { ConversionText->setText(t); }, Qt::AutoConnection);
  };
  m_doc.OnProgress = [this](int percent) {
    QMetaObject::invokeMethod(this, [this, percent] { ImageView1Progress(percent); }, Qt::AutoConnection);
  };
  m_doc.OnProgressPanel = [this](bool visible) {
    QMetaObject::invokeMethod(
        this,
        [this, visible] {
          if (visible) PlaceProgressPanel();
          ProgressPanel->setVisible(visible);
          sProgressBar1->setVisible(visible);
          if (visible) ProgressPanel->raise();
        },
        Qt::AutoConnection);
  };
  m_doc.OnStateChange = [this] {
    if (!m_applying) UpdateEnabledStates();
  };
  m_doc.OnBusy = [](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
}

void TForm1::ImageView1Progress(int percent) { sProgressBar1->setValue(std::clamp(percent, 0, 100)); }

void TForm1::RequestComposite() {
  // m_compositeDirty records that a redraw is owed, and m_compositeQueued keeps at most one
  // zero-time timer pending. A request made while applying stays dirty, and FinishApply redraws.
  m_compositeDirty = true;
  if (m_compositeQueued) return;
  m_compositeQueued = true;
  // Several repaints of one command (a transform turns five layers) become one redraw.
  QTimer::singleShot(0, this, [this] {
    m_compositeQueued = false;
    if (m_compositeDirty && !m_applying) RefreshComposite();
  });
}

void TForm1::RefreshComposite() {
  TIKBitmap composite;
  m_doc.ImageView1.LayersDrawTo(composite);
  // Flattening asks for a repaint of its own; what it drew is that repaint, so the request
  // is settled here rather than redrawing again and again while the window is idle.
  m_compositeDirty = false;
  ImageView1->SetComposite(ToQImage(composite));
  if (ImageView1->ShowsPreview()) RequestPreview(); // a layer setting or a turn while previewing
}

const QImage& TForm1::ShownComposite() {
  // A redraw still owed is done now, so callers get the current picture. During Apply the last
  // shown composite is returned.
  if (m_compositeDirty && !m_applying) RefreshComposite();
  return ImageView1->Composite();
}

void TForm1::RefreshThumbnail() {
  // With no mask loaded the thumbnail gets a null image.
  ImageView4->SetImage(m_doc.MaskLoaded() ? ToQImage(*m_doc.ImageView4.IKBitmap()) : QImage());
}

// ---------------------------------------------------------------------------------------
// States, status line, zoom

void TForm1::UpdateEnabledStates() {
  if (m_applying) return; // the worker owns the document (and its history); FinishApply comes back here
  const TEnabledStates e = m_doc.Enabled();
  ImageView1->setEnabled(e.MainView);
  for (QToolButton* b : {SaveButton, PrintButton, CopyButton, ZoomInButton, ZoomOutButton, Zoom100Button, ZoomFitButton})
    b->setEnabled(e.ExportButtons);
  // Paste depends on the clipboard, not on the document's states.
  PasteButton->setEnabled(HasPastablePicture(QApplication::clipboard()->mimeData()));
  SidePalette->setEnabled(e.SidePalette);
  PanelPostwork->setEnabled(e.PanelPostwork);
  for (QAction* a : {Rotate90CW1, Rotate90CCW1, Rotate1801, FlipHorizontal2, FlipVertical2}) a->setEnabled(e.TransformItems);
  ExportLayers1->setEnabled(e.ExportButtons);
  ImageView4->setEnabled(e.MaskThumbnail);
  OutlineOpacity->setEnabled(e.OutlineOpacity);
  ShadingOpacity->setEnabled(e.ShadingOpacity);
  ToonColoursOpacity->setEnabled(e.ToonColoursOpacity);
  BackgroundOpacity->setEnabled(e.BackgroundOpacity);
  BackgroundColour->setEnabled(e.BackgroundColour);
  UndoAction->setEnabled(e.Undo);
  RedoAction->setEnabled(e.Redo);
}

void TForm1::SyncControlsFromDocument() {
  // m_syncing makes the slider and check box handlers skip writing back or asking for a preview
  // while document values are pushed into the controls.
  m_syncing = true;
  for (int i = 0; i < 7; ++i) {
    const TSliderId id = kEffectOrder[i];
    m_effectSliders[i]->setValue(m_doc.Slider(id).Position());
  }
  // These boxes follow kEffectOrder, so index i pairs each number box with its slider. They show
  // the document's own text.
  const TNumberBox* boxes[7] = {&m_doc.OutlineNumber, &m_doc.OutlineBlurNumber, &m_doc.OutlineStylizeNumber,
                                &m_doc.ShadingNumber, &m_doc.ShadingBlurNumber,  &m_doc.ToonColoursNumber,
                                &m_doc.ToonBlurNumber};
  for (int i = 0; i < 7; ++i) m_numberBoxes[i]->setText(Str(boxes[i]->Text));
  WhiteBalance->setChecked(m_doc.WhiteBalance.Checked);
  for (auto [box, layer] : {std::pair{ViewOutline, kLayerOutline}, {ViewShading, kLayerShading},
                            {ViewToon, kLayerColours}, {ViewBackground, kLayerBackground}})
    box->setChecked(m_doc.ViewCheckBox(layer).Checked);
  for (auto [slider, layer] : {std::pair{OutlineOpacity, kLayerOutline}, {ShadingOpacity, kLayerShading},
                               {ToonColoursOpacity, kLayerColours}, {BackgroundOpacity, kLayerBackground}})
    slider->setValue(m_doc.OpacitySlider(layer).Position());
  m_syncing = false;
  UpdateColourButton();
}

void TForm1::UpdateColourButton() {
  QPixmap swatch(16, 16);
  swatch.fill(FromColourValue(m_doc.BackgroundColour()));
  {
    QPainter p(&swatch);
    p.setPen(QColor(0x10, 0x12, 0x14));
    // A 1-pixel dark border round the edge of the 16 x 16 swatch keeps light colours visible.
    p.drawRect(0, 0, 15, 15);
  }
  BackgroundColour->setIcon(QIcon(swatch));
}

QString TForm1::StatusText() const { return StatusBar->text(); }

void TForm1::WriteStatusLine() { StatusBar->setText(QString::fromStdString(m_doc.StatusLine())); }

void TForm1::SyncViewSize() {
  // The document's Open and Fit read these sizes, so callers copy them first; resize also copies
  // them except during Apply.
  m_doc.ImageView1.Display.ClientWidth = ImageView1->width();
  m_doc.ImageView1.Display.ClientHeight = ImageView1->height();
}

void TForm1::ShowZoom() { ImageView1->SetZoom(m_doc.Zoom()); }

void TForm1::ZoomInButtonClick() {
  // The toolbar steps the document's zoom by 10 points and then shows it on the view.
  m_doc.SetZoom(m_doc.Zoom() + 10);
  ShowZoom();
  WriteStatusLine();
}

void TForm1::ZoomOutButtonClick() {
  m_doc.SetZoom(m_doc.Zoom() - 10); // the document refuses 0 or less and keeps its zoom
  ShowZoom();
  WriteStatusLine();
}

void TForm1::Zoom100ButtonClick() {
  m_doc.SetZoom(100);
  ShowZoom();
  WriteStatusLine();
}

void TForm1::ZoomFitButtonClick() {
  SyncViewSize();
  m_doc.Fit();
  ShowZoom();
  WriteStatusLine();
}

// The wheel works the other way round: the view has already picked the zoom, and this only tells
// the document.
void TForm1::ImageView1ZoomIn(double zoom) {
  m_doc.SetZoom(zoom);
  WriteStatusLine();
}

void TForm1::ImageView1ZoomOut(double zoom) {
  m_doc.SetZoom(zoom);
  WriteStatusLine();
}

// ---------------------------------------------------------------------------------------
// Commands

void TForm1::ShowError(const QString& message) {
  if (m_dialogs.ShowError) m_dialogs.ShowError(this, message);
}

// EIKFileError is caught before std::exception so that it is not swallowed by the more general
// handler. Whatever the outcome, cursors are reset, a redraw still owed is queued and states are
// refreshed.
void TForm1::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const EIKFileError& e) {
    ShowError(QString::fromStdString(e.what()));
  } catch (const std::bad_alloc&) {
    ShowError("Not enough memory to finish the command.");
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
  }
  // A failed command may have left a busy cursor behind.
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // A composite still marked dirty after the command is queued for drawing again.
  if (m_compositeDirty) RequestComposite();
  UpdateEnabledStates();
}

void TForm1::OpenBtnClick() {
  const QString file = m_dialogs.OpenImage ? m_dialogs.OpenImage(this, "Open Image") : QString();
  if (file.isEmpty()) return; // cancelled: nothing changes
  OpenFile(file);
}

void TForm1::OpenFile(const QString& fileName) {
  // The document reads the view size during Open, so it is copied first.
  SyncViewSize();
  bool ok = true;
  bool opened = false;
  Guarded([&] {
    ok = m_doc.Open(fileName.toStdString());
    opened = true;
  });
  // opened stays false only when Open threw. When Open returned false, the document is still shown
  // as it now stands and DocumentOpened gets an empty name.
  if (!opened) return; // the file could not be opened at all: the document is as it was
  ShowOpenedDocument();
  emit DocumentOpened(ok ? fileName : QString());
  if (!ok)
    ShowError(QString("Cannot read \"%1\": %2").arg(fileName, QString::fromStdString(m_doc.LastError())));
}

void TForm1::ShowOpenedDocument() {
  // The preview is ended first so that it does not cover the new composite. SetComposite centres
  // the new picture, and ShowZoom then keeps that centre.
  EndPreview();
  ImageView1->SetShowScrollBars(true);
  ImageView1->SetSoftShadow(true);
  RefreshComposite();
  ShowZoom();
  WriteStatusLine();
  SyncControlsFromDocument();
  UpdateEnabledStates();
  RefreshThumbnail();
  ImageView1->setFocus();
}

void TForm1::ApplyButtonClick() {
  // The button does nothing while a run is already going or when no picture is open.
  if (m_applying || m_doc.State() == TWorkflowState::NoImage) return;
  m_applying = true;
  // The worker reads this flag through the pointer passed to Apply; CancelApplyClick presumably
  // sets it.
  m_cancelApply = false;
  CancelApplyButton->setEnabled(true);
  ConversionText->setText(Str(kStageConversion));
  sProgressBar1->setValue(0);
  PlaceProgressPanel();
  ProgressPanel->show();
  ProgressPanel->raise();
  // Shared by the worker, which fills it on failure, and FinishApply, which reads it after the
  // thread has ended.
  auto error = std::make_shared<QString>();
  m_applyThread = QThread::create([this, error] {
    try {
      m_doc.Apply(&m_cancelApply);
    } catch (const std::bad_alloc&) {
      *error = "Not enough memory to apply the settings.";
    } catch (const std::exception& e) {
      *error = QString::fromStdString(e.what());
    }
  });
  // The receiver is this, so finished is delivered on the window's thread.
  connect(m_applyThread, &QThread::finished, this, [this, error] { FinishApply(*error); });
  m_applyThread->start();
}

void TForm1::FinishApply(const QString& error) {
  m_applyThread->wait();
  delete m_applyThread;
  m_applyThread = nullptr;
  // m_applying is cleared before RefreshComposite and UpdateEnabledStates, which return early
  // while it is set.
  m_applying = false;
  EndPreview();
  SyncViewSize();
  sProgressBar1->setValue(0);
  ProgressPanel->hide();
  RefreshComposite();
  UpdateEnabledStates();
  ImageView1->setFocus();
  if (!error.isEmpty()) ShowError(error);
  emit ApplyFinished();
}

void TForm1::PlaceProgressPanel() {
  // Centred over the main view: the window's client centre moved left by half the side panel.
  const int left = (width() - 330) / 2 - 125;
  const int top = (height() - 140) / 2;
  ProgressPanel->move(left, top);
}

void TForm1::SaveAsBtnClick() {
  // Flattening happens before the dialog opens; if it throws, the error is shown and the dialog
  // still opens.
  Guarded([this] { m_doc.Flatten(); });
  const QString file = m_dialogs.SaveImage ? m_dialogs.SaveImage(this, m_doc.IO(m_doc.ImageView2).Params()) : QString();
  if (file.isEmpty()) return;
  bool ok = true;
  Guarded([&] { ok = m_doc.Save(file.toStdString()); });
  if (!ok) ShowError(QString("Cannot save \"%1\": %2").arg(file, QString::fromStdString(m_doc.LastError())));
  ImageView1->setFocus();
}

// The layers as a Photoshop document, for retouching them in an image editor.
void TForm1::ExportLayersClick() {
  const QString file = m_dialogs.SaveLayers ? m_dialogs.SaveLayers(this) : QString();
  if (file.isEmpty()) return;
  bool ok = true;
  Guarded([&] { ok = m_doc.SaveLayers(file.toStdString()); });
  if (!ok) ShowError(QString("Cannot save \"%1\": %2").arg(file, QString::fromStdString(m_doc.LastError())));
  ImageView1->setFocus();
}

void TForm1::Print1Click() {
  Guarded([this] {
    TIKBitmap& image = m_doc.Flatten();
    if (m_dialogs.PrintPreview) m_dialogs.PrintPreview(this, image);
  });
}

void TForm1::CopyBtnClick() {
  Guarded([this] {
    // If Flatten or the copy throws, the restore below is skipped, and Guarded's cursor loop
    // clears the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TIKBitmap& image = m_doc.Flatten();
    TDesktopClipboard clipboard(ToQImage(image));
    SelCopyToClip(m_doc.ImageView2.Proc(), clipboard, true);
    QApplication::restoreOverrideCursor();
  });
}

void TForm1::PasteBtnClick() {
  std::optional<TPastedPicture> pasted = PictureFromMimeData(QApplication::clipboard()->mimeData());
  // Nothing happens when the clipboard holds no picture.
  if (!pasted) return;
  SyncViewSize();
  bool opened = false;
  // kPastedPictureName is what the status line shows as the picture's name.
  Guarded([&] { opened = m_doc.OpenPicture(pasted->Picture, kPastedPictureName, pasted->DpiX, pasted->DpiY); });
  if (!opened) return;
  ShowOpenedDocument();
  emit DocumentOpened(QString());
}

void TForm1::ApplyStyleSettings(const TStyleSettings& settings) {
  // Presets are refused while Apply runs. The controls are synced even after a failure, so they
  // show whatever the document took.
  if (m_applying) return;
  Guarded([&] { ApplySettings(settings, m_doc); });
  SyncControlsFromDocument();
}

void TForm1::LoadLayerMaskButtonClick() {
  const QString file = m_dialogs.OpenImage ? m_dialogs.OpenImage(this, "Load Mask") : QString();
  if (file.isEmpty()) return;
  bool ok = true;
  Guarded([&] { ok = m_doc.LoadMask(file.toStdString()); });
  // The thumbnail is refreshed whether or not the mask loaded.
  RefreshThumbnail();
  if (!ok) ShowError(QString("Cannot read \"%1\": %2").arg(file, QString::fromStdString(m_doc.LastError())));
}

void TForm1::DeleteLayerMaskButtonClick() {
  Guarded([this] { m_doc.DeleteMask(); });
  RefreshThumbnail();
}

void TForm1::BackgroundColourClick() {
  if (!m_dialogs.PickColour) return;
  const std::optional<QColor> colour = m_dialogs.PickColour(this, FromColourValue(m_doc.BackgroundColour()));
  // A cancelled dialog or an invalid colour changes nothing.
  if (!colour || !colour->isValid()) return;
  Guarded([&] { m_doc.SetBackgroundColour(ToColourValue(*colour)); });
  UpdateColourButton();
}

void TForm1::RandomToonClick() {
  Guarded([this] { m_doc.RandomizeHue(); });
}

void TForm1::About1Click() {
  if (m_dialogs.ShowAbout) m_dialogs.ShowAbout(this);
}

// ---------------------------------------------------------------------------------------
// Live preview and black shading "AUTO"

void TForm1::WirePreview() {
  PreviewButton->setCheckable(true);
  // Checked by default; FormCreate then sets the state from the settings file.
  PreviewButton->setChecked(true);
  m_livePreview = new TLivePreview(m_doc, this);
  // The document may only be read when no Apply is running.
  m_livePreview->CanRead = [this] { return !m_applying; };
  connect(m_livePreview, &TLivePreview::Ready, this, [this](const QImage& preview) { ImageView1->SetPreview(preview); });
}

void TForm1::RequestPreview() {
  if (m_applying || m_doc.State() == TWorkflowState::NoImage) return;
  // The box is in device pixels: a view of 800 x 600 at ratio 1.5 asks for 1200 x 900.
  m_livePreview->Request(ImageView1->size() * ImageView1->devicePixelRatioF());
}

// The document is shown again as it stands (Apply, Open, the toggle turned off); after Open
// the proxy of the new picture is made ahead of the first slider move.
void TForm1::EndPreview() {
  m_livePreview->Drop();
  ImageView1->ClearPreview();
  if (m_doc.State() != TWorkflowState::NoImage)
    m_livePreview->Prepare(ImageView1->size() * ImageView1->devicePixelRatioF());
}

void TForm1::PreviewButtonClick() {
  const bool on = PreviewButton->isChecked();
  // SetOn(false) drops pending work, and EndPreview also clears the preview shown. A failed write
  // is reported but the toggle keeps its new state.
  m_livePreview->SetOn(on);
  if (!on) EndPreview();
  try {
    WriteLivePreview(m_settingsFile.toStdString(), on);
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
  }
}

void TForm1::ShadingAutoClick() {
  m_doc.SetShadingAuto(true);
  SyncControlsFromDocument();
  RequestPreview();
}

// ---------------------------------------------------------------------------------------
// Start-up and close

QString TForm1::DataFolder() const {
  return m_dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : m_dataFolder;
}

void TForm1::FormCreate() {
  const QString data =
      m_dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : m_dataFolder;
  m_settingsFile = QString::fromStdString(SettingsFile(data.toStdString()));
  const TPlacement p = ReadPlacement(m_settingsFile.toStdString());
  // Saved bounds are used only when present, and never below the window's minimum size.
  if (p.HasBounds()) setGeometry(p.Left, p.Top, std::max(p.Width, minimumWidth()), std::max(p.Height, minimumHeight()));
  if (p.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  PreviewButton->setChecked(ReadLivePreview(m_settingsFile.toStdString()));
  m_livePreview->SetOn(PreviewButton->isChecked());
}

void TForm1::FormClose() {
  const QString data =
      m_dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : m_dataFolder;
  m_settingsFile = QString::fromStdString(SettingsFile(data.toStdString()));
  // While maximised or minimised, the normal geometry is saved so that a restore gets the size the
  // user chose.
  const QRect normal = (isMaximized() || isMinimized()) && normalGeometry().isValid() ? normalGeometry() : geometry();
  TPlacement p;
  p.Left = normal.left();
  p.Top = normal.top();
  p.Width = normal.width();
  p.Height = normal.height();
  p.Maximized = isMaximized();
  try {
    WritePlacement(m_settingsFile.toStdString(), p);
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (m_applying) {
    // Closing is refused until Apply ends, and nothing is saved.
    event->ignore(); // the worker still owns the document
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!m_applying) SyncViewSize(); // the worker owns the document until Apply ends
  if (ProgressPanel->isVisible()) PlaceProgressPanel();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (m_applying) {
    auto* target = qobject_cast<QWidget*>(watched);
    // "Ours" means this window or a widget inside it. isAncestorOf only counts widgets in the same
    // window, so dialogs and other windows are not blocked.
    const bool ours = target && (target == this || isAncestorOf(target));
    if (ours && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      CancelApplyClick();
      return true;
    }
    // Events for the cancel button pass through, so it stays usable during Apply.
    if (watched == CancelApplyButton) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    // Input events to this window are swallowed, while paint, timer and other events pass, so the
    // progress panel keeps updating.
    case QEvent::Shortcut: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && (w == this || isAncestorOf(w))) return true;
      break;
    }
    default:
      break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

} // namespace ink
