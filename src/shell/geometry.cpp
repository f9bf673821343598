/*
 * Derives the compact window's size from the card's height and its position from the monitor's
 * work area.
 */
#include "shell/geometry.h"

#include <algorithm>

namespace sm::shell {

Size compactSize(double cardHeight) {
  // A 300.2 px card gives 301 + 20 = 321.
  const int h = static_cast<int>(std::ceil(cardHeight)) + kCompactExtraHeight;
  return {kCompactWidth, std::min(h, kCompactMaxHeight)};
}

Point compactPosition(const MonitorInfo& m) {
  const Rect& a = m.workArea;
  return {a.x + a.width - static_cast<int>(std::lround(kCompactRightInset * m.scale)),
          a.y + static_cast<int>(std::lround(kCompactTopInset * m.scale))};
}

}  // namespace sm::shell
