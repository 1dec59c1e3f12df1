#pragma once
// A way to pick a setting's automatic level from its number box, which otherwise only shows
// the slider's value: a double-click, or "Auto" in the box's right-click menu. The hint says
// so.

#include <functional>

class QLineEdit;

namespace ink {

void OfferAutoLevel(QLineEdit* numberBox, std::function<void()> pickAuto);

} // namespace ink
