#include "shell/gtk/remote_window.h"

#include <glib.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "shell/window_link.h"

namespace sm::shell {
namespace {

using Json = nlohmann::json;

// The descriptor the window process finds its end of the link on.
constexpr int kLinkFd = 3;
// A window process that ends on its own this soon after starting is not
// started again until the window is next shown (no crash loop).
constexpr gint64 kRestartAfterMicros = 10 * G_USEC_PER_SEC;

std::optional<MonitorInfo> monitorOf(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  const Json& a = m.at("area");
  return MonitorInfo{m.at("scale").get<double>(), Rect{a.at(0).get<int>(), a.at(1).get<int>(),
                                                       a.at(2).get<int>(), a.at(3).get<int>()}};
}

void reap(GPid pid) {
  g_child_watch_add(
      pid,
      [](GPid pid, gint status, gpointer) {
        if (!g_spawn_check_wait_status(status, nullptr))
          logWarning("the window process ended abnormally (" + std::to_string(status) + ")");
        g_spawn_close_pid(pid);
      },
      nullptr);
}

}  // namespace

RemoteWindow::RemoteWindow(RemoteWindowConfig config, EventLoop& loop)
    : config_(std::move(config)), loop_(loop) {}

RemoteWindow::~RemoteWindow() {
  alive_.end();
  if (releaseTimer_ != 0) loop_.cancel(releaseTimer_);
  link_.reset();  // the window process ends with its link
}

void RemoteWindow::start() {
  if (link_ || outdated_) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    logWarning("cannot start the window: no link");
    return;
  }
  std::vector<std::string> args = config_.command;
  args.push_back("--link-fd=" + std::to_string(kLinkFd));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : config_.environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kLinkFd);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    logWarning("cannot start the window: " + std::string(std::strerror(error)));
    // Removed or replaced under the running program.
    if (error == ENOENT || error == EACCES || error == ENOEXEC)
      becameOutdated("the window program is gone");
    return;
  }
  reap(pid);
  releasing_ = false;
  greeted_ = false;
  startedAt_ = g_get_monotonic_time();
  sent_ = 0;
  auto alive = alive_.token();
  link_ = std::make_unique<LinkChannel>(
      fds[0], [this](std::string frame) { event(frame); },
      [this, alive] {
        // Not from inside the channel's own callback: it is about to be freed.
        loop_.after(0, [this, alive] {
          if (alive) closed();
        });
      });
  logDebug("window process started");
  // What the window was before its process last ended.
  if (state_.position)
    send(Json{{"c", "move"}, {"x", state_.position->x}, {"y", state_.position->y}}.dump());
  if (state_.size)
    send(Json{{"c", "size"}, {"w", state_.size->width}, {"h", state_.size->height}}.dump());
  if (state_.onTop) send(R"({"c":"onTop","on":true})");
  if (state_.allWorkspaces) send(R"({"c":"allWorkspaces","on":true})");
  if (state_.compact) send(R"({"c":"compact","on":true})");
  if (state_.visible) send(R"({"c":"show"})");
  visibilityChanged();
}

bool RemoteWindow::send(const std::string& command) {
  if (!link_ || !link_->open()) return false;
  ++sent_;
  link_->send(command);
  return true;
}

void RemoteWindow::sendToPage(const std::string& batchJson) {
  if (link_) send(batchJson);
}

void RemoteWindow::reloadPage() { send(R"({"c":"reload"})"); }

void RemoteWindow::event(const std::string& frame) {
  if (outdated_) return;  // its link closes next
  // The first word of a window process is its version; one from another
  // build (or one too old to say) must not run this program's page.
  if (!greeted_) {
    const Json hello = Json::parse(frame, nullptr, false);
    const bool said = hello.is_object() && hello.value("e", std::string()) == "hello";
    if (said && hello.value("version", std::string()) == config_.version) {
      greeted_ = true;
      return;
    }
    becameOutdated(said ? "the window program is version " +
                              hello.value("version", std::string()).substr(0, 40)
                        : "the window program does not say its version");
    return;
  }
  // The page's own words are checked by the page bridge, at their end.
  if (!frame.empty() && frame.front() == kPageMessageMark) {
    if (config_.onPageMessage) config_.onPageMessage(frame.substr(1));
    return;
  }
  // What the window process reports, by the event's "e".
  using Handler = void (*)(RemoteWindow&, const Json&);
  static const std::map<std::string, Handler> handlers = {
      {"loading",
       [](RemoteWindow& w, const Json&) {
         if (w.config_.onPageGone) w.config_.onPageGone();
       }},
      {"close",
       [](RemoteWindow& w, const Json&) {
         if (w.config_.onCloseRequested) w.config_.onCloseRequested();
       }},
      {"state", [](RemoteWindow& w, const Json& e) { w.stateReported(e); }},
  };
  const Json e = Json::parse(frame, nullptr, false);
  const std::string kind = e.is_object() ? e.value("e", std::string()) : std::string();
  const auto it = handlers.find(kind);
  if (it == handlers.end()) {
    logWarning("window event dropped: " + kind.substr(0, 40));
    return;
  }
  try {
    it->second(*this, e);
  } catch (const Json::exception& error) {
    logWarning(std::string("window event dropped: ") + error.what());
  }
}

void RemoteWindow::stateReported(const Json& e) {
  // Older than the copy here until the process has seen every command.
  if (e.at("seen").get<std::uint64_t>() != sent_) return;
  state_.visible = e.at("visible").get<bool>();
  state_.minimised = e.at("minimised").get<bool>();
  state_.keepsAbove = e.value("keepsAbove", true);
  if (const auto p = e.find("position"); p != e.end())
    state_.position = Point{p->at(0).get<int>(), p->at(1).get<int>()};
  if (const auto s = e.find("size"); s != e.end())
    state_.size = Size{s->at(0).get<int>(), s->at(1).get<int>()};
  state_.monitor = monitorOf(e.value("monitor", Json()));
  state_.workMonitor = monitorOf(e.value("work", Json()));
  visibilityChanged();
}

void RemoteWindow::closed() {
  link_.reset();
  if (releasing_) return;
  logWarning("the window process ended");
  if (config_.onPageGone) config_.onPageGone();
  if (state_.visible && g_get_monotonic_time() - startedAt_ > kRestartAfterMicros) {
    start();
    return;
  }
  state_.visible = false;
  visibilityChanged();
}

void RemoteWindow::becameOutdated(const std::string& why) {
  logWarning("the window process does not match this program: " + why);
  outdated_ = true;
  releasing_ = true;  // its end is no crash to restart from
  if (link_)
    loop_.after(0, [this, alive = alive_.token()] {
      if (alive) link_.reset();
    });
  state_.visible = false;
  visibilityChanged();
  if (config_.onOutdated) config_.onOutdated();
}

void RemoteWindow::visibilityChanged() {
  const bool wantTimer = running() && !state_.visible && config_.releaseAfter > 0;
  if (!wantTimer) {
    if (releaseTimer_ != 0) loop_.cancel(releaseTimer_);
    releaseTimer_ = 0;
    return;
  }
  if (releaseTimer_ != 0) return;
  auto alive = alive_.token();
  releaseTimer_ = loop_.after(config_.releaseAfter, [this, alive] {
    if (!alive) return;
    releaseTimer_ = 0;
    if (running() && !state_.visible) release();
  });
}

void RemoteWindow::release() {
  logDebug("window hidden for a while: releasing the page");
  releasing_ = true;
  link_.reset();  // the window process ends with its link
  if (config_.onPageGone) config_.onPageGone();
#ifdef __GLIBC__
  // What the page's traffic took from the heap goes back to the system: the
  // program may stay hidden for hours.
  malloc_trim(0);
#endif
}

std::optional<Point> RemoteWindow::outerPosition() { return state_.position; }
std::optional<Size> RemoteWindow::outerSize() { return state_.size; }

bool RemoteWindow::setLogicalSize(Size size) {
  const double scale = state_.monitor ? state_.monitor->scale : 1.0;
  state_.size = Size{static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)};
  send(Json{{"c", "size"}, {"w", size.width}, {"h", size.height}, {"logical", true}}.dump());
  return true;
}

bool RemoteWindow::setPhysicalSize(Size size) {
  state_.size = size;
  send(Json{{"c", "size"}, {"w", size.width}, {"h", size.height}}.dump());
  return true;
}

bool RemoteWindow::setPhysicalPosition(Point position) {
  state_.position = position;
  send(Json{{"c", "move"}, {"x", position.x}, {"y", position.y}}.dump());
  return true;
}

bool RemoteWindow::show() {
  const bool wasRunning = running();
  state_.visible = true;
  if (!wasRunning) {
    start();  // shows it as it starts
    return running();
  }
  visibilityChanged();
  return send(R"({"c":"show"})");
}

bool RemoteWindow::hide() {
  state_.visible = false;
  send(R"({"c":"hide"})");
  visibilityChanged();
  return true;
}

bool RemoteWindow::minimise() {
  state_.minimised = true;
  return send(R"({"c":"minimise"})");
}

bool RemoteWindow::unminimise() {
  state_.minimised = false;
  send(R"({"c":"unminimise"})");
  return true;
}

bool RemoteWindow::focus(const std::string& activationToken) {
  return send(Json{{"c", "focus"}, {"token", activationToken}}.dump()) || !running();
}

bool RemoteWindow::setAlwaysOnTop(bool on) {
  state_.onTop = on;
  send(Json{{"c", "onTop"}, {"on", on}}.dump());
  return true;
}

bool RemoteWindow::setOnAllWorkspaces(bool on) {
  state_.allWorkspaces = on;
  send(Json{{"c", "allWorkspaces"}, {"on", on}}.dump());
  return true;
}

bool RemoteWindow::setCompact(bool on) {
  state_.compact = on;
  send(Json{{"c", "compact"}, {"on", on}}.dump());
  return true;
}

bool RemoteWindow::moveHome() {
  // Until the window process reports where home is, nothing here is true.
  state_.position.reset();
  state_.size.reset();
  return send(R"({"c":"home"})");
}

bool RemoteWindow::startDrag() { return send(R"({"c":"drag"})"); }
bool RemoteWindow::toggleMaximise() { return send(R"({"c":"maximise"})"); }

}  // namespace sm::shell
