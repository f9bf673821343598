#pragma once
// Input idle on a Wayland compositor that offers an idle protocol: the
// standard ext-idle-notify-v1 (newer wlroots, KWin) or KDE's
// org_kde_kwin_idle (sway 1.7, older KWin). The compositor says when the
// person has been idle for the threshold and when they are back: nothing is
// polled.

#include <cstdint>
#include <functional>
#include <memory>

namespace sm::platform::linux_host {

class WaylandIdle {
 public:
  // Null without a Wayland display or when it offers neither protocol.
  // `changed` gets true once there was no input for `thresholdMs`, false at
  // the next input.
  static std::unique_ptr<WaylandIdle> start(std::int64_t thresholdMs,
                                            std::function<void(bool idle)> changed);
  virtual ~WaylandIdle() = default;
  // "ext-idle-notify-v1" or "org_kde_kwin_idle".
  virtual const char* protocol() const = 0;
};

}  // namespace sm::platform::linux_host
