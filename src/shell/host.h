#pragma once
// The platform host: the process's event loop, the one window with its
// webview, the tray and notifications. One implementation per platform,
// chosen by the build (gtk/ on Linux). The window and its webview run in a
// window process of their own (runWindowProcess), which the host starts
// and, once the window has been hidden for a while, ends to free the memory.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/worker.h"
#include "shell/chime.h"
#include "shell/geometry.h"
#include "shell/notifier.h"
#include "shell/tray.h"
#include "shell/tray_icon.h"
#include "shell/window.h"

namespace sm::shell {

struct PageResponse {
  std::string mimeType;
  std::string body;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  Size size;     // inner, logical
  Size minSize;  // inner, logical
  Png icon;
};

struct PageConfig {
  std::string scheme;     // the app's own URI scheme
  std::string authority;  // its host part
  std::string startPath;  // loaded at start
  // Serves a path of the app scheme from memory; nothing for unknown paths.
  std::function<std::optional<PageResponse>(const std::string& path)> serve;
  std::string contentSecurityPolicy;
  bool developerTools = false;
  bool consoleToStdout = false;
  // Lets a WebDriver that launched the program drive the page.
  bool automation = false;
  // One JSON text per message from the page.
  std::function<void(const std::string&)> onMessage;
  // The page started (re)loading or went away: it will announce itself again.
  std::function<void()> onLoadStarted;
};

struct WindowProcessConfig {
  // The window process's command line (the program path first); the host
  // adds the descriptor of the link.
  std::vector<std::string> command;
  // Hidden this long, the window process is ended; 0 keeps it running.
  Millis releasePageAfter = 0;
  // The window process is gone or from another build than this program
  // (an upgrade or a removal while it ran): it is not started again.
  std::function<void()> onOutdated;
};

struct HostConfig {
  std::string appName;
  std::string version;
  std::string appId;
  WindowConfig window;
  PageConfig page;
  // A close request of the window; answers true when the close may go ahead.
  std::function<bool()> onCloseRequested;
  // The system asks the program to end (SIGTERM, SIGINT, SIGHUP: a logout, a
  // service manager). Unset, or at the second asking, it ends at once with 0.
  std::function<void()> onTerminate;
  // Private per-user folder for files the desktop reads by path (tray icons).
  std::filesystem::path runtimeDir;
  WindowProcessConfig windowProcess;
};

class Host {
 public:
  virtual ~Host() = default;
  // The window with this label, once run() has created it.
  virtual Window* window(const std::string& label) = 0;
  virtual Tray& tray() = 0;
  virtual Notifier& notifier() = 0;
  virtual Chime& chime() = 0;
  virtual EventLoop& loop() = 0;
  virtual Dispatcher& dispatcher() = 0;
  virtual Background& background() = 0;
  // What hands the page a JSON array of view operations.
  virtual std::function<void(const std::string& batchJson)> pageSink() = 0;
  // Loads the page afresh, as the webview's own reload would.
  virtual void reloadPage() = 0;
  // Opens an http(s) or mailto address in the user's browser or mail program.
  virtual bool openExternal(const std::string& url) = 0;
  // Starts the window process (window hidden, page loading), calls
  // `started`, then runs the event loop until quit(); answers the exit code.
  virtual int run(std::function<void()> started) = 0;
  virtual void quit(int code) = 0;
};

// The platform's host; nothing, with `error` filled, when it cannot start
// (for example without a display).
std::unique_ptr<Host> createHost(HostConfig config, std::string& error);

// The window process's main: the window and page of `config`, driven over
// the link on `linkFd` until the link closes; answers the exit code.
int runWindowProcess(HostConfig config, int linkFd);

}  // namespace sm::shell
