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
  // A service that runs, or one the bus starts on demand (mako, dunst) and
  // that comes up when asked; not asked again after a notification failed.
  bool serviceAnswers() override;
  void noteDelivery(bool shown) override { lastSendFailed_ = !shown; }
  Permission request() override { return Permission::Granted; }
  const AlertWording& wording() const override;

 private:
  // A service the bus can start but that does not come up (a Wayland-only
  // one on X11) answers nothing either.
  std::atomic<bool> lastSendFailed_{false};
};

}  // namespace sm::platform
