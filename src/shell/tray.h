#pragma once
// The tray (menu-bar) icon with its menu. Icons are found by id.

#include <functional>
#include <string>
#include <vector>

namespace sm::shell {

struct MenuEntry {
  enum class Kind { Plain, Check, Separator };
  Kind kind = Kind::Plain;
  std::string label;
  bool checked = false;
  std::function<void()> action;  // runs on the main loop after the menu closes
};

struct TrayIconSpec {
  std::string id;
  std::vector<unsigned char> png;
  std::vector<MenuEntry> menu;
  bool menuOnLeftClick = true;
  std::string toolTip;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual bool exists(const std::string& id) const = 0;
  virtual bool create(const TrayIconSpec& spec) = 0;
  // Attaches a new menu; the previous one is released.
  virtual bool setMenu(const std::string& id, std::vector<MenuEntry> menu) = 0;
  virtual bool setToolTip(const std::string& id, const std::string& text) = 0;
  // Whether the desktop shows tray icons at all (a StatusNotifierWatcher
  // runs); without it an icon exists for the program but nobody sees it.
  virtual bool shownOnDesktop() const { return true; }
  // A token that lets a window come forward for the menu choice being
  // handled, where the desktop hands one out; empty otherwise.
  virtual std::string activationToken() { return {}; }
  // Takes the icon away (a session ended); false when there was none.
  virtual bool remove(const std::string& id) { return false; }
};

}  // namespace sm::shell
