/*
 * Follows, over D-Bus and GSettings, whether the session is locked and whether do not disturb is
 * on, and answers requests for the input idle time. begin() fetches the session and system buses
 * asynchronously. The session bus brings the screensaver signals and the notification service's
 * Inhibited property, the system bus brings logind's LockedHint, and GNOME's show-banners setting
 * is read directly. Each source updates its own field, then reportLock or reportDnd combines them
 * all and calls the callback, so a callback may repeat the same value. All async calls share
 * cancel_, which the destructor cancels first, so pending replies finish with an error and return
 * before touching the object.
 */
#include "platform/linux/dbus_watch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sm::platform::linux_host {
namespace {

// The two screensaver services that announce the lock with ActiveChanged.
struct Saver {
  const char* name;
  const char* path;
};
// Index 0 is GNOME's: watchSavers auto-starts only that one, and saverActive tells the two apart
// by comparing with kSavers[0].name.
constexpr Saver kSavers[] = {{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
                             {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"}};

// Who knows the input idle time, in the order asked.
struct IdleService {
  const char* name;
  const char* path;
  const char* interface;
  const char* method;
};
// The order is the order asked; askIdle moves to the next entry only after one says it is not
// there.
constexpr IdleService kIdleServices[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
     "org.gnome.Mutter.IdleMonitor", "GetIdletime"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetSessionIdleTime"}};
constexpr int kIdleServiceCount = sizeof kIdleServices / sizeof kIdleServices[0];
constexpr int kIdleReplyMs = 2000;
// Services that said they do not know are asked again after this long: a
// shell that restarts may know again.
constexpr gint64 kAskAgainUs = 60 * G_USEC_PER_SEC;

// Errors by which a service says it is not there or cannot answer this at
// all; any other failure (a late reply, a busy shell) is worth asking again.
// Mutter answers in milliseconds, and so does KDE's screen locker for the
// freedesktop ScreenSaver (on X11; under KWin on Wayland it answers
// NotSupported). The other screensavers that offer it answer in seconds.
std::int64_t msPerUnit(int service) {
  // Service 0 replies in milliseconds. Service 1 is scaled by the desktop: 1 under KDE, otherwise
  // 1000. Example: a reply of 5 on another desktop becomes 5000 ms.
  if (service == 0) return 1;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && std::strstr(desktop, "KDE") ? 1 : 1000;
}

// Only these errors move askIdle on to the next service; any other error yields Unreadable and
// keeps the same service.
bool saysNotThere(GError* error) {
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_NOT_SUPPORTED:
      return true;
    default:
      return false;
  }
}

bool cancelled(GError* error) {
  // Cancellation comes from cancel_ in the destructor, so a true result means the object may
  // already be gone.
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool cachedBool(GDBusProxy* proxy, const char* property) {
  GVariant* v = g_dbus_proxy_get_cached_property(proxy, property);
  // Missing, mistyped and false all read as false, so a service that has left counts as not locked
  // or not inhibited.
  bool on = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  if (v) g_variant_unref(v);
  return on;
}

class GioDbusWatch final : public DbusWatch {
 public:
  explicit GioDbusWatch(Callbacks cb) : cb_(std::move(cb)), cancel_(g_cancellable_new()) {}

  ~GioDbusWatch() override {
    // Cancelled before anything is freed, so every reply still in flight sees the cancellation.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    for (guint id : saverWatches_) g_bus_unwatch_name(id);
    if (session_) {
      for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(session_, id);
      g_object_unref(session_);
    }
    for (GObject* o : {G_OBJECT(logind_), G_OBJECT(notifications_), G_OBJECT(gnomeBanners_)})
      if (o) {
        // The reference dropped here may not be the last, so this object's handlers are
        // disconnected first.
        g_signal_handlers_disconnect_by_data(o, this);
        g_object_unref(o);
      }
    if (system_) g_object_unref(system_);
  }

  void begin() {
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, &GioDbusWatch::sessionReady, this);
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_, &GioDbusWatch::systemReady, this);
    // Needs no bus, so doNotDisturb may already be called during begin(), inside DbusWatch::start.
    watchGnomeBanners();
  }

  void askIdle(std::function<void(IdleReading)> answer) override {
    // connecting_ starts true, so requests made before the session bus is ready are queued and
    // replayed by sessionReady.
    if (connecting_) return waitingForBus_.push_back(std::move(answer));
    if (!session_) return answer({IdleReading::NoService});
    // After every service has said it is not there, NoService is answered for kAskAgainUs from
    // gaveUpAt_; after that the search starts again from the first service.
    if (idleService_ >= kIdleServiceCount) {
      if (g_get_monotonic_time() - gaveUpAt_ < kAskAgainUs) return answer({IdleReading::NoService});
      idleService_ = 0;
    }
    askIdleFrom(idleService_, std::move(answer));
  }

 private:
  // --- input idle
  struct IdleCall {
    GioDbusWatch* self;
    int service;
    std::function<void(IdleReading)> answer;
  };

  // The IdleCall goes to the heap and idleAnswer takes ownership of it. NO_AUTO_START means asking
  // never launches a service.
  void askIdleFrom(int service, std::function<void(IdleReading)> answer) {
    const IdleService& s = kIdleServices[service];
    g_dbus_connection_call(session_, s.name, s.path, s.interface, s.method, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kIdleReplyMs, cancel_,
                           &GioDbusWatch::idleAnswer,
                           new IdleCall{this, service, std::move(answer)});
  }

  static void idleAnswer(GObject* source, GAsyncResult* res, gpointer data) {
    // Owning the IdleCall here frees it on every return path.
    std::unique_ptr<IdleCall> call(static_cast<IdleCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (cancelled(error)) return g_error_free(error);
    GioDbusWatch* self = call->self;
    if (error) {
      const bool gone = saysNotThere(error);
      g_error_free(error);
      // Late or failed: the same service is asked again next time.
      if (!gone) return call->answer({IdleReading::Unreadable});
      // Remembered, so later asks begin at this service instead of retrying the one that is not
      // there.
      self->idleService_ = call->service + 1;
      if (self->idleService_ < kIdleServiceCount)
        return self->askIdleFrom(self->idleService_, std::move(call->answer));
      self->gaveUpAt_ = g_get_monotonic_time();
      return call->answer({IdleReading::NoService});
    }
    IdleReading reading{IdleReading::Unreadable};
    // Both 64-bit and 32-bit unsigned replies are accepted; any other shape stays Unreadable.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(t)"))) {
      guint64 v = 0;
      g_variant_get(reply, "(t)", &v);
      reading = {IdleReading::Known, static_cast<std::int64_t>(v)};
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
      guint32 v = 0;
      g_variant_get(reply, "(u)", &v);
      reading = {IdleReading::Known, std::int64_t{v}};
    }
    g_variant_unref(reply);
    reading.ms *= msPerUnit(call->service);
    call->answer(reading);
  }

  // --- the session bus: screensavers and the notification service
  static void sessionReady(GObject*, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* c = g_bus_get_finish(res, &error);
    if (cancelled(error)) return g_error_free(error);
    auto* self = static_cast<GioDbusWatch*>(data);
    // Cleared even on failure, so later asks answer NoService at once instead of queuing forever.
    self->connecting_ = false;
    if (error) {
      g_error_free(error);  // no session bus: those signals stay absent
    } else {
      self->session_ = c;
      self->watchSavers();
      self->watchNotifications();
    }
    // exchange empties the queue before the replay; with connecting_ now false, none of the
    // requests is queued again.
    for (auto& answer : std::exchange(self->waitingForBus_, {})) self->askIdle(std::move(answer));
  }

  // Each screensaver is followed while it is on the bus; one that leaves
  // takes its lock with it. GNOME's is started when it is not running yet.
  void watchSavers() {
    for (int i = 0; i < 2; ++i) {
      // The sender and interface filters are both the service name. The callback passes the
      // interface on, and saverActive uses it to pick the field.
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          session_, kSavers[i].name, kSavers[i].name, "ActiveChanged", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char*, const char*, const char* interface, const char*,
             GVariant* params, gpointer data) {
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
            gboolean on = FALSE;
            g_variant_get(params, "(b)", &on);
            static_cast<GioDbusWatch*>(data)->saverActive(interface, on);
          },
          this, nullptr));
      // Only GNOME's saver is auto-started. The template gives each index its own callback,
      // because the single user-data pointer is already this.
      saverWatches_.push_back(g_bus_watch_name_on_connection(
          session_, kSavers[i].name,
          i == 0 ? G_BUS_NAME_WATCHER_FLAGS_AUTO_START : G_BUS_NAME_WATCHER_FLAGS_NONE,
          i == 0 ? &GioDbusWatch::saverAppeared<0> : &GioDbusWatch::saverAppeared<1>,
          i == 0 ? &GioDbusWatch::saverVanished<0> : &GioDbusWatch::saverVanished<1>, this,
          nullptr));
    }
  }

  template <int I>
  static void saverAppeared(GDBusConnection* c, const char*, const char*, gpointer data) {
    auto* self = static_cast<GioDbusWatch*>(data);
    // ActiveChanged reports only changes, so the current state is asked once the service appears.
    g_dbus_connection_call(c, kSavers[I].name, kSavers[I].path, kSavers[I].name, "GetActive",
                           nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                           self->cancel_, &GioDbusWatch::activeAnswer<I>, self);
  }

  template <int I>
  static void saverVanished(GDBusConnection*, const char*, gpointer data) {
    static_cast<GioDbusWatch*>(data)->saverActive(kSavers[I].name, false);
  }

  template <int I>
  static void activeAnswer(GObject* source, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (error) return g_error_free(error);  // cancelled, or no such service
    gboolean on = FALSE;
    g_variant_get(reply, "(b)", &on);
    g_variant_unref(reply);
    static_cast<GioDbusWatch*>(data)->saverActive(kSavers[I].name, on);
  }

  void saverActive(const char* interface, bool on) {
    (std::string(interface) == kSavers[0].name ? gnomeSaver_ : fdoSaver_) = on;
    reportLock();
  }

  void watchNotifications() {
    g_dbus_proxy_new(
        session_, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.Notifications",
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", cancel_,
        [](GObject*, GAsyncResult* res, gpointer data) {
          GError* error = nullptr;
          GDBusProxy* p = g_dbus_proxy_new_finish(res, &error);
          if (error) return g_error_free(error);
          auto* self = static_cast<GioDbusWatch*>(data);
          self->notifications_ = p;
          // Fires when Inhibited changes in the proxy's cache.
          g_signal_connect_swapped(p, "g-properties-changed",
                                   G_CALLBACK(+[](GioDbusWatch* s) { s->reportDnd(); }), self);
          // A service that leaves drops its cached properties: not inhibited.
          g_signal_connect_swapped(p, "notify::g-name-owner",
                                   G_CALLBACK(+[](GioDbusWatch* s) { s->reportDnd(); }), self);
          // Reports once the proxy exists, so a service that is already inhibited is seen without
          // waiting for a change.
          self->reportDnd();
        },
        this);
  }

  // GNOME keeps do not disturb as its show-banners setting. Looked up first:
  // opening a schema that is not installed would abort.
  void watchGnomeBanners() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE);
    if (!schema) return;
    bool hasKey = g_settings_schema_has_key(schema, "show-banners");
    g_settings_schema_unref(schema);
    if (!hasKey) return;
    gnomeBanners_ = g_settings_new("org.gnome.desktop.notifications");
    g_signal_connect_swapped(gnomeBanners_, "changed::show-banners",
                             G_CALLBACK(+[](GioDbusWatch* s) { s->reportDnd(); }), this);
    reportDnd();
  }

  void reportDnd() {
    // show-banners false means do not disturb is on.
    bool gnome = gnomeBanners_ && !g_settings_get_boolean(gnomeBanners_, "show-banners");
    bool inhibited = notifications_ && cachedBool(notifications_, "Inhibited");
    // The callback may be empty, and then nothing is reported.
    if (cb_.doNotDisturb) cb_.doNotDisturb(gnome || inhibited);
  }

  // --- the system bus: logind's session
  //
  // Our own session by process; a program started outside it (a user
  // service, a terminal of another session) by the session id it inherited,
  // and failing that the user's display session, as the desktop shells do.
  enum class SessionBy { Process, Id, UserDisplay };

  static void systemReady(GObject*, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* c = g_bus_get_finish(res, &error);
    // Without a system bus there is no logind lock, but the screensavers still count.
    if (error) return g_error_free(error);
    auto* self = static_cast<GioDbusWatch*>(data);
    self->system_ = c;
    self->findSession(SessionBy::Process);
  }

  void callManager(const char* method, GVariant* args, GAsyncReadyCallback done) {
    g_dbus_connection_call(system_, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", method, args, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancel_, done, this);
  }

  void findSession(SessionBy by) {
    // Recorded so that sessionNotFound knows which way comes next.
    sessionBy_ = by;
    const char* id = std::getenv("XDG_SESSION_ID");
    switch (by) {
      case SessionBy::Process:
        return callManager("GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                           &GioDbusWatch::sessionFound);
      case SessionBy::Id:
        // An unset or empty id skips straight to the user's display session.
        if (!id || !*id) return findSession(SessionBy::UserDisplay);
        return callManager("GetSession", g_variant_new("(s)", id), &GioDbusWatch::sessionFound);
      case SessionBy::UserDisplay:
        return callManager("GetUser", g_variant_new("(u)", static_cast<guint32>(getuid())),
                           &GioDbusWatch::userFound);
    }
  }

  // The next way to find the session, or none is left.
  void sessionNotFound() {
    // UserDisplay is the last way, so a failure there ends the search and only the screensavers
    // report the lock.
    if (sessionBy_ == SessionBy::Process) return findSession(SessionBy::Id);
    if (sessionBy_ == SessionBy::Id) return findSession(SessionBy::UserDisplay);
  }

  static void sessionFound(GObject* source, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (cancelled(error)) return g_error_free(error);
    auto* self = static_cast<GioDbusWatch*>(data);
    if (error) {
      g_error_free(error);
      return self->sessionNotFound();
    }
    const char* path = nullptr;
    // "&o" borrows the path from the reply, so watchSession runs before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    self->watchSession(path);
    g_variant_unref(reply);
  }

  static void userFound(GObject* source, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    // No further fallback: without this answer logind is not watched.
    if (error) return g_error_free(error);  // cancelled, or no logind at all
    auto* self = static_cast<GioDbusWatch*>(data);
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    g_dbus_connection_call(
        self->system_, "org.freedesktop.login1", path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.User", "Display"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, self->cancel_, &GioDbusWatch::displayFound, self);
    g_variant_unref(reply);
  }

  static void displayFound(GObject* source, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (error) return g_error_free(error);
    GVariant* display = nullptr;
    g_variant_get(reply, "(v)", &display);
    const char* id = nullptr;
    const char* path = nullptr;
    // ("", "/") when the user has no graphical session.
    if (g_variant_is_of_type(display, G_VARIANT_TYPE("(so)"))) {
      g_variant_get(display, "(&s&o)", &id, &path);
      // An empty id means the user has no graphical session, and then no session is watched.
      if (id && *id) static_cast<GioDbusWatch*>(data)->watchSession(path);
    }
    g_variant_unref(display);
    g_variant_unref(reply);
  }

  void watchSession(const char* path) {
    g_dbus_proxy_new(
        system_, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.login1", path,
        "org.freedesktop.login1.Session", cancel_,
        [](GObject*, GAsyncResult* r, gpointer d) {
          GError* e = nullptr;
          GDBusProxy* p = g_dbus_proxy_new_finish(r, &e);
          if (e) return g_error_free(e);
          auto* s = static_cast<GioDbusWatch*>(d);
          s->logind_ = p;
          g_signal_connect_swapped(p, "g-properties-changed",
                                   G_CALLBACK(+[](GioDbusWatch* w) { w->reportLock(); }), s);
          g_signal_connect_swapped(p, "notify::g-name-owner",
                                   G_CALLBACK(+[](GioDbusWatch* w) { w->reportLock(); }), s);
          s->reportLock();
        },
        this);
  }

  void reportLock() {
    bool logindLocked = logind_ && cachedBool(logind_, "LockedHint");
    // Locked if any source says so: logind, or either screensaver.
    if (cb_.locked) cb_.locked(logindLocked || gnomeSaver_ || fdoSaver_);
  }

  Callbacks cb_;
  GCancellable* cancel_;
  bool connecting_ = true;
  std::vector<std::function<void(IdleReading)>> waitingForBus_;
  GDBusConnection* session_ = nullptr;
  GDBusConnection* system_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<guint> saverWatches_;
  GDBusProxy* logind_ = nullptr;
  GDBusProxy* notifications_ = nullptr;
  GSettings* gnomeBanners_ = nullptr;
  bool gnomeSaver_ = false, fdoSaver_ = false;
  SessionBy sessionBy_ = SessionBy::Process;
  // Index into kIdleServices; when it equals kIdleServiceCount, every service has said it is not
  // there.
  int idleService_ = 0;
  gint64 gaveUpAt_ = 0;
};

}  // namespace

std::unique_ptr<DbusWatch> DbusWatch::start(Callbacks callbacks) {
  auto w = std::make_unique<GioDbusWatch>(std::move(callbacks));
  // Called after construction, so every async call carries the address of the finished, heap-owned
  // object.
  w->begin();
  return w;
}

}  // namespace sm::platform::linux_host
