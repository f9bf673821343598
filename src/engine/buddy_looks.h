#pragma once
// Each buddy's name and accent colour: the one table the catalogue, the
// welcome tour and the tray icon are drawn from. Plain data, no
// dependencies, so the shell may read it as it reads the engine's ports.

#include <array>
#include <string>
#include <string_view>

namespace sm {

struct BuddyLook {
  std::string_view id;
  std::string_view name;
  unsigned rgb;  // 0xrrggbb
};

// Catalogue order, then Memo.
inline constexpr std::array<BuddyLook, 6> kBuddyLooks = {{
    {"stretch", "Tilly", 0xef4b3c},
    {"water", "Gulp", 0x2f8fe0},
    {"eyes", "Specs", 0x7a5bd6},
    {"posture", "Penny", 0xe9a400},
    {"clock", "Tick", 0x0f9b8e},
    {"memo", "Memo", 0xf28c28},
}};

constexpr const BuddyLook& buddyLook(std::string_view id) {
  for (const BuddyLook& look : kBuddyLooks)
    if (look.id == id) return look;
  return kBuddyLooks.back();
}

// "#rrggbb".
inline std::string hexColour(unsigned rgb) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(rgb >> shift) & 0xf];
  return out;
}

}  // namespace sm
