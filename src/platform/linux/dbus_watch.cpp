#include "platform/linux/dbus_watch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sm::platform::linux_host {
namespace {

// The two screensaver services that announce the lock with ActiveChanged.
struct Saver {
  const char* name;
  const char* path;
};
constexpr Saver kSavers[] = {{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
                             {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"}};

// Who knows the input idle time, in the order asked.
struct IdleService {
  const char* name;
  const char* path;
  const char* interface;
  const char* method;
};
constexpr IdleService kIdleServices[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
     "org.gnome.Mutter.IdleMonitor", "GetIdletime"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetSessionIdleTime"}};
constexpr int kIdleServiceCount = sizeof kIdleServices / sizeof kIdleServices[0];

bool cancelled(GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool cachedBool(GDBusProxy* proxy, const char* property) {
  GVariant* v = g_dbus_proxy_get_cached_property(proxy, property);
  bool on = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  if (v) g_variant_unref(v);
  return on;
}

class GioDbusWatch final : public DbusWatch {
 public:
  explicit GioDbusWatch(Callbacks cb) : cb_(std::move(cb)), cancel_(g_cancellable_new()) {}

  ~GioDbusWatch() override {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (session_) {
      for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(session_, id);
      g_object_unref(session_);
    }
    for (GObject* o : {G_OBJECT(logind_), G_OBJECT(notifications_), G_OBJECT(gnomeBanners_)})
      if (o) {
        g_signal_handlers_disconnect_by_data(o, this);
        g_object_unref(o);
      }
    if (system_) g_object_unref(system_);
  }

  void begin() {
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, &GioDbusWatch::sessionReady, this);
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_, &GioDbusWatch::systemReady, this);
    watchGnomeBanners();
  }

  void askIdle(std::function<void(std::int64_t)> answer) override {
    if (!session_ || idleService_ >= kIdleServiceCount) return answer(-1);
    askIdleFrom(idleService_, std::move(answer));
  }

 private:
  // --- input idle
  struct IdleCall {
    GioDbusWatch* self;
    int service;
    std::function<void(std::int64_t)> answer;
  };

  void askIdleFrom(int service, std::function<void(std::int64_t)> answer) {
    const IdleService& s = kIdleServices[service];
    g_dbus_connection_call(session_, s.name, s.path, s.interface, s.method, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancel_,
                           &GioDbusWatch::idleAnswer,
                           new IdleCall{this, service, std::move(answer)});
  }

  static void idleAnswer(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<IdleCall> call(static_cast<IdleCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (cancelled(error)) return g_error_free(error);
    GioDbusWatch* self = call->self;
    if (error) {
      g_error_free(error);
      // This service is not here: the next one is asked from now on.
      self->idleService_ = call->service + 1;
      if (self->idleService_ < kIdleServiceCount)
        return self->askIdleFrom(self->idleService_, std::move(call->answer));
      return call->answer(-1);
    }
    std::int64_t ms = -1;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(t)"))) {
      guint64 v = 0;
      g_variant_get(reply, "(t)", &v);
      ms = static_cast<std::int64_t>(v);
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
      guint32 v = 0;
      g_variant_get(reply, "(u)", &v);
      ms = v;
    }
    g_variant_unref(reply);
    call->answer(ms);
  }

  // --- the session bus: screensavers and the notification service
  static void sessionReady(GObject*, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* c = g_bus_get_finish(res, &error);
    if (cancelled(error)) return g_error_free(error);
    if (error) return g_error_free(error);  // no session bus: those signals stay absent
    auto* self = static_cast<GioDbusWatch*>(data);
    self->session_ = c;
    self->watchSavers();
    self->watchNotifications();
  }

  void watchSavers() {
    for (int i = 0; i < 2; ++i) {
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
      g_dbus_connection_call(
          session_, kSavers[i].name, kSavers[i].path, kSavers[i].name, "GetActive", nullptr,
          G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancel_,
          i == 0 ? &GioDbusWatch::activeAnswer<0> : &GioDbusWatch::activeAnswer<1>, this);
    }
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
          g_signal_connect_swapped(p, "g-properties-changed",
                                   G_CALLBACK(+[](GioDbusWatch* s) { s->reportDnd(); }), self);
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
    bool gnome = gnomeBanners_ && !g_settings_get_boolean(gnomeBanners_, "show-banners");
    bool inhibited = notifications_ && cachedBool(notifications_, "Inhibited");
    if (cb_.doNotDisturb) cb_.doNotDisturb(gnome || inhibited);
  }

  // --- the system bus: logind's session
  static void systemReady(GObject*, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* c = g_bus_get_finish(res, &error);
    if (error) return g_error_free(error);
    auto* self = static_cast<GioDbusWatch*>(data);
    self->system_ = c;
    // Our own session by process; a program started outside it (a user
    // service) finds it by the session id it inherited.
    g_dbus_connection_call(c, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSessionByPID",
                           g_variant_new("(u)", static_cast<guint32>(getpid())),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                           self->cancel_, &GioDbusWatch::sessionFound, self);
  }

  static void sessionFound(GObject* source, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (cancelled(error)) return g_error_free(error);
    auto* self = static_cast<GioDbusWatch*>(data);
    if (error) {
      g_error_free(error);
      const char* id = std::getenv("XDG_SESSION_ID");
      if (self->askedById_ || !id || !*id) return;
      self->askedById_ = true;
      g_dbus_connection_call(self->system_, "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "GetSession",
                             g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"),
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, self->cancel_,
                             &GioDbusWatch::sessionFound, self);
      return;
    }
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    g_dbus_proxy_new(
        self->system_, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.freedesktop.login1",
        path, "org.freedesktop.login1.Session", self->cancel_,
        [](GObject*, GAsyncResult* r, gpointer d) {
          GError* e = nullptr;
          GDBusProxy* p = g_dbus_proxy_new_finish(r, &e);
          if (e) return g_error_free(e);
          auto* s = static_cast<GioDbusWatch*>(d);
          s->logind_ = p;
          g_signal_connect_swapped(p, "g-properties-changed",
                                   G_CALLBACK(+[](GioDbusWatch* w) { w->reportLock(); }), s);
          s->reportLock();
        },
        self);
    g_variant_unref(reply);
  }

  void reportLock() {
    bool logindLocked = logind_ && cachedBool(logind_, "LockedHint");
    if (cb_.locked) cb_.locked(logindLocked || gnomeSaver_ || fdoSaver_);
  }

  Callbacks cb_;
  GCancellable* cancel_;
  GDBusConnection* session_ = nullptr;
  GDBusConnection* system_ = nullptr;
  std::vector<guint> subscriptions_;
  GDBusProxy* logind_ = nullptr;
  GDBusProxy* notifications_ = nullptr;
  GSettings* gnomeBanners_ = nullptr;
  bool gnomeSaver_ = false, fdoSaver_ = false;
  bool askedById_ = false;
  int idleService_ = 0;
};

}  // namespace

std::unique_ptr<DbusWatch> DbusWatch::start(Callbacks callbacks) {
  auto w = std::make_unique<GioDbusWatch>(std::move(callbacks));
  w->begin();
  return w;
}

}  // namespace sm::platform::linux_host
