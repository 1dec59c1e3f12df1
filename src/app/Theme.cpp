/*
 * Sets the application-wide look: the Fusion style, a dark palette, a Tahoma-like default font and
 * a style sheet. The sheet targets widgets by object name and by the dynamic properties heading
 * and numberBox. TahomaFamily finds the font installed or loads it from known file paths, and
 * DefaultFont falls back to Liberation Sans when that fails. ApplyDarkTheme applies the style,
 * palette, font and sheet in that order.
 */
#include "app/Theme.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace ink {

namespace {

// Where a free, metric-compatible Tahoma is often installed outside the font path.
const char* const kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf",
                                    "/usr/local/share/wine/fonts/tahoma.ttf"};

// Returns the family name to use, or an empty string when no Tahoma is available. An installed
// family wins. Otherwise the first listed file that exists and registers with a family name is
// used, and the search stops there.
QString TahomaFamily() {
  if (QFontDatabase::families().contains("Tahoma")) return "Tahoma";
  for (const char* path : kTahomaFiles) {
    if (!QFile::exists(path)) continue;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) {
      // Also registers the bold file expected beside it. Its result is not checked, so the regular
      // family is returned either way.
      QFontDatabase::addApplicationFont(QString(path).replace("tahoma.ttf", "tahomabd.ttf"));
      return families.first();
    }
  }
  return {};
}

// Selectors with #Name match objectName and [prop="true"] match dynamic properties. Widgets
// elsewhere must set those names and properties for these rules to reach them, and on the widgets
// they match these rules take precedence over the palette.
const char* kStyleSheet = R"(
QWidget { color: #d6dae0; }
QToolTip { color: #e8ecf0; background: #2a3038; border: 1px solid #4a5664; padding: 3px; }
QToolBar#TopBarPanel { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #2e343c, stop:1 #22272d);
  border: none; border-bottom: 1px solid #11151a; spacing: 5px; padding: 5px 0 0 5px; }
QToolBar#TopBarPanel QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 0px; }
QToolBar#TopBarPanel QToolButton:hover { background: #38414c; border-color: #4f5d6d; }
QToolBar#TopBarPanel QToolButton:pressed { background: #1c2228; }
QFrame#SidePalette { background: #262b32; border-left: 1px solid #11151a; }
QLabel[heading="true"] { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #3b4654, stop:1 #2b333d);
  color: #e6eaee; font-weight: bold; padding-left: 8px; border-top: 1px solid #4c5a6a;
  border-bottom: 1px solid #161a1f; }
QLabel[heading="true"]:disabled { color: #7a8088; background: #2a2f36; }
QLineEdit[numberBox="true"] { background: #000000; color: #c0c0c0; border: 1px solid #3e4650; padding: 0 2px; }
QLineEdit[numberBox="true"]:disabled { color: #5c6066; }
QSlider::groove:horizontal { height: 4px; background: #15191e; border: 1px solid #3a424c; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #4a86b8; border-radius: 2px; }
QSlider::handle:horizontal { width: 10px; margin: -6px 0; border-radius: 3px;
  background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #c8d0da, stop:1 #8e98a4); border: 1px solid #1a1e23; }
QSlider::sub-page:horizontal:disabled { background: #3a4048; }
QSlider::handle:horizontal:disabled { background: #555b63; }
QGroupBox { border: 1px solid #46505c; border-radius: 3px; margin-top: 7px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top center; padding: 0 4px; }
QPushButton, QToolButton#SideButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #3c4550, stop:1 #2c333b);
  border: 1px solid #15191e; border-radius: 3px; padding: 2px 6px; }
QPushButton:hover, QToolButton#SideButton:hover { background: #45505d; }
QPushButton:pressed, QToolButton#SideButton:pressed { background: #20262c; }
QPushButton:disabled, QToolButton#SideButton:disabled { color: #666b72; background: #2a2f35; }
QPushButton#ApplyButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #34597a, stop:1 #223c55);
  border: 1px solid #0f1a24; }
QPushButton#ApplyButton:hover { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #3f6a90, stop:1 #29496a); }
QPushButton#ApplyButton:pressed { background: #1d3247; }
QPushButton#ApplyButton:disabled { background: #2a2f35; border-color: #1a1e23; }
QCheckBox:disabled, QLabel:disabled, QGroupBox:disabled { color: #666b72; }
QStatusBar { background: #1f2329; border-top: 1px solid #11151a; }
QStatusBar QLabel { padding-left: 2px; }
QFrame#ProgressPanel { background: #242a31; border: 1px solid #5a6878; border-radius: 4px; }
QLabel#ConversionText { color: #c0c0c0; }
QProgressBar { background: #101418; border: 1px solid #3e4650; border-radius: 2px; text-align: center; }
QProgressBar::chunk { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #5ca8e6, stop:1 #3a78b0); }
QMenu { background: #2a3038; border: 1px solid #4a5664; padding: 2px; }
QMenu::item { padding: 4px 22px 4px 26px; }
QMenu::item:selected { background: #3d6b94; }
QMenu::item:disabled { color: #686e76; }
QMenu::separator { height: 1px; background: #46505c; margin: 3px 6px; }
QFrame#AboutPanel { background: #262b32; border: 1px solid #3e4650; }
QLabel#ProductName { color: #c0c0c0; }
)";

} // namespace

// With no Tahoma, asks for Liberation Sans with a sans-serif style hint, so Qt substitutes some
// sans-serif family if that one is missing too.
QFont DefaultFont() {
  const QString family = TahomaFamily();
  QFont f(family.isEmpty() ? QString("Liberation Sans") : family);
  if (family.isEmpty()) f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}

void ApplyDarkTheme(QApplication& app) {
  // The style comes first because switching the application style resets the palette, so a palette
  // set earlier would be lost.
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette pal;
  const QColor window(0x26, 0x2b, 0x32), base(0x1a, 0x1e, 0x23), text(0xd6, 0xda, 0xe0);
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::AlternateBase, window);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, QColor(0x34, 0x3b, 0x44));
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::Highlight, QColor(0x3d, 0x6b, 0x94));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x30, 0x38));
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::Link, QColor(0x7c, 0xc4, 0xff));
  pal.setColor(QPalette::PlaceholderText, QColor(0x80, 0x86, 0x8e));
  // Must follow the setColor calls above, which set a role in every colour group including
  // Disabled. This then greys only the three text roles of disabled widgets.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, QColor(0x66, 0x6b, 0x72));
  app.setPalette(pal);
  // The font and the style sheet are applied last, after the palette is in place.
  app.setFont(DefaultFont());
  app.setStyleSheet(kStyleSheet);
}

} // namespace ink
