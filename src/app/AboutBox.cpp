/*
 * Builds a fixed-size About dialog by placing labels, a link that changes colour on hover, and an
 * OK button at absolute positions on one inner panel. OK closes the dialog through accept.
 */
#include "app/AboutBox.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace ink {

namespace {
// A web link in light blue that turns red while the mouse is over it.
class TLinkLabel final : public QLabel {
public:
  // Shows the URL at once in the idle colour; entering and leaving then swap only the colour.
  TLinkLabel(QString url, QWidget* parent) : QLabel(parent), m_url(std::move(url)) { Show("#7cc4ff"); }

protected:
  void enterEvent(QEnterEvent* e) override {
    Show("#ff4040");
    QLabel::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    Show("#7cc4ff");
    QLabel::leaveEvent(e);
  }

private:
  void Show(const char* colour) {
    // Rebuilds the whole rich text on each call; the URL is both the link target and the visible
    // text (%1 appears twice).
    setText(QString("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%1</a>").arg(m_url, colour));
  }
  QString m_url;
};
const char* const kWebsite = "https://morrowfen.example/inkvale";
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  // The panel sits 8 px in on each side: 8 + 386 + 8 = 402 and 8 + 184 + 8 = 200.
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
  auto* link = new TLinkLabel(kWebsite, panel);
  link->setObjectName("WebLink");
  // Lets Qt open the clicked link in the desktop's browser.
  link->setOpenExternalLinks(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setAccessibleName("Web site");
  link->setGeometry(20, 104, 346, 18);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("OKButton");
  // Places the button at x = 386 - 75 - 16 = 295 and y = 184 - 25 - 14 = 145, leaving 16 px to its
  // right and 14 px below it inside the panel.
  ok->setGeometry(386 - 75 - 16, 184 - 25 - 14, 75, 25);
  // As the default button, OK is also triggered by Enter.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ink
