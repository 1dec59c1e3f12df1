/*
 * Clamps a slider position to its range and raises events only when it really changes.
 */
#include "styler/Controls.h"

#include <algorithm>

namespace ink {

void TSlider::SetPosition(int value) {
  value = std::clamp(value, m_decl->min, m_decl->max);
  if (value == m_position) return;
  if (OnChanging) OnChanging(value);
  m_position = value;
  if (OnChange) OnChange(m_position);
}

} // namespace ink
