#pragma once
// Input idle time and the active window's full-screen state on an X11
// display, over our own connection to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sm::platform::linux_host {

class X11Watch {
 public:
  // Null when there is no usable X11 display.
  static std::unique_ptr<X11Watch> open();
  virtual ~X11Watch() = default;
  // Milliseconds since the last input, or none without the screen-saver
  // extension.
  virtual std::optional<std::int64_t> idleMs() = 0;
  // Calls `changed` with the full-screen state of the active window whenever
  // it or the active window changes, and once at the start.
  virtual void watchFullScreen(std::function<void(bool)> changed) = 0;
};

}  // namespace sm::platform::linux_host
