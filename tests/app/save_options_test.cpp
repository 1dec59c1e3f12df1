/*
 * Drives the format options dialog the way a user would: AnswerDialog arms a timer before the
 * blocking EditFormatOptions call, and the timer edits and closes whatever modal dialog is up by
 * then. The test requires a rejected dialog to leave the parameters alone, an accepted one to
 * store the edited values, and a format with no options to open no dialog and return false.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

#include "app/SaveOptionsDialog.h"
#include "io/FormatRegistry.h"
#include "io/IOParams.h"

namespace ink {
namespace {

// Answers the next modal dialog: edit() changes its controls, then it is accepted or not.
void AnswerDialog(std::function<void(QDialog&)> edit, bool accept) {
  // EditFormatOptions does not return until its modal dialog closes, so the answer has to come
  // from a timer that fires inside the dialog's own event loop.
  QTimer::singleShot(50, [edit, accept] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      // No modal dialog is up yet, so look again 50 ms later.
      AnswerDialog(edit, accept);
      return;
    }
    edit(*dialog);
    accept ? dialog->accept() : dialog->reject();
  });
}

TEST(SaveOptions, OkStoresTheFormatsParametersAndCancelKeepsThem) {
  TIOParams params;
  const int quality = params.JPEG_Quality;
  auto edit = [](QDialog& d) {
    d.findChild<QSpinBox*>()->setValue(55);
    d.findChild<QCheckBox*>()->setChecked(true);
  };
  // Armed before the call, because the call blocks until the dialog is answered.
  AnswerDialog(edit, false);
  ASSERT_TRUE(EditFormatOptions(nullptr, ioJPEG, params));
  EXPECT_EQ(params.JPEG_Quality, quality);
  EXPECT_FALSE(params.JPEG_Progressive);
  AnswerDialog(edit, true);
  ASSERT_TRUE(EditFormatOptions(nullptr, ioJPEG, params));
  EXPECT_EQ(params.JPEG_Quality, 55);
  EXPECT_TRUE(params.JPEG_Progressive);
  AnswerDialog([](QDialog& d) { d.findChild<QSpinBox*>()->setValue(9); }, true);
  ASSERT_TRUE(EditFormatOptions(nullptr, ioPNG, params));
  EXPECT_EQ(params.PNG_Compression, 9);
  EXPECT_FALSE(EditFormatOptions(nullptr, ioPSD, params)); // nothing to set: no dialog
}

} // namespace
} // namespace ink
