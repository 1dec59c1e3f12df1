#include "styler/Controls.h"

#include <algorithm>

namespace ink {

void TSlider::SetPosition(int value) {
  value = std::clamp(value, m_spec->min, m_spec->max);
  if (value == m_position) return;
  m_position = value;
  if (OnChange) OnChange(m_position);
}

} // namespace ink
