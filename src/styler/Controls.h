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
  explicit TSlider(const TSliderSpec& spec) : m_spec(&spec), m_position(spec.start) {}

  const TSliderSpec& Spec() const { return *m_spec; }
  int Min() const { return m_spec->min; }
  int Max() const { return m_spec->max; }
  int Position() const { return m_position; }
  // Clamps to the range; raises OnChange when the position changes.
  void SetPosition(int value);

  bool Enabled = true;
  std::function<void(int position)> OnChange;

private:
  const TSliderSpec* m_spec;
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
