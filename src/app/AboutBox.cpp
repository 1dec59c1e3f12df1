#include "app/AboutBox.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace ink {

namespace {
// The link turns red while the mouse is over it.
class TLinkLabel final : public QLabel {
public:
  using QLabel::QLabel;

protected:
  void enterEvent(QEnterEvent* e) override {
    setStyleSheet("color: #ff4040;");
    QLabel::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    setStyleSheet("color: #7cc4ff;");
    QLabel::leaveEvent(e);
  }
};
const char* const kWebsite = "https://morrowfen.example/inkvale";
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFixedSize(402, 200);
  auto* panel = new QFrame(this);
  panel->setObjectName("AboutPanel");
  panel->setGeometry(8, 8, 386, 184);
  auto* name = new QLabel("Inkvale", panel);
  name->setObjectName("ProductName");
  QFont big = font();
  big.setPixelSize(21);
  name->setFont(big);
  name->setGeometry(20, 16, 346, 30);
  auto* version = new QLabel("Version 1.1", panel);
  version->setGeometry(20, 52, 346, 18);
  auto* more = new QLabel("Get more software from", panel);
  more->setGeometry(20, 84, 346, 18);
  auto* link = new TLinkLabel(QString("<a href=\"%1\" style=\"color: inherit; text-decoration: none;\">%1</a>").arg(kWebsite), panel);
  link->setObjectName("WebLink");
  link->setStyleSheet("color: #7cc4ff;");
  link->setOpenExternalLinks(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setAccessibleName("Web site");
  link->setGeometry(20, 104, 346, 18);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("OKButton");
  ok->setGeometry(386 - 75 - 16, 184 - 25 - 14, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ink
