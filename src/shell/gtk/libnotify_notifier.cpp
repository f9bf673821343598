#include "shell/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace sm::shell {

LibnotifyNotifier::~LibnotifyNotifier() {
  if (notify_is_initted()) notify_uninit();
}

bool LibnotifyNotifier::send(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(appName_.c_str())) return false;
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  if (error != nullptr) g_error_free(error);  // no notification daemon: ignored
  g_object_unref(n);
  return shown;
}

}  // namespace sm::shell
