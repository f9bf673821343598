#pragma once
// The signals desktops offer over D-Bus: the input idle time (GNOME's
// IdleMonitor, the freedesktop ScreenSaver), the lock (logind's LockedHint,
// the screensavers' ActiveChanged) and do not disturb (GNOME's show-banners
// setting, the Inhibited property of the notification service). A service
// that is not there, or that leaves the bus, leaves its signal false.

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
  struct IdleReading {
    enum Kind {
      Known,       // `ms` since the last input
      Unreadable,  // a service is there but its reply was late or failed
      NoService,   // every service asked said it does not know
    } kind = NoService;
    std::int64_t ms = 0;
  };
  static std::unique_ptr<DbusWatch> start(Callbacks callbacks);
  virtual ~DbusWatch() = default;
  // Asks for the input idle time. Asked before the session bus is connected,
  // the question waits for it. Never blocks.
  virtual void askIdle(std::function<void(IdleReading)> answer) = 0;
};

}  // namespace sm::platform::linux_host
