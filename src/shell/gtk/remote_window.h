#pragma once
// The window as the program sees it when the window and its web view live in
// a window process of their own. The program keeps a copy of the window's
// state for its queries; changes go over the link as commands. After the
// window has stayed hidden for a while the process is ended, which frees the
// web view and WebKit's helper processes; showing the window starts it again
// and the page, once ready, gets the whole view from the core.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/lifetime.h"
#include "shell/gtk/link_channel.h"
#include "shell/host.h"
#include "shell/window.h"

namespace sm::shell {

struct RemoteWindowConfig {
  // The window process's command line; the link's descriptor is added.
  std::vector<std::string> command;
  // Its environment, "NAME=value" each.
  std::vector<std::string> environment;
  // Hidden this long, the page is released; 0 keeps it for good.
  Millis releaseAfter = 0;
  std::function<void(const std::string&)> onPageMessage;
  // The page went away or started loading: it will announce itself again.
  std::function<void()> onPageGone;
  std::function<void()> onCloseRequested;
  // The build both sides must be: the window process says its own first.
  std::string version;
  // The window process's program is gone or says another version.
  std::function<void()> onOutdated;
};

class RemoteWindow : public Window {
 public:
  RemoteWindow(RemoteWindowConfig config, EventLoop& loop);
  ~RemoteWindow() override;

  // Starts the window process (hidden) unless it is running.
  void start();
  bool running() const { return link_ != nullptr; }
  // The window process did not match this program: it is not started again.
  bool outdated() const { return outdated_; }
  void sendToPage(const std::string& batchJson);
  void reloadPage();

  std::optional<bool> visible() override { return state_.visible; }
  std::optional<bool> minimised() override { return state_.minimised; }
  std::optional<Point> outerPosition() override;
  std::optional<Size> outerSize() override;
  std::optional<MonitorInfo> currentMonitor() override { return state_.monitor; }
  std::optional<MonitorInfo> workMonitor() override { return state_.workMonitor; }
  bool setLogicalSize(Size size) override;
  bool setPhysicalSize(Size size) override;
  bool setPhysicalPosition(Point position) override;
  bool show() override;
  bool hide() override;
  bool minimise() override;
  bool unminimise() override;
  bool focus(const std::string& activationToken = {}) override;
  bool setAlwaysOnTop(bool on) override;
  bool setOnAllWorkspaces(bool on) override;
  bool setCompact(bool on) override;
  bool keepsAbove() override { return state_.keepsAbove; }
  bool startDrag() override;
  bool toggleMaximise() override;
  bool moveHome() override;
  void prepare() override { start(); }

 private:
  struct State {
    bool visible = false;
    bool minimised = false;
    std::optional<Point> position;
    std::optional<Size> size;  // outer, physical
    std::optional<MonitorInfo> monitor;
    std::optional<MonitorInfo> workMonitor;
    bool onTop = false;
    bool compact = false;
    bool keepsAbove = true;  // until the window process tells
    bool allWorkspaces = false;
  };

  bool send(const std::string& command);
  void event(const std::string& frame);
  void stateReported(const nlohmann::json& state);
  void closed();
  void visibilityChanged();
  void release();
  void becameOutdated(const std::string& why);

  RemoteWindowConfig config_;
  EventLoop& loop_;
  std::unique_ptr<LinkChannel> link_;
  // Commands sent to this process and the count it last said it had seen:
  // its reports are older than the copy here until it has seen them all.
  std::uint64_t sent_ = 0;
  State state_;
  EventLoop::TimerId releaseTimer_ = 0;
  bool releasing_ = false;
  bool greeted_ = false;  // the window process said its version
  bool outdated_ = false;
  Millis startedAt_ = 0;
  Lifetime alive_;
};

}  // namespace sm::shell
