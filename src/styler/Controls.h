#pragma once
// Display-free stand-ins for the controls of the effect and layer settings: sliders that
// clamp to their range, number boxes that show a slider's value, check boxes. A window
// mirrors them; the command line and the tests drive them directly.

#include <functional>
#include <string>

#include "styler/Settings.h"

namespace ink {

class TSlider {
public:
  explicit TSlider(const TSliderDecl& decl) : m_decl(&decl), m_position(decl.start) {}

  const TSliderDecl& Decl() const { return *m_decl; }
  int Min() const { return m_decl->min; }
  int Max() const { return m_decl->max; }
  int Position() const { return m_position; }
  // Clamps to the range; raises OnChanging, then OnChange when the position changes.
  void SetPosition(int value);

  bool Enabled = true;
  // Raised just before the position changes: Position() still gives the old one.
  std::function<void(int newPosition)> OnChanging;
  std::function<void(int position)> OnChange;

private:
  const TSliderDecl* m_decl;
  int m_position;
};

struct TNumberBox {
  std::string Text;
};

struct TCheckBox {
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
};

} // namespace ink
