#pragma once
// The window's look: a cold dark palette with one style sheet, and the default font
// (Tahoma 8 pt where it can be found, else a close sans-serif).

class QApplication;
class QFont;

namespace ink {

void ApplyDarkTheme(QApplication& app);
QFont DefaultFont();

} // namespace ink
