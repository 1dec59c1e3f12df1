#pragma once
// The About box: product name, version, a web link and OK, on one panel.

#include <QDialog>

namespace ink {

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

} // namespace ink
