/*
 * Each test gets a fresh TForm1 over a temporary Data folder, wired to a TWindowDialogs whose
 * callbacks read and write the fixture's fields. A test sets NextOpen, NextSave or NextColour
 * before pressing the button that would ask. Make runs from SetUp, and a test can run it again to
 * get a new window over the same folder.
 */
#pragma once
// A main window with scripted dialogs: each dialog returns what the test put in the fields
// below, and error boxes are collected instead of shown.

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/MainWindow.h"

namespace ink {

// Joins the test data folder fixed at build time with a relative name, for example "app/sea.png".
inline QString Fixture(const char* name) { return QString(INKVALE_TEST_DATA "/") + name; }

class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override { Make(); }
  void TearDown() override { Window.reset(); }

  void Make(QSize size = QSize(1300, 900)) {
    TWindowDialogs d;
    d.OpenImage = [this](QWidget*, const QString&) { return NextOpen; };
    d.SaveImage = [this](QWidget*, TIOParams&) { return NextSave; };
    d.SaveLayers = [this](QWidget*) { return NextSave; };
    d.PickColour = [this](QWidget*, const QColor&) { return NextColour; };
    d.ShowError = [this](QWidget*, const QString& m) { Errors << m; };
    d.ShowAbout = [this](QWidget*) { ++Abouts; };
    d.PrintPreview = [this](QWidget*, TIKBitmap&) { ++Previews; };
    // Data lives as long as the fixture, so a second Make in one test builds its window over the
    // same folder the first window used.
    Window = std::make_unique<TForm1>(d, Data.path());
    Window->resize(size);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }

  template <class T>
  T* Child(const char* name) {
    T* w = Window->findChild<T*>(name);
    // A missing name fails the test with that name in the message, but the null pointer is still
    // returned to the caller.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  void Open(const QString& file) {
    NextOpen = file;
    QTest::mouseClick(Child<QWidget>("OpenButton"), Qt::LeftButton);
  }

  void ApplyAndWait();

  QTemporaryDir Data;
  std::unique_ptr<TForm1> Window;
  QString NextOpen, NextSave;
  std::optional<QColor> NextColour;
  QStringList Errors;
  int Abouts = 0;
  int Previews = 0;
};

} // namespace ink
