#pragma once
// Window geometry and the arithmetic of the compact pop-up window.

#include <cmath>

namespace sm::shell {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor as the window sees it: its scale factor and its work area (the
// screen less panels and docks) in physical pixels.
struct MonitorInfo {
  double scale = 1.0;
  Rect workArea;
};

// The compact window is 12 px wider than the 360 px card and 20 px taller.
inline constexpr int kCompactWidth = 372;
inline constexpr int kCompactExtraHeight = 20;
inline constexpr int kCompactMaxHeight = 760;
inline constexpr int kCompactRightInset = 388;
inline constexpr int kCompactTopInset = 16;

// Inner size in logical pixels around a card `cardHeight` CSS pixels tall.
// Rounded up so the card's last fraction of a pixel is never clipped.
Size compactSize(double cardHeight);

// Outer position in physical pixels: top right of the work area.
Point compactPosition(const MonitorInfo& monitor);

}  // namespace sm::shell
