// The Linux host: GTK 3, WebKitGTK 4.1, Ayatana AppIndicator and libnotify.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "shell/background_worker.h"
#include "shell/gtk/app_indicator_tray.h"
#include "shell/gtk/glib_event_loop.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/libnotify_notifier.h"
#include "shell/host.h"
#include "shell/log.h"

namespace sm::shell {
namespace {

class GtkHost : public Host {
 public:
  explicit GtkHost(HostConfig config)
      : config_(std::move(config)),
        notifier_(config_.appName),
        worker_(loop_),
        tray_(loop_, worker_, config_.runtimeDir) {
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, config_.page.scheme.c_str(), &serveScheme,
                                           this, nullptr);
    // A secure context, like a page served over https.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context_), config_.page.scheme.c_str());
    if (config_.page.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }
  }

  ~GtkHost() override {
    window_.reset();
    g_object_unref(context_);
  }

  Window* window(const std::string& label) override {
    return label == config_.window.label ? window_.get() : nullptr;
  }
  Tray& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  EventLoop& loop() override { return loop_; }
  Dispatcher& dispatcher() override { return loop_; }
  Background& background() override { return worker_; }

  void sendToPage(const std::string& batchJson) override {
    if (window_) window_->sendToPage(batchJson);
  }

  void reloadPage() override {
    if (window_) window_->load();
  }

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
          h->ensureWindow();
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
  GtkWebWindow& ensureWindow() {
    if (!window_) {
      window_ = std::make_unique<GtkWebWindow>(config_, context_);
      window_->load();
    }
    return *window_;
  }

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

  static void serveScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    const PageConfig& p = h->config_.page;
    const std::string prefix = p.scheme + "://" + p.authority + "/";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<PageResponse> found;
    if (std::strncmp(uri, prefix.c_str(), prefix.size()) == 0)
      found = p.serve(webkit_uri_scheme_request_get_path(request));
    if (!found) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(found->body.data(), found->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(found->body.size()));
    webkit_uri_scheme_response_set_content_type(response, found->mimeType.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                p.contentSecurityPolicy.c_str());
    // With its own headers the response takes its type from them too.
    soup_message_headers_append(headers, "Content-Type", found->mimeType.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
    auto* h = static_cast<GtkHost*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, h->config_.appName.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(h->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       // A driver may ask before the loop has created the window.
                       return static_cast<GtkHost*>(self)->ensureWindow().webView();
                     }),
                     self);
  }

  HostConfig config_;
  GlibEventLoop loop_;
  LibnotifyNotifier notifier_;
  BackgroundWorker worker_;  // stopped before the notifier it calls goes away
  AppIndicatorTray tray_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<GtkWebWindow> window_;
  std::function<void()> started_;
  GMainLoop* mainLoop_ = nullptr;
  bool quitRequested_ = false;
  bool terminating_ = false;
  int exitCode_ = 0;
};

}  // namespace

std::unique_ptr<Host> createHost(HostConfig config, std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  return std::make_unique<GtkHost>(std::move(config));
}

}  // namespace sm::shell
