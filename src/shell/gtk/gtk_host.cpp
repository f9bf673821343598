// The Linux host: GTK 3, Ayatana AppIndicator and libnotify in the program;
// the window with its WebKitGTK 4.1 view in a window process of its own.

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/worker.h"
#include "shell/gtk/app_indicator_tray.h"
#include "shell/gtk/desktop_identity.h"
#include "shell/gtk/glib_event_loop.h"
#include "shell/gtk/libnotify_notifier.h"
#include "shell/gtk/pulse_chime.h"
#include "shell/gtk/remote_window.h"
#include "shell/host.h"

extern char** environ;

namespace sm::shell {
namespace {

// Whether an icon theme folder holds the app's icon, as an installed program
// puts it. Read from the files rather than through GTK's icon theme, which
// would stay loaded in this process for good and may not be used off the
// main thread.
bool themeHasAppIcon(const std::string& appId) {
  std::vector<std::string> dataDirs{g_get_user_data_dir()};
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir)
    dataDirs.emplace_back(*dir);
  for (const std::string& dir : dataDirs)
    for (const char* icon : {"scalable/apps/%s.svg", "128x128/apps/%s.png", "48x48/apps/%s.png"}) {
      gchar* relative = g_strdup_printf(icon, appId.c_str());
      gchar* path = g_build_filename(dir.c_str(), "icons", "hicolor", relative, nullptr);
      const bool found = g_file_test(path, G_FILE_TEST_IS_REGULAR);
      g_free(path);
      g_free(relative);
      if (found) return true;
    }
  return false;
}

// The app's icon as a picture for notifications, where the icon theme does
// not have it (an uninstalled build); installed, the desktop finds it by name.
Png notificationPicture(const std::string& appId) {
  if (themeHasAppIcon(appId)) return {};
  return appIconPng(128, IconBackdrop::RoundedSquare);
}

class GtkHost : public Host {
 public:
  GtkHost(HostConfig config, std::vector<std::string> windowEnvironment)
      : config_(std::move(config)),
        notifier_(config_.appName, config_.appId,
                  [appId = config_.appId] { return notificationPicture(appId); }),
        chime_(config_.appName),
        worker_(loop_),
        tray_(loop_, worker_, config_.runtimeDir, config_.appId, config_.appName),
        window_(RemoteWindowConfig{config_.windowProcess.command, std::move(windowEnvironment),
                                   config_.windowProcess.releasePageAfter, config_.page.onMessage,
                                   [this] {
                                     if (config_.page.onLoadStarted) config_.page.onLoadStarted();
                                   },
                                   [this] {
                                     if (config_.onCloseRequested) config_.onCloseRequested();
                                   },
                                   config_.version,
                                   [this] {
                                     if (config_.windowProcess.onOutdated)
                                       config_.windowProcess.onOutdated();
                                   }},
                loop_) {}

  Window* window(const std::string& label) override {
    return label == config_.window.label ? &window_ : nullptr;
  }
  Tray& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  Chime& chime() override { return chime_; }
  EventLoop& loop() override { return loop_; }
  Dispatcher& dispatcher() override { return loop_; }
  Background& background() override { return worker_; }

  std::function<void(const std::string&)> pageSink() override {
    return std::bind_front(&RemoteWindow::sendToPage, &window_);
  }
  void reloadPage() override { window_.reloadPage(); }

  bool openExternal(const std::string& url) override {
    const bool allowed = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0 ||
                         url.rfind("mailto:", 0) == 0;
    if (!allowed || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  int run(std::function<void()> started) override {
    started_ = std::move(started);
    mainLoop_ = g_main_loop_new(nullptr, FALSE);
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* h = static_cast<GtkHost*>(self);
          // The window process loads the page while the program starts.
          h->window_.start();
          if (h->started_) h->started_();
          return G_SOURCE_REMOVE;
        },
        this);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &onSignal, this);
    if (!quitRequested_) g_main_loop_run(mainLoop_);
    g_main_loop_unref(mainLoop_);
    mainLoop_ = nullptr;
    return exitCode_;
  }

  void quit(int code) override {
    exitCode_ = code;
    quitRequested_ = true;
    if (mainLoop_ != nullptr) g_main_loop_quit(mainLoop_);
  }

 private:
  static gboolean onSignal(gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    if (h->config_.onTerminate && !h->terminating_) {
      h->terminating_ = true;
      h->config_.onTerminate();
    } else {
      h->quit(0);
    }
    return G_SOURCE_CONTINUE;
  }

  HostConfig config_;
  GlibEventLoop loop_;
  LibnotifyNotifier notifier_;
  PulseChime chime_;
  Worker worker_;  // stopped before the notifier it calls goes away
  AppIndicatorTray tray_;
  RemoteWindow window_;
  std::function<void()> started_;
  GMainLoop* mainLoop_ = nullptr;
  bool quitRequested_ = false;
  bool terminating_ = false;
  int exitCode_ = 0;
};

// A Wayland desktop without layer surfaces (GNOME) lets a window neither
// place itself nor stay above: there the window process goes through
// XWayland, where it can, unless the user chose a backend.
bool windowNeedsX11() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) && !gtk_layer_is_supported() &&
         g_getenv("DISPLAY") != nullptr && g_getenv("GDK_BACKEND") == nullptr;
#else
  return false;
#endif
}

}  // namespace

std::unique_ptr<Host> createHost(HostConfig config, std::string& error) {
#ifdef __GLIBC__
  // A few threads, none of them busy: two heaps are plenty, where glibc gives
  // each thread that allocates one of its own, each keeping what it took.
  mallopt(M_ARENA_MAX, 2);
#endif
  // The program draws nothing itself (the tray and notifications go over the
  // message bus): without GL, GDK does not load the GL driver, which under
  // software rendering brings in a compiler of some 12 MiB. The window
  // process renders as it would anyway.
  std::vector<std::string> windowEnvironment;
  // The launcher's activation token is for this launch's window only: the
  // program hands it over with focus(), and a window process started again
  // later must not present itself with a spent one.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN="))
      continue;
    windowEnvironment.emplace_back(entry);
  }
  if (g_getenv("GDK_GL") == nullptr) g_setenv("GDK_GL", "disable", TRUE);
  takeDesktopIdentity(config);
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  takeDesktopClass(config);
  if (windowNeedsX11()) {
    logDebug("no layer surfaces on this Wayland desktop: the window goes through XWayland");
    windowEnvironment.emplace_back("GDK_BACKEND=x11");
  }
  return std::make_unique<GtkHost>(std::move(config), std::move(windowEnvironment));
}

}  // namespace sm::shell
