// Stands in for a desktop's services on a private bus, in the roles named on
// the command line:
//   saver     org.freedesktop.ScreenSaver (GetActive, ActiveChanged,
//             GetSessionIdleTime answering the "idle" number as it is) and
//             org.freedesktop.Notifications (the Inhibited property); the
//             role when none is named
//   mutter    GNOME's org.gnome.Mutter.IdleMonitor (GetIdletime)
//   logind    org.freedesktop.login1 that knows no session by process or id,
//             only the user's display session (User.Display) with its
//             LockedHint
//   gnome-saver-locked
//             org.gnome.ScreenSaver, locked from the start (for a bus to
//             start on demand: it reads no commands)
// Prints "ready" once every name is owned, then reads commands from
// standard input: "lock 0|1" (the screensaver, or logind's LockedHint),
// "inhibit 0|1", "idle N" (the idle time mutter answers, in
// milliseconds; the screensaver answers N as it is), "late MS" (its
// next answer comes that late), "fail N" (its next N answers fail).

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// GetActive and ActiveChanged report Service::active, and GetSessionIdleTime reports idleMs cut to
// 32 bits.
const char* kSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>)";
// In this role no commands are read, so GetActive keeps answering true.
const char* kGnomeSaverXml = R"(<node><interface name="org.gnome.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>)";
// The Inhibited property is served by property()'s last branch, which returns Service::inhibited.
const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <property name="Inhibited" type="b" access="read"/>
</interface></node>)";
// GetIdletime answers a 64-bit count, and it is the only method that obeys "late" and "fail".
const char* kMutterXml = R"(<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>)";
// The interfaces are listed as Manager, User, Session, and serve() picks them by position 0, 1 and
// 2, so their order must stay as it is.
const char* kLogindXml = R"xml(<node>
<interface name="org.freedesktop.login1.Manager">
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
</interface>
<interface name="org.freedesktop.login1.User">
  <property name="Display" type="(so)" access="read"/>
</interface>
<interface name="org.freedesktop.login1.Session">
  <property name="LockedHint" type="b" access="read"/>
</interface>
</node>)xml";

// User.Display names kSessionPath, so a client goes Manager.GetUser, then User.Display, then
// Session.LockedHint.
constexpr const char* kUserPath = "/org/freedesktop/login1/user/_1000";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_37";

// One state for every role on one connection, passed as user data to every object and name
// callback. owned and names count toward "ready", and logind decides which signal "lock" sends.
struct Service {
  GDBusConnection* bus = nullptr;
  bool active = false;
  bool inhibited = false;
  guint64 idleMs = 0;
  guint lateMs = 0;
  int failures = 0;
  int owned = 0;
  int names = 0;
  bool logind = false;
};

// Sends PropertiesChanged with a single changed property and an empty invalidated list; the
// builder consumes the floating value.
void emitChanged(Service& s, const char* path, const char* interface, const char* property,
                 GVariant* value) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", property, value);
  g_dbus_connection_emit_signal(s.bus, nullptr, path, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", interface, &changed, nullptr), nullptr);
}

// Dispatch goes by method name first, whatever the path or interface, so both screensaver
// interfaces share one GetActive and Service::active.
void call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* s = static_cast<Service*>(data);
  if (std::strcmp(method, "GetActive") == 0)
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", s->active));
  if (std::strcmp(method, "GetSessionIdleTime") == 0)
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u)", static_cast<guint32>(s->idleMs)));
  if (std::strcmp(method, "GetIdletime") == 0) {
    // Failures are counted down before lateness is looked at. After "fail 2" and "late 500", two
    // calls fail and the third answers 500 ms late.
    if (s->failures > 0) {
      --s->failures;
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.Failed", "the shell is busy");
    }
    GVariant* reply = g_variant_new("(t)", s->idleMs);
    if (s->lateMs == 0) return g_dbus_method_invocation_return_value(invocation, reply);
    struct Late {
      GDBusMethodInvocation* invocation;
      GVariant* reply;
    };
    // std::exchange sets lateMs back to 0, so only one answer is delayed. The invocation stays
    // open until the timer fires, and the heap-held Late is freed there.
    g_timeout_add_once(
        std::exchange(s->lateMs, 0),
        [](gpointer d) {
          auto* late = static_cast<Late*>(d);
          g_dbus_method_invocation_return_value(late->invocation, late->reply);
          delete late;
        },
        new Late{invocation, g_variant_ref_sink(reply)});
    return;
  }
  // GetUser returns kUserPath for any uid. GetSessionByPID and GetSession both fail, which leaves
  // the user's display session as the only way in.
  if (std::strcmp(interface, "org.freedesktop.login1.Manager") == 0) {
    if (std::strcmp(method, "GetUser") == 0)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kUserPath));
    return g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.login1.NoSessionForPID", "no session of its own");
  }
  // A method no branch above matches is refused as unknown.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             method);
}

// Properties are told apart only by name. LockedHint mirrors active, so it agrees with GetActive,
// and any other name is answered with inhibited.
GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                   GError**, gpointer data) {
  auto* s = static_cast<Service*>(data);
  if (std::strcmp(name, "Display") == 0) return g_variant_new("(so)", "37", kSessionPath);
  if (std::strcmp(name, "LockedHint") == 0) return g_variant_new_boolean(s->active);
  return g_variant_new_boolean(s->inhibited);
}

// A single vtable serves every object. It has no setter, since each property is read-only.
const GDBusInterfaceVTable kTable = {call, property, nullptr, {}};

// interface picks one interface out of XML that holds several; the registration lasts as long as
// the process.
void serve(Service& s, const char* xml, const char* path, int interface = 0) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(s.bus, path, node->interfaces[interface], &kTable, &s, nullptr,
                                    nullptr);
}

// names grows here, while acquisition callbacks run only once the main loop starts, so by then
// names is final and "ready" prints exactly once.
void own(Service& s, const char* name) {
  ++s.names;
  g_bus_own_name_on_connection(
      s.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        auto* s = static_cast<Service*>(data);
        if (++s->owned == s->names) std::printf("ready\n");
      },
      nullptr, &s, nullptr);
}

// The verb runs up to the first space, and atoll reads the rest, giving 0 when it is missing or
// not a number: "idle 1500" sets 1500 ms, and a bare "lock" unlocks.
void command(Service& s, const std::string& line) {
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  long long n = space == std::string::npos ? 0 : std::atoll(line.c_str() + space + 1);
  if (verb == "lock") {
    s.active = n != 0;
    // With logind the lock shows as a LockedHint change on the session object; otherwise it is the
    // freedesktop screensaver's ActiveChanged signal.
    if (s.logind)
      emitChanged(s, kSessionPath, "org.freedesktop.login1.Session", "LockedHint",
                  g_variant_new_boolean(s.active));
    else
      g_dbus_connection_emit_signal(s.bus, nullptr, "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "ActiveChanged",
                                    g_variant_new("(b)", s.active), nullptr);
  } else if (verb == "inhibit") {
    s.inhibited = n != 0;
    emitChanged(s, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Inhibited",
                g_variant_new_boolean(s.inhibited));
  } else if (verb == "idle") {
    s.idleMs = static_cast<guint64>(n);
  } else if (verb == "late") {
    s.lateMs = static_cast<guint>(n);
  } else if (verb == "fail") {
    s.failures = static_cast<int>(n);
  }
  // Flushing puts any signal on the bus before "done" is printed, so a test that waits for "done"
  // knows the signal has left. Unknown verbs still get "done".
  g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
  std::printf("done %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering lets a test reading from a pipe see "ready" and "done" at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> roles(argv + 1, argv + argc);
  if (roles.empty()) roles.push_back("saver");
  Service s;
  GError* error = nullptr;
  // Started by the bus on demand, or by the test on the bus it named.
  s.bus =
      g_bus_get_sync(std::getenv("DBUS_STARTER_ADDRESS") ? G_BUS_TYPE_STARTER : G_BUS_TYPE_SESSION,
                     nullptr, &error);
  // g_bus_get_sync fills in error whenever it returns no connection.
  if (!s.bus) {
    std::fprintf(stderr, "fake_desktop_service: %s\n", error->message);
    return 1;
  }
  // Only gnome-saver-locked turns commands off, since the bus starts it with nothing to read.
  bool commands = true;
  for (const auto& role : roles) {
    if (role == "saver") {
      serve(s, kSaverXml, "/org/freedesktop/ScreenSaver");
      serve(s, kNotificationsXml, "/org/freedesktop/Notifications");
      own(s, "org.freedesktop.ScreenSaver");
      own(s, "org.freedesktop.Notifications");
    } else if (role == "mutter") {
      serve(s, kMutterXml, "/org/gnome/Mutter/IdleMonitor/Core");
      own(s, "org.gnome.Mutter.IdleMonitor");
    } else if (role == "logind") {
      s.logind = true;
      // Indexes 0, 1 and 2 follow the interface order in kLogindXml.
      serve(s, kLogindXml, "/org/freedesktop/login1", 0);
      serve(s, kLogindXml, kUserPath, 1);
      serve(s, kLogindXml, kSessionPath, 2);
      own(s, "org.freedesktop.login1");
    } else if (role == "gnome-saver-locked") {
      s.active = true;
      commands = false;
      serve(s, kGnomeSaverXml, "/org/gnome/ScreenSaver");
      own(s, "org.gnome.ScreenSaver");
    } else {
      // Exit code 2 marks an unknown role, apart from 1 for no bus.
      std::fprintf(stderr, "fake_desktop_service: unknown role %s\n", role.c_str());
      return 2;
    }
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // ctx lives on main's stack, which outlasts g_main_loop_run, so the watch may hold its address.
  struct Ctx {
    Service* s;
    GMainLoop* loop;
  } ctx{&s, loop};
  if (commands) {
    // File descriptor 0 is standard input.
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(
        in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](GIOChannel* ch, GIOCondition, gpointer data) -> gboolean {
          auto* c = static_cast<Ctx*>(data);
          gchar* line = nullptr;
          gsize len = 0;
          // End of input, an error or a hang-up quits the loop and so ends the process; closing
          // its standard input is how a test stops the fake.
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
  }
  // Name ownership, method calls, timers and commands are all handled inside this loop. Without
  // the command watch it runs until the process is killed.
  g_main_loop_run(loop);
  return 0;
}
