// The window tests run the real widgets on Qt's offscreen platform: no display needed.

#include <QApplication>
#include <gtest/gtest.h>

#include "app/Theme.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ink::ApplyDarkTheme(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
