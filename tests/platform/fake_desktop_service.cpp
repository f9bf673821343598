// Stands in for a desktop's services on a private session bus: owns
// org.freedesktop.ScreenSaver (GetActive, ActiveChanged) and
// org.freedesktop.Notifications (the Inhibited property). Prints "ready"
// once both names are owned, then reads commands from standard input:
// "lock 1", "lock 0", "inhibit 1", "inhibit 0".

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

const char* kSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>)";
const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <property name="Inhibited" type="b" access="read"/>
</interface></node>)";

struct Service {
  GDBusConnection* bus = nullptr;
  bool active = false;
  bool inhibited = false;
  int owned = 0;
};

void call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
          GDBusMethodInvocation* invocation, gpointer data) {
  auto* s = static_cast<Service*>(data);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", s->active));
}

GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                   gpointer data) {
  return g_variant_new_boolean(static_cast<Service*>(data)->inhibited);
}

const GDBusInterfaceVTable kSaverTable = {call, nullptr, nullptr, {}};
const GDBusInterfaceVTable kNotificationsTable = {nullptr, property, nullptr, {}};

void command(Service& s, const std::string& line) {
  bool on = line.size() > 2 && line.back() == '1';
  if (line.rfind("lock", 0) == 0) {
    s.active = on;
    g_dbus_connection_emit_signal(s.bus, nullptr, "/org/freedesktop/ScreenSaver",
                                  "org.freedesktop.ScreenSaver", "ActiveChanged",
                                  g_variant_new("(b)", on), nullptr);
  } else if (line.rfind("inhibit", 0) == 0) {
    s.inhibited = on;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Inhibited", g_variant_new_boolean(on));
    g_dbus_connection_emit_signal(
        s.bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
        "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.freedesktop.Notifications", &changed, nullptr), nullptr);
  }
  g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
  std::printf("done %s\n", line.c_str());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Service s;
  GError* error = nullptr;
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!s.bus) {
    std::fprintf(stderr, "fake_desktop_service: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* saver = g_dbus_node_info_new_for_xml(kSaverXml, nullptr);
  GDBusNodeInfo* notifications = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  g_dbus_connection_register_object(s.bus, "/org/freedesktop/ScreenSaver", saver->interfaces[0],
                                    &kSaverTable, &s, nullptr, nullptr);
  g_dbus_connection_register_object(s.bus, "/org/freedesktop/Notifications",
                                    notifications->interfaces[0], &kNotificationsTable, &s, nullptr,
                                    nullptr);
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.freedesktop.Notifications"})
    g_bus_own_name_on_connection(
        s.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          if (++static_cast<Service*>(data)->owned == 2) std::printf("ready\n");
        },
        nullptr, &s, nullptr);

  GIOChannel* in = g_io_channel_unix_new(0);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  struct Ctx {
    Service* s;
    GMainLoop* loop;
  } ctx{&s, loop};
  g_io_add_watch(
      in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      [](GIOChannel* ch, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<Ctx*>(data);
        gchar* line = nullptr;
        gsize len = 0;
        if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
          g_main_loop_quit(c->loop);
          return G_SOURCE_REMOVE;
        }
        std::string text(line, len);
        g_free(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        command(*c->s, text);
        return G_SOURCE_CONTINUE;
      },
      &ctx);
  g_main_loop_run(loop);
  return 0;
}
