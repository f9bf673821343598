#pragma once
// The signals desktops offer over D-Bus: the input idle time (GNOME's
// IdleMonitor, the freedesktop ScreenSaver), the lock (logind's LockedHint,
// the screensavers' ActiveChanged) and do not disturb (GNOME's show-banners
// setting, the Inhibited property of the notification service). A service
// that is not there leaves its signal false.

#include <cstdint>
#include <functional>
#include <memory>

namespace sm::platform::linux_host {

class DbusWatch {
 public:
  struct Callbacks {
    std::function<void(bool locked)> locked;
    std::function<void(bool dnd)> doNotDisturb;
  };
  static std::unique_ptr<DbusWatch> start(Callbacks callbacks);
  virtual ~DbusWatch() = default;
  // Asks for the input idle time; `answer` gets the milliseconds, or -1 when
  // no service on the session bus knows it. Never blocks.
  virtual void askIdle(std::function<void(std::int64_t ms)> answer) = 0;
};

}  // namespace sm::platform::linux_host
