// inkvale-gui [FILE]: the desktop window; a file given on the command line opens at once.

#include <QApplication>
#include <QStringList>

#include "app/MainWindow.h"
#include "app/Theme.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Inkvale");
  QApplication::setApplicationDisplayName("Inkvale");
  QApplication::setDesktopFileName("inkvale");
  ink::ApplyDarkTheme(app);
  ink::TForm1 window;
  window.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) window.OpenFile(args.at(1));
  return QApplication::exec();
}
