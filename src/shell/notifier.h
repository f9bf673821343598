#pragma once
// System notifications with their permission.

#include <functional>
#include <optional>
#include <string>

namespace sm::shell {

enum class Permission { Granted, Denied, Default };
const char* permissionName(Permission p);  // "granted", "denied", "default"

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Yes, no, or nothing when the question itself failed.
  virtual std::optional<bool> permissionGranted() = 0;
  // Whether a notification service answers on this desktop at all.
  virtual bool serviceAnswers() { return true; }
  // Throws when the request fails.
  virtual Permission requestPermission() = 0;
  // May block on the desktop's message bus: call it off the main loop.
  // Answers false when the notification was not delivered.
  virtual bool send(const std::string& title, const std::string& body) = 0;
  // Runs on the main loop when the person opens the app from a notification
  // (its "Open" action, or the notification itself), with the activation
  // token the notification service gave, if any. Set before sending.
  using OpenHandler = std::function<void(const std::string& activationToken)>;
  virtual void onOpen(OpenHandler handler) {}
};

}  // namespace sm::shell
