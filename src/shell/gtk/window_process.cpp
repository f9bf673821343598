// The window process: the one window with its web view, driven over a link
// by the program that started it. It lives only while the program wants the
// page; the program closes the link to free the web view and its processes.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "shell/gtk/desktop_identity.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/link_channel.h"
#include "shell/host.h"
#include "shell/window_link.h"

namespace sm::shell {
namespace {

using Json = nlohmann::json;

class WindowProcess {
 public:
  WindowProcess(HostConfig config, int linkFd) : config_(std::move(config)) {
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
    // The page's words and the window's close button go to the program.
    config_.page.onMessage = [this](const std::string& text) {
      link_->send(kPageMessageMark + text);
      // A new page learns at once whether anyone looks at it.
      if (text.find("ready") == std::string::npos) return;
      if (const Json m = Json::parse(text, nullptr, false);
          m.is_object() && m.value("t", "") == "ready")
        tellPageWatched(window_->watched());
    };
    config_.page.onLoadStarted = [this] { link_->send(R"({"e":"loading"})"); };
    config_.onCloseRequested = [this] {
      link_->send(R"({"e":"close"})");
      return false;
    };
    link_ = std::make_unique<LinkChannel>(
        linkFd, [this](std::string frame) { command(frame); }, [this] { quit(); });
    // First of all: which build this is, so a program from another one (the
    // package was upgraded under it) stops here.
    link_->send(Json{{"e", "hello"}, {"version", config_.version}}.dump());
    window_ = std::make_unique<GtkWebWindow>(config_, context_);
    window_->onStateChange([this] { reportSoon(); });
    window_->onAttentionChange([this](bool watched) { tellPageWatched(watched); });
    window_->load();
    reportSoon();
  }

  ~WindowProcess() {
    if (reportSource_ != 0) g_source_remove(reportSource_);
    window_.reset();
    link_.reset();
    g_object_unref(context_);
  }

  int run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(
          signal,
          [](gpointer self) -> gboolean {
            static_cast<WindowProcess*>(self)->quit();
            return G_SOURCE_CONTINUE;
          },
          this);
    if (link_->open()) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return 0;
  }

 private:
  void quit() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  void command(const std::string& frame) {
    ++seen_;
    // A batch for the page goes on as it came, once it is known to be one
    // JSON array and so nothing but a value to the page's script.
    if (!frame.empty() && frame.front() == '[') {
      if (Json::accept(frame))
        window_->sendToPage(frame);
      else
        logWarning("window batch dropped: not JSON");
      reportSoon();
      return;
    }
    try {
      apply(Json::parse(frame));
    } catch (const Json::exception& e) {
      logWarning(std::string("window command dropped: ") + e.what());
    }
    reportSoon();
  }

  void apply(const Json& c) {
    const std::string n = c.at("c").get<std::string>();
    const auto& table = commands();
    if (const auto it = table.find(n); it != table.end())
      it->second(*window_, c);
    else
      logWarning("window command dropped: " + n.substr(0, 40));
  }

  // What the program may ask of the window, by the command's "c".
  using Command = void (*)(GtkWebWindow&, const Json&);
  static const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"show", [](GtkWebWindow& w, const Json&) { w.show(); }},
        {"hide", [](GtkWebWindow& w, const Json&) { w.hide(); }},
        {"minimise", [](GtkWebWindow& w, const Json&) { w.minimise(); }},
        {"unminimise", [](GtkWebWindow& w, const Json&) { w.unminimise(); }},
        {"focus", [](GtkWebWindow& w, const Json& c) { w.focus(c.value("token", std::string())); }},
        {"onTop", [](GtkWebWindow& w, const Json& c) { w.setAlwaysOnTop(c.value("on", false)); }},
        {"compact", [](GtkWebWindow& w, const Json& c) { w.setCompact(c.value("on", false)); }},
        {"allWorkspaces",
         [](GtkWebWindow& w, const Json& c) { w.setOnAllWorkspaces(c.value("on", false)); }},
        {"size",
         [](GtkWebWindow& w, const Json& c) {
           const Size size{c.value("w", 0), c.value("h", 0)};
           if (c.value("logical", false))
             w.setLogicalSize(size);
           else
             w.setPhysicalSize(size);
         }},
        {"move",
         [](GtkWebWindow& w, const Json& c) {
           w.setPhysicalPosition({c.value("x", 0), c.value("y", 0)});
         }},
        {"drag", [](GtkWebWindow& w, const Json&) { w.startDrag(); }},
        {"maximise", [](GtkWebWindow& w, const Json&) { w.toggleMaximise(); }},
        {"reload", [](GtkWebWindow& w, const Json&) { w.load(); }},
        {"home", [](GtkWebWindow& w, const Json&) { w.moveHome(); }},
    };
    return table;
  }

  // The page holds its resting motions back while nobody looks (page/assets/motion.js).
  void tellPageWatched(bool watched) {
    logDebug(watched ? "window watched" : "window not watched (no focus, or covered)");
    window_->sendToPage(Json::array({{{"op", "watch"}, {"on", watched}}}).dump());
  }

  // The window's state, once the main loop is idle: the program keeps a copy
  // for its queries and the placement of pop-ups.
  void reportSoon() {
    if (reportSource_ != 0) return;
    reportSource_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* p = static_cast<WindowProcess*>(self);
          p->reportSource_ = 0;
          p->report();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void report() {
    GtkWebWindow& w = *window_;
    Json state{{"e", "state"},
               {"seen", seen_},
               {"visible", w.visible().value_or(false)},
               {"minimised", w.minimised().value_or(false)},
               {"keepsAbove", w.keepsAbove()}};
    if (const auto p = w.outerPosition()) state["position"] = {p->x, p->y};
    if (const auto s = w.outerSize()) state["size"] = {s->width, s->height};
    const auto monitor = [](const MonitorInfo& m) {
      return Json{{"scale", m.scale},
                  {"area", {m.workArea.x, m.workArea.y, m.workArea.width, m.workArea.height}}};
    };
    if (const auto m = w.currentMonitor()) state["monitor"] = monitor(*m);
    if (const auto m = w.workMonitor()) state["work"] = monitor(*m);
    if (state != lastReport_) {
      link_->send(state.dump());
      lastReport_ = std::move(state);
    }
  }

  static void serveScheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<WindowProcess*>(self);
    const PageConfig& p = h->config_.page;
    const std::string prefix = p.scheme + "://" + p.authority + "/";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<PageResponse> found;
    if (std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 && p.serve)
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
    auto* h = static_cast<WindowProcess*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, h->config_.appName.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(h->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<WindowProcess*>(self)->window_->webView();
                     }),
                     self);
  }

  HostConfig config_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<LinkChannel> link_;
  std::unique_ptr<GtkWebWindow> window_;
  GMainLoop* loop_ = nullptr;
  guint reportSource_ = 0;
  std::uint64_t seen_ = 0;
  Json lastReport_;
};

}  // namespace

int runWindowProcess(HostConfig config, int linkFd) {
#ifdef __linux__
  // Ends with the program, even when the program is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Nothing of the program's but the link: its files and sockets stay there.
  if (linkFd > 3) ::close_range(3, linkFd - 1, 0);
  ::close_range(linkFd + 1, ~0U, 0);
#endif
  takeDesktopIdentity(config);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "shelf-mates: window: cannot open the display\n");
    return 1;
  }
  takeDesktopClass(config);
  WindowProcess process(std::move(config), linkFd);
  return process.run();
}

}  // namespace sm::shell
