#pragma once
// The shelf-mates program: single instance, the host with its window and
// page, the page bridge and the engine's desktop services.

#include <memory>
#include <string>
#include <vector>

#include "app/page_bridge.h"
#include "app/system_clock.h"
#include "shell/desktop_shell.h"
#include "shell/file_key_value_store.h"
#include "shell/host.h"
#include "shell/single_instance.h"
#include "shell/xdg_autostart.h"

namespace sm::app {

class ShelfMatesApp {
 public:
  explicit ShelfMatesApp(std::vector<std::string> args);
  ~ShelfMatesApp();

  // Runs the program; answers the process's exit status.
  int run();

  // What a signed-in session builds the engine from.
  const Clock& clock() const { return clock_; }
  EventLoop& loop() { return host_->loop(); }
  shell::DesktopShell& shellBridge() { return *shell_; }
  PageBridge& page() { return bridge_; }

 private:
  void started();
  void showMainWindow();
  bool closeRequested();
  void wirePageEvents();

  std::vector<std::string> args_;
  SystemClock clock_;
  PageBridge bridge_;
  std::unique_ptr<shell::SingleInstance> instance_;
  std::unique_ptr<shell::Host> host_;
  std::unique_ptr<shell::XdgAutostart> autostart_;
  std::unique_ptr<shell::FileKeyValueStore> device_;
  std::unique_ptr<shell::DesktopShell> shell_;
};

}  // namespace sm::app
