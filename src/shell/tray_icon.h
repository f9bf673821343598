#pragma once
// The tomato face: the tray icon and the page's app icons, drawn with cairo
// and encoded as PNG.

#include <vector>

namespace sm::shell {

using Png = std::vector<unsigned char>;

// 64 × 64 in colour, from a 256 × 256 design.
Png colourTrayIconPng();

enum class IconBackdrop {
  RoundedSquare,  // a rounded cream tile, transparent corners
  FullBleed,      // cream to the edges, face inside the maskable safe zone
};
Png appIconPng(int size, IconBackdrop backdrop);

}  // namespace sm::shell
