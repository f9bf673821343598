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

// The service lists "actions" among its capabilities when it shows buttons;
// elsewhere only a click on the notification itself counts.
bool serviceShowsButtons() {
  GList* caps = notify_get_server_caps();
  bool actions = false;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "actions") == 0) actions = true;
  g_list_free_full(caps, g_free);
  return actions;
}

// What each button hands back: the notifier and the button's id.
struct ButtonPress {
  LibnotifyNotifier::ButtonHandler* handler;
  std::string id;
};

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string appName, std::string appId, PictureSource picture)
    : appName_(std::move(appName)), appId_(std::move(appId)), pictureSource_(std::move(picture)) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  for (NotifyNotification* n : shown_) {
    g_signal_handlers_disconnect_by_data(n, this);
    g_object_unref(n);
  }
  if (notify_is_initted()) notify_uninit();
  if (picture_ != nullptr) g_object_unref(picture_);
}

bool LibnotifyNotifier::send(const std::string& title, const std::string& body,
                             const std::vector<NotificationButton>& buttons) {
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
  // Clicking the notification opens the app; services that draw the default
  // action as a button show this label.
  notify_notification_add_action(n, "default", tr("Show Shelf Mates").c_str(), open, this, nullptr);
  if (!buttons.empty() && serviceShowsButtons()) {
    const auto press = +[](NotifyNotification*, char*, gpointer data) {
      const auto* p = static_cast<ButtonPress*>(data);
      if (*p->handler) (*p->handler)(p->id);
    };
    for (const NotificationButton& b : buttons)
      notify_notification_add_action(n, ("button-" + b.id).c_str(), b.label.c_str(), press,
                                     new ButtonPress{&button_, b.id},
                                     [](gpointer data) { delete static_cast<ButtonPress*>(data); });
  }
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  // Said once when notifications stop showing, not at every pop-up.
  if (!shown && !lastSendFailed_.exchange(true))
    logInfo(std::string("notifications do not show: ") +
            (error != nullptr ? error->message : "no notification service"));
  if (shown) lastSendFailed_ = false;
  if (error != nullptr) g_error_free(error);
  if (shown) {
    // Kept until the service closes it, so its actions still answer and it
    // can be withdrawn.
    std::lock_guard lock(shownLock_);
    shown_.push_back(n);
    g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer self) {
                       auto* notifier = static_cast<LibnotifyNotifier*>(self);
                       std::lock_guard lock(notifier->shownLock_);
                       std::erase(notifier->shown_, n);
                       g_signal_handlers_disconnect_by_data(n, self);
                       g_object_unref(n);
                     }),
                     this);
  } else {
    g_object_unref(n);
  }
  return shown;
}

void LibnotifyNotifier::withdraw() {
  std::vector<NotifyNotification*> open;
  {
    std::lock_guard lock(shownLock_);
    for (NotifyNotification* n : shown_) open.push_back(NOTIFY_NOTIFICATION(g_object_ref(n)));
  }
  // The service answers with its "closed" signal, which lets each one go.
  for (NotifyNotification* n : open) {
    notify_notification_close(n, nullptr);
    g_object_unref(n);
  }
}

}  // namespace sm::shell
