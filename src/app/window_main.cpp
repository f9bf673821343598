// shelf-mates-window: the window and its page, started by shelf-mates with
// the link on a descriptor. Not meant to be run by hand.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_config.h"
#include "app/launch_args.h"
#include "app/page_files.h"
#include "base/i18n.h"
#include "shell/tray_icon.h"

int main(int argc, char** argv) {
  sm::i18n::setLanguage(sm::i18n::languageFromEnvironment());
  const std::vector<std::string> args(argv, argv + argc);
  // A later --link-fd= argument overrides an earlier one; any text after the digits resets the
  // value to -1, and a negative result counts as no link.
  constexpr std::string_view kLinkFlag = "--link-fd=";
  int linkFd = -1;
  for (const std::string& a : args) {
    if (a.rfind(kLinkFlag, 0) != 0) continue;
    const char* first = a.data() + kLinkFlag.size();
    const char* last = a.data() + a.size();
    if (std::from_chars(first, last, linkFd).ptr != last) linkFd = -1;
  }
  if (linkFd < 0) {
    std::fprintf(stderr, "shelf-mates-window is started by shelf-mates\n");
    return 2;
  }
  sm::shell::HostConfig config = sm::app::baseHostConfig(
      sm::app::automationRequested(args, std::getenv("WEBKIT_INSPECTOR_SERVER")));
  config.window.icon = sm::shell::appIconPng(128, sm::shell::IconBackdrop::RoundedSquare);
  // The window process serves the page's files itself, one path at a time, and runWindowProcess's
  // result becomes the exit status.
  config.page.serve = [](const std::string& path) { return sm::app::servePageFile(path); };
  return sm::shell::runWindowProcess(std::move(config), linkFd);
}
