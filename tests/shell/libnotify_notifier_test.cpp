// Notifications as the desktop's notification service receives them, on a
// private session bus: the app's icon and entry go with each, and whether a
// service answers at all is told apart.

#include "shell/gtk/libnotify_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/notification_alerts.h"
#include "shell/tray_icon.h"
#include "temp_dir.h"

namespace sm::shell {
namespace {

// Introspection data for the part of the notification interface the fake service answers. Notify's
// in-arguments in order are app name, replaced id, icon, summary, body, actions, hints and
// timeout, which is why call reads children 0, 2, 3, 5 and 6.
constexpr const char* kServiceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification service on a thread of its own (the notifier's calls block).
class NotificationService {
 public:
  // What call copied out of the latest Notify, as owned strings so they outlive the D-Bus message.
  struct Received {
    std::string appName, appIcon, summary, desktopEntry;
    bool hasImage = false;
    std::vector<std::string> actions;  // key, label, key, label, ...
  };

  // `buttons`: whether the service says it shows actions as buttons.
  explicit NotificationService(const char* address, bool buttons = true)
      : address_(address), buttons_(buttons) {
    // The constructor waits on ready_, which run sets only after the name request has returned and
    // bus_ is stored, so a test may send or invoke right after construction.
    thread_ = g_thread_new("notifications", &NotificationService::run, this);
    while (!ready_) g_usleep(1000);
  }
  // Quitting the loop lets run close its connection and free everything before the join returns;
  // loop_ is set before ready_, so it is never null here.
  ~NotificationService() {
    g_main_loop_quit(loop_);
    g_thread_join(thread_);
  }

  Received last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  // count_ is atomic, so no lock is needed; it is also the id of the latest notification, since
  // call hands out 1, 2, and so on in order.
  int count() const { return count_; }
  // The ids the notifier closed, in order.
  std::vector<guint> closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

  // The person chose `action` on the latest notification; the service hands over an
  // activation token first, as GNOME Shell and KDE do.
  void invoke(const char* action, const char* token) {
    // Both signals carry count_, so invoke only ever targets the notification sent last.
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "ActivationToken", g_variant_new("(us)", static_cast<guint>(count_), token), nullptr);
    // Emitted after the token, so a listener already holds the token when it hears which action
    // was chosen.
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "ActionInvoked", g_variant_new("(us)", static_cast<guint>(count_), action), nullptr);
  }

 private:
  // Thread body: connects to the given bus, serves the object, claims the well-known name, runs
  // loop_ until the destructor quits it, then releases everything in reverse order.
  static gpointer run(gpointer self) {
    auto* s = static_cast<NotificationService*>(self);
    GMainContext* context = g_main_context_new();
    // A fresh thread-default context makes this thread's loop, not the test's default context, the
    // one where the connection and the registered object dispatch calls.
    g_main_context_push_thread_default(context);
    s->loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        s->address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServiceXml, nullptr);
    // Only method calls are handled; the interface has no properties, so the get and set slots
    // stay null.
    static const GDBusInterfaceVTable vtable = {&NotificationService::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, s, nullptr, nullptr);
    // Claims the name with no flags; the reply is only freed, so a refused or failed request goes
    // unnoticed here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    // bus_ is published before ready_, so the constructor's wait also guarantees invoke sees a
    // connection.
    s->bus_ = bus;
    s->ready_ = true;
    g_main_loop_run(s->loop_);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(s->loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return nullptr;
  }

  // Runs on the service thread for every method call on the object and answers each one; results
  // the test thread reads are written under mutex_.
  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* s = static_cast<NotificationService*>(self);
    if (g_str_equal(method, "GetCapabilities")) {
      // The array ends at the first null, so without buttons it reads as just {"body"}; the last
      // null is only the terminator.
      const char* caps[] = {"body", s->buttons_ ? "actions" : nullptr, nullptr};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", const_cast<char**>(caps)));
    } else if (g_str_equal(method, "GetServerInformation")) {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else if (g_str_equal(method, "Notify")) {
      const char *app = nullptr, *icon = nullptr, *summary = nullptr;
      // The hints dictionary is the seventh child, a new reference released once desktop-entry and
      // image-data are read.
      GVariant* hints = g_variant_get_child_value(params, 6);
      g_variant_get_child(params, 0, "&s", &app);
      g_variant_get_child(params, 2, "&s", &icon);
      g_variant_get_child(params, 3, "&s", &summary);
      // The borrowed &s strings point into params, so they are copied here while the message is
      // still alive.
      Received r{app, icon, summary, {}, false, {}};
      GVariantIter* actions = nullptr;
      const char* action = nullptr;
      g_variant_get_child(params, 5, "as", &actions);
      while (g_variant_iter_loop(actions, "&s", &action)) r.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const char* entry = nullptr;
      // entry borrows from hints, and the assignment copies it before hints is released; with no
      // desktop-entry hint the field stays empty.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktopEntry = entry;
      GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr);
      // Only whether a picture came is recorded, not its pixels.
      r.hasImage = image != nullptr;
      if (image != nullptr) g_variant_unref(image);
      g_variant_unref(hints);
      {
        std::lock_guard<std::mutex> lock(s->mutex_);
        s->last_ = r;
      }
      // last_ is stored before the count rises and before the reply, so once a blocking send
      // returns, the test sees this notification; the first gets id 1, the second 2.
      const auto id = static_cast<guint>(++s->count_);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_str_equal(method, "CloseNotification")) {
      guint id = 0;
      g_variant_get(params, "(u)", &id);
      {
        std::lock_guard<std::mutex> lock(s->mutex_);
        s->closed_.push_back(id);
      }
      // CloseNotification has no out-arguments, so an empty reply completes it.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      // Any other method also gets an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::string address_;
  bool buttons_ = true;
  GThread* thread_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  // Written by run on the service thread and polled by the constructor on the test thread, hence
  // atomic.
  std::atomic<bool> ready_{false};
  // Raised by call on the service thread, read by count() and invoke on the test thread.
  std::atomic<int> count_{0};
  // Guards last_ and closed_, which the service thread writes while the test thread takes copies.
  std::mutex mutex_;
  Received last_;
  std::vector<guint> closed_;
};

// g_test_dbus_up points the session bus address at a private bus, so the notifier and the alerts
// both talk to it rather than the desktop's.
TEST(LibnotifyNotifierTest, NotificationsCarryTheAppsEntryAndIconOnceAServiceAnswers) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    const std::string appId = "app.shelfmates.ShelfMates";
    // Two rounds: without a picture the provider returns an empty Png, with one an app icon. Only
    // the second should add image-data, while icon name and desktop entry are the app id either
    // way.
    for (const bool withPicture : {false, true}) {
      SCOPED_TRACE(withPicture ? "uninstalled: with the picture" : "installed: by name");
      LibnotifyNotifier notifier("Shelf Mates", appId, [withPicture] {
        return withPicture ? appIconPng(64, IconBackdrop::RoundedSquare) : Png{};
      });
      if (!withPicture) {
        // Nothing on the bus yet (weston, a bare compositor): said, not faked.
        EXPECT_FALSE(platform::NotificationAlerts().serviceAnswers());
        // With nobody owning the name, send reports failure instead of claiming delivery.
        EXPECT_FALSE(notifier.send("Gulp says: Sip sip!", "A few sips."));
      }
      // A new service each round, so count() starts again at 1.
      NotificationService service(g_test_dbus_get_bus_address(bus));
      EXPECT_TRUE(platform::NotificationAlerts().serviceAnswers());
      ASSERT_TRUE(notifier.send("Gulp says: Sip sip!", "A few sips."));
      const auto got = service.last();
      EXPECT_EQ(service.count(), 1);
      EXPECT_EQ(got.appName, "Shelf Mates");
      EXPECT_EQ(got.summary, "Gulp says: Sip sip!");
      EXPECT_EQ(got.appIcon, appId);
      EXPECT_EQ(got.desktopEntry, appId);
      EXPECT_EQ(got.hasImage, withPicture);
      // No buttons were asked for, yet the notification carries the default action with its Show
      // label.
      EXPECT_EQ(got.actions, (std::vector<std::string>{"default", "Show Shelf Mates"}));
    }
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// mako on X11: the bus knows how to start it, but it never comes up. Once a
// notification fails, it no longer counts as answering; a service that does
// come up is believed again. (The shell tells the alerts how each went.)
TEST(LibnotifyNotifierTest, AServiceThatCannotStartStopsCountingOnceANotificationFails) {
  test::TempDir services;
  {
    // A service file whose Exec exits at once, so the bus lists the name as activatable but
    // activation fails.
    std::ofstream file(services.path() / "org.freedesktop.Notifications.service");
    file << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
  }
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Service directories must be added before g_test_dbus_up for the bus to use them.
  g_test_dbus_add_service_dir(bus, services.path().c_str());
  g_test_dbus_up(bus);
  {
    LibnotifyNotifier notifier("Shelf Mates", "app.shelfmates.ShelfMates");
    platform::NotificationAlerts alerts;
    // Before any delivery is noted, a listed service counts as answering.
    EXPECT_TRUE(alerts.serviceAnswers());
    // The failed send is reported back, and that is what turns serviceAnswers false.
    alerts.noteDelivery(notifier.send("Gulp says: Sip sip!", "A few sips."));
    EXPECT_FALSE(alerts.serviceAnswers());
    NotificationService service(g_test_dbus_get_bus_address(bus));
    // A service that really owns the name is believed again without another delivery being noted.
    EXPECT_TRUE(alerts.serviceAnswers());
    EXPECT_TRUE(notifier.send("Gulp says: Sip sip!", "A few sips."));
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// Drains every pending source without blocking, then sleeps 2 ms, for at most 500 rounds, so a
// callback that never comes ends the wait after roughly a second instead of hanging.
void runMainLoopUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// Waits (at most 10 s) until nobody owns the notification service's name.
void waitForNoOwner(const char* address) {
  // Its own connection, so the check does not rest on the notifier's or the alerts'.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // On failure the ASSERT returns from this function early and the test is marked failed.
  ASSERT_NE(bus, nullptr);
  // Polls every 10 ms up to 1000 times; a failed call leaves owned false and so also ends the
  // wait.
  for (int i = 0; i < 1000; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) break;
    g_usleep(10000);
  }
  g_object_unref(bus);
}

// Found out before any notification is sent, so Settings never promises one:
// a service the bus lists but that never comes up (one that cannot start, or
// mako on X11, which takes its name, finds no display and ends) does not
// answer; one the bus starts on demand does, and so does one that runs.
TEST(LibnotifyNotifierTest, AListedServiceCountsOnlyOnceItAnswers) {
  // program, when set, is the Exec line; otherwise python3 runs script. answers is what
  // serviceAnswers must report after the probe.
  struct Case {
    const char* what;
    const char* program;  // the service file's Exec, or null for the script
    const char* script;   // the service the bus starts, in Python
    bool answers;
  };
  // Claims the name, then the script ends and the process exits, so the name is owned only
  // briefly.
  const char* takesTheNameAndEnds =
      "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
      "bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',\n"
      "  'RequestName', GLib.Variant('(su)', ('org.freedesktop.Notifications', 0)), None,\n"
      "  0, -1, None)\n";
  // Serves only GetServerInformation and keeps the name while its loop runs, which is enough for
  // this case to count as answering.
  const char* answers =
      "node = Gio.DBusNodeInfo.new_for_xml('<node><interface"
      " name=\"org.freedesktop.Notifications\"><method name=\"GetServerInformation\">"
      "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
      "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
      "</method></interface></node>')\n"
      "def call(bus, sender, path, iface, method, args, invocation):\n"
      "  invocation.return_value(GLib.Variant('(ssss)', ('t', 't', '1', '1.2')))\n"
      "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
      "bus.register_object('/org/freedesktop/Notifications', node.interfaces[0], call)\n"
      "Gio.bus_own_name_on_connection(bus, 'org.freedesktop.Notifications', 0, None, None)\n"
      "GLib.MainLoop().run()\n";
  const Case cases[] = {{"cannot start", "/bin/false", nullptr, false},
                        {"takes the name, then ends", nullptr, takesTheNameAndEnds, false},
                        {"starts on demand and answers", nullptr, answers, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto script = dir.path() / "notifications.py";
    {
      std::ofstream file(script);
      // The import line is always written, so the /bin/false case also gets a script file, which
      // it never runs.
      file << "from gi.repository import Gio, GLib\n" << (c.script ? c.script : "");
    }
    {
      std::ofstream file(dir.path() / "org.freedesktop.Notifications.service");
      // With no program, the bus starts the script with python3 on demand.
      file << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec="
           << (c.program ? std::string(c.program) : "/usr/bin/python3 " + script.string()) << "\n";
    }
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_add_service_dir(bus, dir.path().c_str());
    g_test_dbus_up(bus);
    {
      platform::NotificationAlerts alerts;
      // The probe runs before any notification, so the result depends on the service alone.
      alerts.probeService();
      // A service that took the name and ends may still hold it a moment.
      if (!c.answers) waitForNoOwner(g_test_dbus_get_bus_address(bus));
      EXPECT_EQ(alerts.serviceAnswers(), c.answers);
      if (!c.answers) {
        // After a failed probe, a service that owns and answers on the name is enough to be
        // believed.
        NotificationService service(g_test_dbus_get_bus_address(bus));
        EXPECT_TRUE(alerts.serviceAnswers()) << "one that runs is believed";
      }
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
}

// A card's notifications go when the card does: every one still shown is closed.
TEST(LibnotifyNotifierTest, WithdrawClosesEveryNotificationStillShown) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    LibnotifyNotifier notifier("Shelf Mates", "app.shelfmates.ShelfMates");
    NotificationService service(g_test_dbus_get_bus_address(bus));
    ASSERT_TRUE(notifier.send("Tilly says: Stretch time!", "Up you get."));
    ASSERT_TRUE(notifier.send("Gulp says: Sip sip!", "A few sips."));
    // The fake service's counter gave the two notifications ids 1 and 2, so they are closed in the
    // order they were sent.
    notifier.withdraw();
    EXPECT_EQ(service.closed(), (std::vector<guint>{1, 2}));
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// Opening a notification hands the app the service's activation token on the
// main loop.
TEST(LibnotifyNotifierTest, OpenCarriesTheActivationToken) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    LibnotifyNotifier notifier("Shelf Mates", "app.shelfmates.ShelfMates");
    std::vector<std::string> tokens;
    // The callback only runs when the default loop dispatches, hence the spin after invoke.
    notifier.onOpen([&](const std::string& token) { tokens.push_back(token); });
    NotificationService service(g_test_dbus_get_bus_address(bus));
    ASSERT_TRUE(notifier.send("Gulp says: Sip sip!", "A few sips."));
    // default is the key of the notification itself, so this opens it and should hand over the
    // token emitted just before.
    service.invoke("default", "token-42");
    runMainLoopUntil([&] { return !tokens.empty(); });
    EXPECT_EQ(tokens, std::vector<std::string>{"token-42"});
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// One default action (the notification itself) and the pop-up's own answers
// as buttons, each label once; a service that shows no buttons gets only the
// default action.
TEST(LibnotifyNotifierTest, ButtonsAnswerAndEachLabelShowsOnce) {
  // Each button id goes out as an action key with a button- prefix, and the prefix is stripped
  // when a press comes back.
  const std::vector<NotificationButton> buttons = {{"done:water", "Done!"},
                                                   {"snooze:water", "Snooze 5 min"}};
  for (const bool showsButtons : {true, false}) {
    SCOPED_TRACE(showsButtons ? "a service with buttons" : "a service without");
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    {
      LibnotifyNotifier notifier("Shelf Mates", "app.shelfmates.ShelfMates");
      std::vector<std::string> pressed;
      notifier.onButton([&](const std::string& id) { pressed.push_back(id); });
      // The second argument decides whether GetCapabilities lists actions.
      NotificationService service(g_test_dbus_get_bus_address(bus), showsButtons);
      ASSERT_TRUE(notifier.send("Gulp says: Sip sip!", "A few sips.", buttons));
      if (!showsButtons) {
        EXPECT_EQ(service.last().actions,
                  (std::vector<std::string>{"default", "Show Shelf Mates"}));
      } else {
        EXPECT_EQ(service.last().actions,
                  (std::vector<std::string>{"default", "Show Shelf Mates", "button-done:water",
                                            "Done!", "button-snooze:water", "Snooze 5 min"}));
        // Pressing snooze: the key button-snooze:water should reach the callback as snooze:water.
        service.invoke("button-snooze:water", "token-7");
        runMainLoopUntil([&] { return !pressed.empty(); });
        EXPECT_EQ(pressed, std::vector<std::string>{"snooze:water"});
      }
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
}

}  // namespace
}  // namespace sm::shell
