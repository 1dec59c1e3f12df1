/*
 * Gives a number box two ways to pick the automatic level: a double-click caught by an event
 * filter, and an Auto entry in a custom right-click menu.
 */
#include "app/AutoLevelBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QMenu>

namespace ink {

namespace {

// Turns the box's double-clicks into the pick.
class TDoubleClickPick : public QObject {
public:
  // Parented to the box, so the filter is deleted along with it.
  TDoubleClickPick(QObject* parent, std::function<void()> pick) : QObject(parent), m_pick(std::move(pick)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return QObject::eventFilter(watched, event);
    m_pick();
    // The event is consumed, so the line edit never sees the double-click.
    return true;
  }

private:
  std::function<void()> m_pick;
};

} // namespace

void OfferAutoLevel(QLineEdit* numberBox, std::function<void()> pickAuto) {
  numberBox->setToolTip("Double-click or right-click for the automatic level (AUTO)");
  numberBox->installEventFilter(new TDoubleClickPick(numberBox, pickAuto));
  numberBox->setContextMenuPolicy(Qt::CustomContextMenu);
  // numberBox is the context object, so the connection ends when the box is destroyed.
  QObject::connect(numberBox, &QLineEdit::customContextMenuRequested, numberBox, [numberBox, pickAuto](const QPoint& at) {
    QMenu menu(numberBox);
    QAction* automatic = menu.addAction("Auto");
    automatic->setObjectName("AutoLevel");
    // exec returns the chosen action, or null when the menu is dismissed, so only choosing Auto
    // calls pickAuto.
    if (menu.exec(numberBox->mapToGlobal(at)) == automatic) pickAuto();
  });
}

} // namespace ink
