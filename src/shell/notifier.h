#pragma once
// System notifications. Whether they may show is the platform's
// AlertPermission.

#include <functional>
#include <string>
#include <vector>

namespace sm::shell {

// A button on a notification, where the service shows buttons at all; the
// notification itself always opens the app.
struct NotificationButton {
  std::string id;  // handed to the button handler
  std::string label;
  friend bool operator==(const NotificationButton&, const NotificationButton&) = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // May block on the desktop's message bus: call it off the main loop.
  // Answers false when the notification was not delivered.
  virtual bool send(const std::string& title, const std::string& body,
                    const std::vector<NotificationButton>& buttons) = 0;
  bool send(const std::string& title, const std::string& body) { return send(title, body, {}); }
  // Takes back every notification sent so far that is still shown. May block
  // like send(): call it off the main loop.
  virtual void withdraw() {}
  // Runs on the main loop when the person opens the app from a notification
  // (the notification itself), with the activation token the notification
  // service gave, if any. Set before sending.
  using OpenHandler = std::function<void(const std::string& activationToken)>;
  virtual void onOpen(OpenHandler handler) {}
  // Runs on the main loop when the person presses one of the buttons.
  using ButtonHandler = std::function<void(const std::string& id)>;
  virtual void onButton(ButtonHandler handler) {}
};

}  // namespace sm::shell
