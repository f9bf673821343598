#include "shell/gtk/libnotify_notifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <string>

#include "base/i18n.h"
#include "base/log.h"

namespace sm::shell {
namespace {

GdkPixbuf* pixbufFromPng(const Png& png) {
  if (png.empty()) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr))
    pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  if (loader != nullptr) g_object_unref(loader);
  return pixbuf;
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string appName, std::string appId, PictureSource picture)
    : appName_(std::move(appName)), appId_(std::move(appId)), pictureSource_(std::move(picture)) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  if (notify_is_initted()) notify_uninit();
  if (picture_ != nullptr) g_object_unref(picture_);
}

bool LibnotifyNotifier::send(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(appName_.c_str())) return false;
  if (pictureSource_) {
    picture_ = pixbufFromPng(pictureSource_());
    pictureSource_ = nullptr;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), appId_.c_str());
  // The desktop files it under the app's entry, with the app's name and icon.
  notify_notification_set_hint_string(n, "desktop-entry", appId_.c_str());
  if (picture_ != nullptr) notify_notification_set_image_from_pixbuf(n, picture_);
  // The service's signals come on the main loop (this thread has no context
  // of its own), where the actions run.
  const auto open = +[](NotifyNotification* n, char*, gpointer self) {
    const auto& handler = static_cast<LibnotifyNotifier*>(self)->open_;
    const char* token = notify_notification_get_activation_token(n);
    if (handler) handler(token != nullptr ? token : "");
  };
  notify_notification_add_action(n, "default", tr("Open").c_str(), open, this, nullptr);
  notify_notification_add_action(n, "open", tr("Open").c_str(), open, this, nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  // Said once when notifications stop showing, not at every pop-up.
  if (!shown && !lastSendFailed_.exchange(true))
    logInfo(std::string("notifications do not show: ") +
            (error != nullptr ? error->message : "no notification service"));
  if (shown) lastSendFailed_ = false;
  if (error != nullptr) g_error_free(error);
  if (shown)  // kept until the service closes it, so its actions still answer
    g_signal_connect(n, "closed", G_CALLBACK(g_object_unref), nullptr);
  else
    g_object_unref(n);
  return shown;
}

}  // namespace sm::shell
