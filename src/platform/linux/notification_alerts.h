#pragma once
// Alerts on Linux go to the desktop's notification service
// (org.freedesktop.Notifications), which shows every program's alerts
// without asking: permission is granted, and what matters is whether a
// service answers on the session bus at all.

#include <atomic>

#include "platform/alerts.h"

namespace sm::platform {

class NotificationAlerts : public AlertPermission {
 public:
  std::optional<bool> granted() override { return true; }
  // A service the bus starts on demand (mako, dunst) answers as well, unless
  // it failed to come up for the last notification.
  bool serviceAnswers() override;
  void probeService() override;
  void noteDelivery(bool shown) override { lastSendFailed_ = !shown; }
  Permission request() override { return Permission::Granted; }
  const AlertWording& wording() const override;

 private:
  // A service the bus can start but that does not come up (a Wayland-only
  // one on X11) answers nothing either.
  std::atomic<bool> lastSendFailed_{false};
  // What starting the service found: 0 not tried, 1 it came up, -1 it did not.
  std::atomic<int> probed_{0};
};

}  // namespace sm::platform
