#pragma once
// The shelf-mates program: single instance, the host with its window and
// page, the page bridge, and the account and sessions behind the page.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/account_services.h"
#include "app/launch_args.h"
#include "app/page_bridge.h"
#include "app/session_controller.h"
#include "app/session_ports.h"
#include "app/system_clock.h"
#include "engine/locale_text.h"
#include "platform/services.h"
#include "shell/host.h"
#include "shell/single_instance.h"

namespace sm::app {

class ShelfMatesApp {
 public:
  explicit ShelfMatesApp(std::vector<std::string> args);
  ~ShelfMatesApp();

  // Runs the program; answers the process's exit status.
  int run();
  // After run(): the program to start in this one's place (a restart after
  // an upgrade), or empty.
  const std::filesystem::path& restartWith() const { return restartWith_; }

 private:
  void started();
  // --pause, --resume, --quit: for the program already running.
  int tellRunningProgram();
  void handOverReceived(LaunchRequest::Kind kind, const std::string& activationToken);
  // The window process no longer matches this program.
  void windowOutdated();
  // Ends the session as quitting does, then starts the installed program.
  void restart();
  // The token of the launch that asked for it, where there was one.
  void showMainWindow(const std::string& activationToken = {});
  bool closeRequested();
  // The test hook: `buddy` falls due at once in the running session.
  void testPopUpNow(const std::string& buddy);
  void wirePageEvents();

  std::vector<std::string> args_;
  std::filesystem::path restartWith_;
  std::string launchToken_;  // the launcher's activation token, if any
  bool testHooks_ = false;   // started with SHELF_MATES_TEST_HOOKS=1
  SystemClock clock_;
  LocaleText text_;
  PageBridge bridge_;
  std::unique_ptr<platform::Services> platform_;
  std::unique_ptr<shell::SingleInstance> instance_;
  // Used from the host's worker thread: made before the host, gone after it.
  std::unique_ptr<MachineFlags> machineFlags_;
  std::unique_ptr<platform::Autostart> autostart_;
  std::unique_ptr<platform::AlertPermission> alerts_;
  std::unique_ptr<shell::Host> host_;
  std::unique_ptr<AccountServices> account_;
  std::unique_ptr<SessionController> sessions_;
  std::unique_ptr<platform::PresenceSignals> presence_;
};

}  // namespace sm::app
