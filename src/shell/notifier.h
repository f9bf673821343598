#pragma once
// System notifications. Whether they may show is the platform's
// AlertPermission.

#include <functional>
#include <string>

namespace sm::shell {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // May block on the desktop's message bus: call it off the main loop.
  // Answers false when the notification was not delivered.
  virtual bool send(const std::string& title, const std::string& body) = 0;
  // Takes back every notification sent so far that is still shown. May block
  // like send(): call it off the main loop.
  virtual void withdraw() {}
  // Runs on the main loop when the person opens the app from a notification
  // (its "Open" action, or the notification itself), with the activation
  // token the notification service gave, if any. Set before sending.
  using OpenHandler = std::function<void(const std::string& activationToken)>;
  virtual void onOpen(OpenHandler handler) {}
};

}  // namespace sm::shell
