#include "app/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "account/settings.h"
#include "app/app_identity.h"
#include "app/host_config.h"
#include "app/launch_args.h"
#include "app/presence_link.h"
#include "app/test_hooks.h"
#include "base/log.h"
#include "engine/time_zone.h"

namespace sm::app {
namespace {

// What the launcher gave this launch to bring a window forward with.
std::string launcherActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* token = std::getenv(name); token != nullptr && *token != '\0') return token;
  return {};
}

// What login start runs: this program, hidden.
platform::LaunchCommand launchCommand(const std::filesystem::path& program) {
  return {kAppId, kProductName, kDescription, program, {kBackgroundFlag}, kAppId};
}

// The program installed in place of this one since it started (the kernel
// marks a replaced or removed file " (deleted)"); empty when this file is
// still in place, or nothing replaced it.
std::filesystem::path installedProgram(const std::filesystem::path& running) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::string path = running.string();
  if (!path.ends_with(kDeleted)) return {};
  path.resize(path.size() - kDeleted.size());
  if (::access(path.c_str(), X_OK) != 0) return {};
  return path;
}

std::string currentDir() {
  std::string buf(4096, '\0');
  return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.c_str()) : std::string();
}

}  // namespace

ShelfMatesApp::ShelfMatesApp(std::vector<std::string> args) : args_(std::move(args)) {}

ShelfMatesApp::~ShelfMatesApp() {
  presence_.reset();  // its reports go to the sessions
  // The listener thread posts to the host's loop: stop it first.
  instance_.reset();
  // The session writes its device copy; the account's threads stop before
  // the loop they post to.
  sessions_.reset();
  account_.reset();
  host_.reset();
}

int ShelfMatesApp::run() {
  platform_ = platform::createServices();
  // What the command line asks is answered before any display or running
  // instance is touched.
  const LaunchRequest request = readLaunch(args_);
  switch (request.kind) {
    case LaunchRequest::Kind::Help: {
      const platform::UserFolders folders = platform_->folders();
      const auto loginStart = platform_->autostart(launchCommand({}));
      std::fputs(helpText({account::backendSettingsFile(folders.config), ownDataFolder(folders),
                           loginStart->location()})
                     .c_str(),
                 stdout);
      return 0;
    }
    case LaunchRequest::Kind::Version:
      std::fputs(versionText().c_str(), stdout);
      return 0;
    case LaunchRequest::Kind::Refused:
      std::fprintf(stderr, "shelf-mates: %s\nTry 'shelf-mates --help' for the options.\n",
                   request.error.c_str());
      return 2;
    default:
      break;
  }
  if (forRunningProgram(request.kind)) return tellRunningProgram();

  const std::filesystem::path executable = platform_->executablePath();
  // Read before the display is opened, which may take it from the environment.
  launchToken_ = launcherActivationToken();
  // A second launch hands over before it touches the display.
  try {
    instance_ = shell::SingleInstance::acquire(platform_->runtimeFolder(kAppId),
                                               {args_, currentDir(), launchToken_});
    if (!instance_) return 0;
  } catch (const std::exception& e) {
    logWarning(std::string("running without the single-instance guard: ") + e.what());
  }

  testHooks_ = testHooksOn(std::getenv(kTestHooksVariable));
  const bool automation = automationRequested(args_, std::getenv("WEBKIT_INSPECTOR_SERVER"));
  shell::HostConfig config = baseHostConfig(automation);
  config.windowProcess.command = {windowProgram(executable).string()};
  if (automation) config.windowProcess.command.push_back(kAutomationFlag);
  // A driver's session lives in the window process: under a driver the page
  // stays, unless the delay is set on purpose.
  const char* release = std::getenv("SHELF_MATES_RELEASE_PAGE_AFTER");
  config.windowProcess.releasePageAfter =
      automation && release == nullptr ? 0 : releasePageAfter(release);
  config.page.onMessage = std::bind_front(&PageBridge::receive, &bridge_);
  config.page.onLoadStarted = [this] { bridge_.pageLoading(); };
  config.onCloseRequested = [this] { return closeRequested(); };
  // A logout or a service manager: the last changes go to the account first.
  config.onTerminate = [this] {
    if (sessions_)
      sessions_->quit();
    else
      host_->quit(0);
  };
  config.runtimeDir = platform_->runtimeFolder(kAppId);
  config.windowProcess.onOutdated = [this] { windowOutdated(); };

  machineFlags_ = std::make_unique<MachineFlags>(ownDataFolder(platform_->folders()));
  std::string error;
  host_ = shell::createHost(std::move(config), error);
  if (!host_) {
    std::fprintf(stderr, "error while starting Shelf Mates: %s\n", error.c_str());
    return 1;
  }
  bridge_.sendTo(host_->pageSink());

  // Registered, not enabled: the first engine start or the tray item does
  // that, and only for an installed program.
  if (runsFromBuildTree(executable))
    autostart_ = std::make_unique<platform::NoAutostart>();
  else
    autostart_ = platform_->autostart(launchCommand(executable));
  alerts_ = platform_->alertPermission();
  account_ =
      std::make_unique<AccountServices>(*platform_, clock_, host_->loop(), host_->dispatcher());
  return host_->run([this] { started(); });
}

void ShelfMatesApp::started() {
  shell::Window* window = host_->window(kMainWindow);
  presence_ = platform_->presenceSignals();
  sessions_ = std::make_unique<SessionController>(SessionControllerDeps{
      account_->session,
      SessionServices{account_->rest, account_->device, clock_, host_->loop(), account_->log, text_,
                      deviceTimeZone(),
                      DesktopServices{*window, host_->tray(), host_->notifier(), *alerts_,
                                      *autostart_, *machineFlags_, host_->background()},
                      [this](Engine& engine, shell::PageView& page) {
                        applyPresence(engine, presence_->current());
                        showPresenceLimits(*presence_, page);
                      }},
      std::bind_front(&PageBridge::send, &bridge_), [this] { host_->reloadPage(); },
      [this](int status) { host_->quit(status); }, [this] { host_->chime().play(); }});
  wirePageEvents();
  presence_->start([this](const platform::Presence& p) {
    RunningSession* s = sessions_->session();
    if (s && s->running()) applyPresence(*s->engine(), p);
  });
  sessions_->begin();
  if (instance_) {
    instance_->onHandover([this](shell::Handover h) {
      logDebug("second launch handed over from " + h.cwd);
      host_->dispatcher().post(
          [this, args = std::move(h.args), token = std::move(h.activationToken)] {
            const TestPopUp popUp = testPopUpFrom(args, testHooks_);
            if (!popUp.warning.empty()) logWarning(popUp.warning);
            // A test's launch only asks for its pop-up; an ignored flag leaves
            // an ordinary second launch.
            if (popUp.asked && testHooks_)
              testPopUpNow(popUp.buddy);
            else
              handOverReceived(readLaunch(args).kind, token);
          });
    });
  }
  if (startsInBackground(args_)) {
    logDebug("started in the background");
    return;
  }
  // With the launcher's token: the window may come forward, and the
  // launcher's busy cursor ends.
  showMainWindow(launchToken_);
}

int ShelfMatesApp::tellRunningProgram() {
  try {
    if (shell::SingleInstance::tellRunning(platform_->runtimeFolder(kAppId),
                                           {args_, currentDir(), launcherActivationToken()}))
      return 0;
    std::fputs("shelf-mates: Shelf Mates is not running\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shelf-mates: cannot reach the running Shelf Mates: %s\n", e.what());
  }
  return 1;
}

void ShelfMatesApp::handOverReceived(LaunchRequest::Kind kind, const std::string& token) {
  using Kind = LaunchRequest::Kind;
  if (kind == Kind::Quit) {
    sessions_->quit();
    return;
  }
  if (kind == Kind::PauseHour || kind == Kind::Resume) {
    RunningSession* session = sessions_->session();
    if (session == nullptr || session->engine() == nullptr) {
      logWarning("--pause and --resume need someone signed in");
      return;
    }
    session->engine()->trayAction(kind == Kind::PauseHour ? "pauseHour" : "resume");
    return;
  }
  showMainWindow(token);
}

void ShelfMatesApp::windowOutdated() {
  // Only a program replaced or removed since it started restarts: a window
  // program missing beside one still in place is a broken install, and a
  // restart would find it missing again.
  const std::filesystem::path self = platform_->executablePath();
  if (!self.string().ends_with(" (deleted)")) {
    logError("the window program is missing or from another version: reinstall Shelf Mates");
    return;
  }
  RunningSession* session = sessions_ ? sessions_->session() : nullptr;
  if (session != nullptr && session->shell() != nullptr) {
    session->shell()->offerRestart([this] { restart(); });
    return;
  }
  // Nobody is signed in, so nothing waits to be saved, and without its
  // window the program cannot even ask: it restarts at once.
  restart();
}

void ShelfMatesApp::restart() {
  logInfo("restarting to match the installed program");
  restartWith_ = installedProgram(platform_->executablePath());
  if (sessions_)
    sessions_->quit();
  else
    host_->quit(0);
}

void ShelfMatesApp::showMainWindow(const std::string& activationToken) {
  shell::Window* window = host_->window(kMainWindow);
  if (window == nullptr) return;
  window->unminimise();
  window->show();
  window->focus(activationToken);
}

void ShelfMatesApp::testPopUpNow(const std::string& buddy) {
  if (buddy.empty()) return;
  RunningSession* session = sessions_->session();
  if (session == nullptr || session->engine() == nullptr) {
    logWarning("--test-pop-up ignored: no one is signed in");
    return;
  }
  logDebug("test pop-up: " + buddy);
  session->engine()->holds().dueNow(buddy);
}

bool ShelfMatesApp::closeRequested() {
  // After sign-in the tray icon exists and the program keeps running there.
  if (host_->tray().exists(shell::kTrayIconId)) {
    if (RunningSession* session = sessions_ ? sessions_->session() : nullptr;
        session != nullptr && session->shell() != nullptr)
      session->shell()->hidePressed();
    else if (auto* window = host_->window(kMainWindow))
      shell::putWindowAway(*window, host_->tray());
    return false;
  }
  if (!sessions_) {
    host_->quit(0);
    return true;
  }
  sessions_->closeRequested();
  return false;
}

void ShelfMatesApp::wirePageEvents() {
  // What the screens and the gate read.
  for (const char* kind : {"click", "change", "input", "submit", "key", "visible", "fonts"})
    bridge_.on(kind, std::bind_front(&SessionController::pageMessage, sessions_.get()));
  bridge_.on("ready", [this](const nlohmann::json& m) {
    logDebug("page ready");
    sessions_->pageMessage(m);
  });
  bridge_.on("quit_app", [this](const nlohmann::json&) { sessions_->quit(); });
  bridge_.on("drag", [this](const nlohmann::json&) {
    if (auto* w = host_->window(kMainWindow)) w->startDrag();
  });
  bridge_.on("maximise", [this](const nlohmann::json&) {
    if (auto* w = host_->window(kMainWindow)) w->toggleMaximise();
  });
  bridge_.on("cardSize", [this](const nlohmann::json& m) {
    if (auto* s = sessions_->session(); s && s->shell())
      s->shell()->cardHeightChanged(m["height"].get<double>());
  });
  bridge_.on("link", [this](const nlohmann::json& m) {
    const std::string href = m["href"];
    if (href.rfind("https://", 0) != 0 || !host_->openExternal(href))
      logWarning("link not opened: " + href.substr(0, 200));
  });
  bridge_.on("error", [](const nlohmann::json& m) {
    logWarning("page error: " + m["text"].get<std::string>());
  });
}

}  // namespace sm::app
