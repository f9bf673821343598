#pragma once
// The one application window as the core drives it. Every call may fail:
// queries answer nothing, changes answer false; callers decide what to ignore.

#include <optional>
#include <string>

#include "shell/geometry.h"

namespace sm::shell {

class Window {
 public:
  virtual ~Window() = default;

  virtual std::optional<bool> visible() = 0;
  virtual std::optional<bool> minimised() = 0;
  // Outer frame, physical pixels.
  virtual std::optional<Point> outerPosition() = 0;
  virtual std::optional<Size> outerSize() = 0;
  // The monitor the window is on; none when there is no monitor.
  virtual std::optional<MonitorInfo> currentMonitor() = 0;
  // The monitor where the person works (the pointer's, or the focused
  // window's), for placing a pop-up; none where the desktop places it itself.
  virtual std::optional<MonitorInfo> workMonitor() = 0;

  // Inner size.
  virtual bool setLogicalSize(Size size) = 0;
  virtual bool setPhysicalSize(Size size) = 0;
  // Outer frame position.
  virtual bool setPhysicalPosition(Point position) = 0;

  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool minimise() = 0;
  virtual bool unminimise() = 0;
  // With the launcher's activation token, where the desktop asks for one
  // before it lets a window take the focus (Wayland); empty without.
  virtual bool focus(const std::string& activationToken = {}) = 0;
  virtual bool setAlwaysOnTop(bool on) = 0;
  virtual bool setOnAllWorkspaces(bool on) = 0;
  // The compact pop-up form: no minimum size, and where the desktop offers
  // it, a surface of its own above other windows that never takes the keys.
  virtual bool setCompact(bool on) = 0;
  // Whether the desktop lets this window stay above others and come forward
  // by itself (not so on a Wayland desktop without layer surfaces).
  virtual bool keepsAbove() { return true; }

  // Drag regions: a press on a marked page element moves the window, a
  // double click toggles maximise.
  virtual bool startDrag() = 0;
  virtual bool toggleMaximise() = 0;

  // Back to the window's own size at its home place (centred on its monitor):
  // where it was before a pop-up is not known (a pop-up right after a start).
  virtual bool moveHome() { return false; }

  // Makes the next show quick: a window whose page was released to save
  // memory is made again, hidden. Where nothing is ever released, nothing to do.
  virtual void prepare() {}
};

}  // namespace sm::shell
