#pragma once
// Alerts on Linux go to the desktop's notification service
// (org.freedesktop.Notifications), which shows every program's alerts
// without asking: permission is granted, and what matters is whether a
// service answers on the session bus at all.

#include "platform/alerts.h"

namespace sm::platform {

class NotificationAlerts : public AlertPermission {
 public:
  std::optional<bool> granted() override { return true; }
  // A service the bus starts on demand (mako, dunst) answers as well.
  bool serviceAnswers() override;
  Permission request() override { return Permission::Granted; }
  const AlertWording& wording() const override;
};

}  // namespace sm::platform
