#pragma once
// Notifications through libnotify.
// All calls of send() must come from one thread (the background worker).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libnotify/notify.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/notifier.h"
#include "shell/tray_icon.h"

namespace sm::shell {

class LibnotifyNotifier : public Notifier {
 public:
  // `appId` names the desktop entry and the icon in the theme. `picture` is
  // asked once, at the first notification, and what it gives (if anything)
  // goes with each notification as its image (where the theme has no such
  // icon: an uninstalled build). Asked late, a program that never notifies
  // never holds the picture.
  using PictureSource = std::function<Png()>;
  LibnotifyNotifier(std::string appName, std::string appId, PictureSource picture = {});
  ~LibnotifyNotifier() override;
  using Notifier::send;
  bool send(const std::string& title, const std::string& body,
            const std::vector<NotificationButton>& buttons) override;
  void withdraw() override;
  void onOpen(OpenHandler handler) override { open_ = std::move(handler); }
  void onButton(ButtonHandler handler) override { button_ = std::move(handler); }

 private:
  std::string appName_;
  std::string appId_;
  PictureSource pictureSource_;   // emptied once asked
  GdkPixbuf* picture_ = nullptr;  // only without a themed icon
  OpenHandler open_;
  ButtonHandler button_;
  // Sent and not yet closed by the service, each with a reference of its own.
  std::mutex shownLock_;
  std::vector<NotifyNotification*> shown_;
  // The last notification failed (said once in the log, not at every pop-up).
  std::atomic<bool> lastSendFailed_{false};
};

}  // namespace sm::shell
