#include "platform/linux/notification_alerts.h"

#include <gio/gio.h>

namespace sm::platform {
namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
// Long enough for a service the bus starts to come up; one that cannot run
// here fails at once.
constexpr int kAnswerTimeoutMs = 3000;

}  // namespace

// The service itself is asked, and the bus starts it for the question if it
// can: a listed service that cannot run on this desktop (mako on X11 takes
// its name on the bus, then finds no Wayland display and ends) never answers.
bool NotificationAlerts::serviceAnswers() {
  // After a notification failed, a service is not started again just to be asked.
  const GDBusCallFlags flags =
      lastSendFailed_ ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kNotificationService, "/org/freedesktop/Notifications", kNotificationService,
      "GetServerInformation", nullptr, nullptr, flags, kAnswerTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

const AlertWording& NotificationAlerts::wording() const {
  static const AlertWording wording{
      .device = "PC",
      .deniedAdvice =
          "Alerts are switched off for Shelf Mates. Open your desktop’s Settings, then "
          "Notifications, and turn on Shelf Mates."};
  return wording;
}

}  // namespace sm::platform
