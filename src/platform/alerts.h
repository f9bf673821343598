#pragma once
// Whether this program may show alerts (system notifications), and how the
// settings talk about it on this platform.

#include <optional>
#include <string>

namespace sm::platform {

enum class Permission { Granted, Denied, Default };

// The platform's words for the alert notice and the settings.
struct AlertWording {
  std::string device;        // "Let the buddies show alerts on your <device>, …"
  std::string deniedAdvice;  // where the person turns alerts back on
};

class AlertPermission {
 public:
  virtual ~AlertPermission() = default;
  // Yes, no, or nothing when the question itself failed.
  virtual std::optional<bool> granted() = 0;
  // Whether a notification service answers on this desktop at all.
  virtual bool serviceAnswers() = 0;
  // Asks the desktop once whether a service that the bus would start on
  // demand really comes up; serviceAnswers() says so from then on. May block:
  // call it off the main loop.
  virtual void probeService() {}
  // How the last notification went; any thread may say it.
  virtual void noteDelivery(bool shown) = 0;
  // Throws when the request fails.
  virtual Permission request() = 0;
  virtual const AlertWording& wording() const = 0;
};

}  // namespace sm::platform
