#include "platform/linux/notification_alerts.h"

#include <gio/gio.h>

#include "base/i18n.h"

namespace sm::platform {
namespace {

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr int kBusTimeoutMs = 500;
// Long enough for the bus to start a service.
constexpr int kProbeTimeoutMs = 10000;

// Whether the bus answers `method` (NameHasOwner, ListActivatableNames) with
// the notification service in it.
bool busKnowsService(GDBusConnection* bus, const char* method) {
  const bool hasOwner = g_str_equal(method, "NameHasOwner");
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      hasOwner ? g_variant_new("(s)", kNotificationService) : nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  bool found = false;
  if (hasOwner) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    found = owned;
  } else {
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    g_variant_get(reply, "(as)", &names);
    while (!found && g_variant_iter_loop(names, "&s", &name))
      found = g_str_equal(name, kNotificationService);
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

}  // namespace

bool NotificationAlerts::serviceAnswers() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  bool found = busKnowsService(bus, "NameHasOwner");
  if (!found && !lastSendFailed_)
    found = probed_ != 0 ? probed_ > 0 : busKnowsService(bus, "ListActivatableNames");
  g_object_unref(bus);
  return found;
}

void NotificationAlerts::probeService() {
  // The bus may know a service it cannot start here (mako on a desktop
  // without layer surfaces): only an answer from it counts.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    probed_ = -1;
    return;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kNotificationService, "/org/freedesktop/Notifications",
                                  kNotificationService, "GetServerInformation", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  probed_ = reply != nullptr ? 1 : -1;
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
}

const AlertWording& NotificationAlerts::wording() const {
  static const AlertWording wording{
      .device = "PC",
      .deniedAdvice =
          N_("Alerts are switched off for Shelf Mates. Open your desktop’s Settings, then "
             "Notifications, and turn on Shelf Mates.")};  // translated where it is shown
  return wording;
}

}  // namespace sm::platform
