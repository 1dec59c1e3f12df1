// The main window's undo, redo and Apply cancel commands.

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "app/Glyphs.h"
#include "app/ImageViewWidget.h"
#include "app/MainWindow.h"

namespace ink {

void TForm1::BuildHistoryCommands() {
  UndoAction = new QAction(GlyphIcon(TGlyph::Undo), "Undo", this);
  UndoAction->setObjectName("UndoAction");
  UndoAction->setShortcuts(QKeySequence::Undo); // Ctrl+Z
  UndoAction->setToolTip("Undo the last change to the picture");
  RedoAction = new QAction(GlyphIcon(TGlyph::Redo), "Redo", this);
  RedoAction->setObjectName("RedoAction");
  // Both common spellings, whatever the platform's own is.
  RedoAction->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  RedoAction->setToolTip("Redo the change just undone");
  for (QAction* a : {UndoAction, RedoAction}) {
    a->setShortcutContext(Qt::WindowShortcut);
    a->setEnabled(false);
    addAction(a); // the shortcuts work wherever the focus is in the window
  }
  connect(UndoAction, &QAction::triggered, this, &TForm1::UndoClick);
  connect(RedoAction, &QAction::triggered, this, &TForm1::RedoClick);
  QAction* first = PopupMenu1->actions().value(0);
  PopupMenu1->insertAction(first, UndoAction);
  PopupMenu1->insertAction(first, RedoAction);
  PopupMenu1->insertSeparator(first);

  // The progress panel: stage text, bar, and under them the way out.
  ConversionText->setGeometry(10, 6, 310, 24);
  sProgressBar1->setGeometry(25, 36, 280, 19);
  CancelApplyButton = new QPushButton("Cancel", ProgressPanel);
  CancelApplyButton->setObjectName("CancelApplyButton");
  CancelApplyButton->setToolTip("Stop and keep the picture as it was (Esc)");
  CancelApplyButton->setAccessibleName("Cancel");
  CancelApplyButton->setGeometry(125, 61, 80, 24);
  CancelApplyButton->setFocusPolicy(Qt::NoFocus);
  connect(CancelApplyButton, &QPushButton::clicked, this, &TForm1::CancelApplyClick);
}

void TForm1::UndoClick() {
  if (m_applying) return;
  Guarded([this] { m_doc.Undo(); });
  ShowRestoredDocument();
}

void TForm1::RedoClick() {
  if (m_applying) return;
  Guarded([this] { m_doc.Redo(); });
  ShowRestoredDocument();
}

void TForm1::CancelApplyClick() {
  if (!m_applying) return;
  m_cancelApply = true;
  CancelApplyButton->setEnabled(false);
  ConversionText->setText("Cancelling, please wait ...");
}

// A history step may have changed any part of the document and the layer settings.
void TForm1::ShowRestoredDocument() {
  SyncControlsFromDocument();
  RefreshComposite();
  RefreshThumbnail();
  UpdateEnabledStates();
}

} // namespace ink
