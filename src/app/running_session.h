#pragma once
// One signed-in user's program: the account store, then the desktop shell,
// the engine and the presence uploader, wired the way a session needs them.
// Made by the session controller for each start; destroying it ends the
// session on this device (the tray icon goes, the device copy is written).

#include <functional>
#include <memory>
#include <string>

#include "account/account_store.h"
#include "account/device_store.h"
#include "account/presence_uploader.h"
#include "account/rest_api.h"
#include "base/lifetime.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/locale_text.h"
#include "screens/page_controller.h"
#include "shell/desktop_shell.h"
#include "shell/page_warm_up.h"

namespace sm::app {

struct User {
  std::string id;
  std::string email;
};

// The host services a session's desktop shell drives.
struct DesktopServices {
  shell::Window& window;
  shell::Tray& tray;
  shell::Notifier& notifier;
  platform::AlertPermission& alerts;
  platform::Autostart& autostart;
  KeyValueStore& machineFlags;
  Background& background;
};

struct SessionServices {
  account::RestApi& rest;
  account::DeviceStore& device;
  const Clock& clock;
  EventLoop& loop;
  Logger& log;
  const LocaleText& text;
  std::string timeZone;
  DesktopServices desktop;
  // Called with each new engine and the page it draws on: the app tells it
  // where the person is.
  std::function<void(Engine&, shell::PageView&)> engineStarted{};
};

class RunningSession {
 public:
  // `accountMoved`: see AccountStoreDeps. `waitForAccount`: the start waits
  // for the account rather than going on from the device copy after a moment.
  RunningSession(User user, SessionServices services, account::AskYesNo askYesNo,
                 std::function<void()> accountMoved = nullptr, bool waitForAccount = false);
  ~RunningSession();
  RunningSession(const RunningSession&) = delete;
  RunningSession& operator=(const RunningSession&) = delete;

  const User& user() const { return user_; }

  // Loads the account and merges it with the device copy.
  void load(std::function<void(account::StartResult)> done);

  struct RunHooks {
    std::function<void()> quitApp;        // the tray's "Quit Shelf Mates"
    std::function<void()> alertsChanged;  // the permission changed
  };
  // From the loaded state: the shell, the engine drawing on `screens` (which
  // it attaches), then the uploader, started.
  void run(const Json& state, screens::PageController& screens, shell::PageView& shellPage,
           RunHooks hooks);
  bool running() const { return engine_ != nullptr; }

  Engine* engine() { return engine_.get(); }
  shell::DesktopShell* shell() { return shell_.get(); }
  account::AccountStore& store() { return *store_; }

  // The window became visible or hidden. On visible, with no pop-up
  // showing, `changedElsewhere` gets whether the account was changed on
  // another device.
  void visibilityChanged(bool visible, std::function<void(bool)> changedElsewhere);
  // Sends what is waiting at once; `done` when no push runs any more.
  void pushNow(std::function<void()> done);

  // Ends the engine, the shell (and its tray icon) and the uploader; the
  // store stays until this object goes, so that its answers in flight land.
  void stopRunning();

 private:
  User user_;
  SessionServices s_;
  std::unique_ptr<account::AccountStore> store_;
  std::unique_ptr<shell::DesktopShell> shell_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<account::PresenceUploader> uploader_;
  // Loads a released page before a pop-up is due.
  std::unique_ptr<shell::PageWarmUp> warmUp_;
  // The device copy cannot be written, or the account refused rows: said in
  // Settings and the tray.
  void showCopyProblem();
  bool copyFailing_ = false;
  std::string refusedNote_;
  screens::PageController* screens_ = nullptr;
  Lifetime alive_;
};

}  // namespace sm::app
