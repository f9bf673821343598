#include "platform/linux/notification_alerts.h"

#include <gio/gio.h>

namespace sm::platform {
namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr int kOwnerTimeoutMs = 500;
// Long enough for a service the bus starts to come up; one that cannot
// start here fails at once.
constexpr int kStartTimeoutMs = 3000;

// A call to the bus itself; its reply, or null when it failed.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* args, int timeoutMs) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr);
}

bool serviceRuns(GDBusConnection* bus) {
  GVariant* reply =
      askBus(bus, "NameHasOwner", g_variant_new("(s)", kNotificationService), kOwnerTimeoutMs);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// A service the bus knows how to start answers only once it has come up:
// a listed one that cannot run on this desktop (a Wayland-only one on X11)
// fails to start, and shows nothing.
bool serviceStarts(GDBusConnection* bus) {
  GVariant* reply = askBus(bus, "StartServiceByName",
                           g_variant_new("(su)", kNotificationService, 0u), kStartTimeoutMs);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

bool NotificationAlerts::serviceAnswers() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // After a notification failed, a service that is not running is not
  // started again just to be asked.
  const bool found = serviceRuns(bus) || (!lastSendFailed_ && serviceStarts(bus));
  g_object_unref(bus);
  return found;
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
