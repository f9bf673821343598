#pragma once
// Notifications through libnotify. The desktop service grants without asking.
// All calls of send() must come from one thread (the background worker).

#include <string>

#include "shell/notifier.h"

namespace sm::shell {

class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string appName) : appName_(std::move(appName)) {}
  ~LibnotifyNotifier() override;
  std::optional<bool> permissionGranted() override { return true; }
  Permission requestPermission() override { return Permission::Granted; }
  bool send(const std::string& title, const std::string& body) override;

 private:
  std::string appName_;
};

}  // namespace sm::shell
